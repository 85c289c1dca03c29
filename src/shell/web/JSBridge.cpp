#include "shell/web/JSBridge.h"

#include <cctype>

#include "platform/net/HttpClient.h"
#include "platform/web/HtmlDocument.h"

namespace lumo {
namespace {

constexpr const char* kBridgeMarker = "vkurl://?json=";

// A JavaScript string literal of `text` (for the fixed names in the script).
std::string jsString(const std::string& text) { return platform::Value(text).toJsonString(); }

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return true;
}

}  // namespace

std::string JSBridge::script() const {
  std::string defs = "function rqpay() {}\n";
  for (auto& f : functions_) {
    std::string head = "{\"function\":" + jsString(f.operation) + ",\"argument\":";
    switch (f.form) {
      case Form::Null:
        defs += "rqpay." + f.jsName + " = function () { js2native(" + jsString(head + "null}") + "); };\n";
        break;
      case Form::Verbatim:
        defs += "rqpay." + f.jsName + " = function (a) { js2native(" + jsString(head) + " + a + '}'); };\n";
        break;
      case Form::Quoted:
        defs += "rqpay." + f.jsName + " = function (a) { js2native(" + jsString(head) + " + '\"' + a + '\"}'); };\n";
        break;
    }
  }
  defs +=
      "function js2native(arg) { var f = document.createElement('iframe'); f.src = " + jsString(kBridgeMarker) +
      " + arg; f.style.display = 'none'; document.body.appendChild(f); f.parentNode.removeChild(f); f = null; }\n";
  return "(function () { var head = document.getElementsByTagName('head')[0]; if (!head) return;"
         " var s = document.createElement('script'); s.type = 'text/javascript'; s.text = " +
         jsString(defs) + "; head.appendChild(s); })();";
}

bool JSBridge::isBridgeUrl(const std::string& url) { return platform::web::WebUrl::schemeOf(url) == "vkurl"; }

std::optional<platform::Value> JSBridge::readMessage(const std::string& url) {
  // Percent escapes only; a "+" stays a plus.
  std::string text;
  for (size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size() && std::isxdigit(static_cast<unsigned char>(url[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(url[i + 2]))) {
      text += static_cast<char>(std::stoi(url.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      text += url[i];
    }
  }
  const std::string marker = kBridgeMarker;
  for (size_t pos = text.find(marker); pos != std::string::npos; pos = text.find(marker, pos)) text.erase(pos, marker.size());
  auto v = platform::Value::parseJson(text);
  if (!v || !v->isDict()) return std::nullopt;
  return v;
}

std::string JSBridge::operationName(const platform::Value& message) const {
  const platform::Value& name = message["function"];
  if (!name.isString()) return {};
  std::string full = name.asString();
  if (naming_ == Naming::BareName) {
    const platform::Value* argument = message.find("argument");
    if (!argument || !argument->isNull()) full += ":";
  }
  return full;
}

bool JSBridge::dispatch(const std::string& url) const {
  auto message = readMessage(url);
  if (!message) return false;
  const platform::Value& m = *message;
  std::string name = operationName(m);
  if (name.empty()) return false;
  const platform::Value& argument = m["argument"];
  for (auto& op : operations_) {
    if (op.name != name) continue;
    switch (op.kind) {
      case ArgumentKind::None:
        op.run(platform::Value());
        return true;
      case ArgumentKind::Record:
        if (!argument.isDict()) return false;
        op.run(argument);
        return true;
      case ArgumentKind::Text:
        if (!argument.isString()) return false;
        op.run(argument);
        return true;
    }
  }
  return false;
}

std::string partnerText(const platform::Value& value) {
  if (value.isString()) return value.asString();
  if (value.type() == platform::Value::Type::Int || value.type() == platform::Value::Type::Real)
    return value.toJsonString();
  return {};
}

std::optional<int64_t> partnerAmountInFen(const platform::Value& amount, bool inYuan) {
  std::string text = partnerText(amount);
  size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  // Unreadable text is refused (see the order filling); more than 12 digits would overflow the fen count.
  if (!allDigits(whole) || whole.size() > 12) return std::nullopt;
  if (dot != std::string::npos && !inYuan) {
    // A whole number of fen written with a zero fraction (1000.0, as a page's number may come) is
    // that number; a real fraction of a fen is refused rather than rounded into another amount.
    if (fraction.empty() || fraction.find_first_not_of('0') != std::string::npos) return std::nullopt;
    fraction.clear();
  } else if (dot != std::string::npos) {
    // A third decimal is a fraction of a fen: refused rather than rounded into another amount.
    if (fraction.empty() || fraction.size() > 2 || !allDigits(fraction)) return std::nullopt;
  }
  int64_t fen = std::stoll(whole);
  if (inYuan) {
    fraction.resize(2, '0');
    fen = fen * 100 + std::stoll(fraction);
  }
  if (fen <= 0) return std::nullopt;  // no order of 0 fen or less (see the order filling)
  return fen;
}

}  // namespace lumo
