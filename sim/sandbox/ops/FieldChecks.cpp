/*
 * Validates and converts request text before the operations act on it. isDigits is the base:
 * isMobile, parseAmount and parseYuanText pass their text through it, so the std::stoll calls that
 * follow see only a short run of ASCII digits and can neither throw nor overflow. No function here
 * keeps state, so they may be called in any order.
 */
#include "sim/sandbox/ops/FieldChecks.h"

#include "sim/sandbox/SandboxCrypto.h"

namespace lumo::sandbox {

bool isDigits(const std::string& s, size_t minLen, size_t maxLen) {
  if (s.size() < minLen || s.size() > maxLen) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool isMobile(const std::string& s) {
  return s.size() == 11 && s[0] == '1' && isDigits(s, 11, 11);
}

bool isCode(const std::string& s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
  return true;
}

std::optional<int64_t> parseAmount(const std::string& s) {
  if (!isDigits(s, 1, 10)) return std::nullopt;
  int64_t v = std::stoll(s);
  if (v <= 0 || v > kMaxAmountFen) return std::nullopt;
  return v;
}

std::optional<int64_t> parseYuanText(const std::string& s) {
  const size_t dot = s.find('.');
  const std::string whole = s.substr(0, dot);
  const std::string part = dot == std::string::npos ? std::string() : s.substr(dot + 1);
  // A dot demands digits on both sides, so "5." and ".5" are refused.
  if (!isDigits(whole, 1, 7) || (dot != std::string::npos && !isDigits(part, 1, 2))) return std::nullopt;
  // A single decimal counts tens of fen: "553.5" gives 55300 + 5 * 10 = 55350, while "0.53" gives
  // 53. Zero passes here, unlike in parseAmount.
  const int64_t fen = std::stoll(whole) * 100 + (part.empty() ? 0 : std::stoll(part) * (part.size() == 1 ? 10 : 1));
  if (fen > kMaxAmountFen) return std::nullopt;
  return fen;
}

bool sameIdentity(std::string a, std::string b) {
  for (auto* s : {&a, &b})
    for (char& c : *s)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  // Two empty numbers do not count as the same identity.
  return !a.empty() && constantTimeEquals(a, b);
}

std::string displayTime(const LocalStamp& s) {
  return s.date.substr(0, 4) + "-" + s.date.substr(4, 2) + "-" + s.date.substr(6, 2) + " " + s.time.substr(0, 2) +
         ":" + s.time.substr(2, 2) + ":" + s.time.substr(4, 2);
}

}  // namespace lumo::sandbox
