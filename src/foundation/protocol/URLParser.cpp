#include "foundation/protocol/URLParser.h"

namespace lumo {

URLParser::URLParser(std::string_view urlString) {
  // A leading run of "&" and "?" is skipped before the part before the query, so a text that
  // begins with "?" has its query after the next "?" ("?a=1?b=2" keeps "b=2").
  size_t begin = urlString.find_first_not_of("&?");
  if (begin == std::string_view::npos) return;
  auto q = urlString.find('?', begin);
  if (q == std::string_view::npos) return;
  std::string_view rest = urlString.substr(q + 1);
  size_t start = 0;
  while (start <= rest.size()) {
    while (start < rest.size() && (rest[start] == '&' || rest[start] == '?')) ++start;
    if (start >= rest.size()) break;
    size_t end = rest.find('&', start);
    if (end == std::string_view::npos) end = rest.size();
    variables_.emplace_back(rest.substr(start, end - start));
    start = end;
  }
}

std::optional<std::string> URLParser::valueForVariable(std::string_view name) const {
  for (const auto& item : variables_) {
    if (item.size() > name.size() + 1 && item.compare(0, name.size(), name) == 0 && item[name.size()] == '=')
      return item.substr(name.size() + 1);
  }
  return std::nullopt;
}

}  // namespace lumo
