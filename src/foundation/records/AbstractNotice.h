#pragma once
// A notice record beside the message store.
#include <string>

namespace lumo {

// A plain record beside the store (no store operation reads or writes it).
class AbstractNotice {
 public:
  const std::string& code() const { return code_; }
  void setCode(std::string c) { code_ = std::move(c); }
  const std::string& content() const { return content_; }
  void setContent(std::string c) { content_ = std::move(c); }
  bool isNew() const { return isNew_; }
  void setIsNew(bool n) { isNew_ = n; }

 private:
  std::string code_, content_;
  bool isNew_ = false;
};

}  // namespace lumo
