#pragma once
#include <string>
#include <string_view>

namespace lumo::rivar {

// Error of an audio set-up step: a message of at most 255 characters and a status code.
class AE1_CAXException {
 public:
  AE1_CAXException(std::string_view message, long code);
  const std::string& message() const { return message_; }
  long code() const { return code_; }

 private:
  std::string message_;
  long code_;
};

}  // namespace lumo::rivar
