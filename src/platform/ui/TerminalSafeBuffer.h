#pragma once
// The way out to the terminal: an output buffer that hands on what is written to it, each text
// through terminalSafe, so that nothing a command prints (a screen, an event, a web page's text, a
// reader's display) reaches the terminal raw.
#include <streambuf>
#include <string>

namespace lumo::platform {

class TerminalSafeBuffer : public std::streambuf {
 public:
  explicit TerminalSafeBuffer(std::streambuf* to) : to_(to) {}
  ~TerminalSafeBuffer() override;
  TerminalSafeBuffer(const TerminalSafeBuffer&) = delete;
  TerminalSafeBuffer& operator=(const TerminalSafeBuffer&) = delete;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override;

 private:
  // Hands on what has come, but a character cut at the end (a UTF-8 sequence, a CR whose LF may
  // follow) that waits for the rest; `all`: that too.
  void handOn(bool all);
  std::streambuf* to_;
  std::string pending_;
};

}  // namespace lumo::platform
