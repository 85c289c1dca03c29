#pragma once
// Query items of a URL text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

// Query items of a URL text (everything after the first "?" past a leading run of "&" and "?",
// cut at "&").
class URLParser {
 public:
  explicit URLParser(std::string_view urlString);
  const std::vector<std::string>& variables() const { return variables_; }
  // The undecoded value of the first item "name=value" with a non-empty value; nullopt otherwise.
  std::optional<std::string> valueForVariable(std::string_view name) const;

 private:
  std::vector<std::string> variables_;
};

}  // namespace lumo
