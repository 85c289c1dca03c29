/*
 * Escapes text for two places in a page: HTML markup, by entities, and script code, as a quoted
 * JSON string.
 */
#include "sim/sandbox/http/HtmlText.h"

#include <nlohmann/json.hpp>

namespace lumo::sandbox::http {

std::string htmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string scriptString(const std::string& text) {
  // With `replace`, bytes that are not valid UTF-8 become U+FFFD; the default handler would throw
  // on them.
  std::string s = nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '<' && i + 1 < s.size() && s[i + 1] == '/')
      out += "<\\/", ++i;
    else
      out += s[i];
  }
  return out;
}

}  // namespace lumo::sandbox::http
