#include "account/ContactUsViewController.h"

#include "foundation/services/ModelAgent.h"

namespace lumo {

using platform::Value;

namespace {

// The agent's values come from the content server: markup in them must not become part of the page.
std::string escapedForHtml(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace

std::string ContactUsViewController::contactPage(const Value& agent) {
  const std::pair<const char*, const char*> rows[] = {
      {"hotLine", "热线电话"}, {"dwnAddr", "下载地址"}, {"webAddr", "公司网址"}, {"fullName", "公司名称"}};
  std::string table;
  for (const auto& [key, label] : rows) {
    const Value* v = agent.isDict() ? agent.find(key) : nullptr;
    // A number (a hot line the server sends as digits) is shown as its digits rather than left out.
    if (!v || !(v->isString() || v->isNumber()) || v->asString().empty()) continue;
    table += std::string("<tr><td style=\"white-space:nowrap\"  align=\"left\" valign=\"top\">") + label +
             "：</td><td style=\"word-break:break-all\"  align=\"left\" valign=\"top\" width=\"80%\">" +
             escapedForHtml(v->asString()) + "</td></tr>";
  }
  return "<html><head><title>联系我们</title></head> <body> <br><br><br><br><table "
         "width=\"100%\"\u3000border=\"0\" "
         "table-layout:fixed>" +
         table + "</table></body></html>";
}

void ContactUsViewController::viewDidLoad() {
  VKWebViewController::viewDidLoad();
  loadHtml(contactPage(ModelAgent::getAgentInfo()));
}

}  // namespace lumo
