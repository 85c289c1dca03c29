#pragma once
// One stored message or notice of the message store.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Clock.h"

namespace lumo {

// One stored message or notice. Changing `read` takes effect with ModelMessage::saveMsg().
class MessageList {
 public:
  int64_t rowId = 0;
  std::string noticeTitle;
  std::string noticeCode;
  std::optional<platform::WallTime> effectTime;  // none when the server's text did not match
  std::string noticeContent;
  std::string type;   // "2": personal message; anything else: public notice
  std::string phone;  // the owner's mobile number
  bool read = false;

  bool isPersonal() const { return type == "2"; }

 private:
  friend class DataUtil;
  bool storedRead_ = false;
  bool deleted_ = false;
};
using MessageListRef = std::shared_ptr<MessageList>;

}  // namespace lumo
