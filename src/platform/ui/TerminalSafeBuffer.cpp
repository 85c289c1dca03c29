#include "platform/ui/TerminalSafeBuffer.h"

#include "platform/core/Utf8.h"

namespace lumo::platform {

namespace {

// Where the last character of `s` starts when it is cut short: a lead byte whose continuation
// bytes have not all come yet, or a CR (its LF may come next); s.size() when nothing waits.
size_t cutAt(const std::string& s) {
  if (s.empty()) return 0;
  if (s.back() == '\r') return s.size() - 1;
  for (size_t back = 1; back <= 4 && back <= s.size(); ++back) {
    const auto b = static_cast<unsigned char>(s[s.size() - back]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: the lead is further back
    const size_t need = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? s.size() - back : s.size();
  }
  return s.size();
}

}  // namespace

TerminalSafeBuffer::~TerminalSafeBuffer() {
  handOn(true);
  to_->pubsync();
}

TerminalSafeBuffer::int_type TerminalSafeBuffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char ch = traits_type::to_char_type(c);
  xsputn(&ch, 1);
  return c;
}

std::streamsize TerminalSafeBuffer::xsputn(const char* s, std::streamsize n) {
  pending_.append(s, static_cast<size_t>(n));
  handOn(false);
  return n;
}

int TerminalSafeBuffer::sync() {
  handOn(false);
  return to_->pubsync();
}

void TerminalSafeBuffer::handOn(bool all) {
  const size_t cut = all ? pending_.size() : cutAt(pending_);
  if (cut == 0) return;
  const std::string safe = terminalSafe(std::string_view(pending_).substr(0, cut));
  to_->sputn(safe.data(), static_cast<std::streamsize>(safe.size()));
  pending_.erase(0, cut);
}

}  // namespace lumo::platform
