#pragma once
// Text put into the HTML pages the sandbox's sites answer: escaped for HTML (&, <, >, quotes), or
// for a script.
#include <string>

namespace lumo::sandbox::http {

std::string htmlText(const std::string& text);
// A script string literal of the text (JSON), safe inside a <script> element ("</" escaped).
std::string scriptString(const std::string& text);

}  // namespace lumo::sandbox::http
