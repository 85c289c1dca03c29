#pragma once
// Text put into the HTML pages the sandbox's sites answer: escaped for HTML (&, <, >, quotes).
#include <string>

namespace lumo::sandbox::http {

std::string htmlText(const std::string& text);

}  // namespace lumo::sandbox::http
