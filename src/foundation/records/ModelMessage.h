#pragma once
// The message store: the server's personal messages (type "2") and public notices (any other
// type) kept on the phone per user in Documents/Message.sqlite, with a read flag, and the fetch
// of what is new since the highest code received.
//
// One row exists per (owner, kind, code): a notice the server sends again is not stored twice,
// and the stored row keeps its read flag. The code of the first entry of the newest reply is kept
// per user and kind in the user defaults ("<mobileNo>_maxMessage", "<mobileNo>_maxNotice").
// Everything runs on the main thread, but for opening the store: a screen that reads it asks
// openInBackground() first, so the main thread never makes the file (and waits for its syncs).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/protocol/PyConn.h"
#include "foundation/records/DataUtil.h"
#include "foundation/records/MessageList.h"
#include "platform/core/Clock.h"
#include "platform/core/Value.h"

namespace lumo {

inline constexpr const char* kNoMessageCode = "00000000";

class ModelMessage : public PyConnDelegate, public std::enable_shared_from_this<ModelMessage> {
 public:
  using ListCallback = std::function<void(const std::vector<MessageListRef>&)>;

  static constexpr const char* kOperation = "GetPublicNotice";
  static constexpr const char* kBusyText = "正在查询,请稍候...";

  ModelMessage();

  // The shared store, opened on first use.
  static std::shared_ptr<ModelMessage> shareModelMessage();
  // Whether the shared store is open. When it is not, a worker thread opens it (one at a time,
  // however often asked) and `whenOpen` is posted to the main loop once it is.
  static bool openInBackground(std::function<void()> whenOpen);

  // `messages` selects personal messages (true) or public notices (false).
  // Calls back at once with the stored rows of that kind (nothing without a callback).
  static void oldMessage(bool messages, const ListCallback& callback);
  // Stored rows first, then the callback waits for new rows of that kind and the fetch is sent.
  static void newMessage(bool messages, ListCallback callback);
  // Sends the fetch; returns the request (none when the trade switch has the operation off).
  static PyRequestRef requestMessage(bool messages);
  void requestFinished(const PyRequestRef& request) override;

  // Stores new entries of a fetch reply ("resultBean").
  static void saveMsgList(const platform::Value& list);
  // The current user's rows of one kind, highest code first.
  static std::vector<MessageListRef> getMessageList(bool messages);
  // Content of the newest personal message, else of the newest notice, else "".
  static std::string getNewMessage();
  static size_t newMessageCount();
  static size_t newMessageCount_() { return newMessageCount(); }
  static bool getHaveNew();
  static void deleteObject(const MessageListRef& row);
  static void saveMsg();

  // Highest code received, per user and kind ("00000000" when none is stored). No code (an entry
  // that brought none) removes the stored one.
  static void setMessageMaxCode(const std::optional<std::string>& code, bool messages);
  static std::string getMessageMaxCode(bool messages);
  static std::string maxCodeKey(const std::string& mobileNo, bool messages);

  DataUtil& dataUtil() { return *dataUtil_; }
  bool hasPendingCallback() const { return static_cast<bool>(newMessage_); }

 private:
  static std::string currentPhone();
  std::unique_ptr<DataUtil> dataUtil_;
  ListCallback newMessage_;
  bool pendingKind_ = false;
};

}  // namespace lumo
