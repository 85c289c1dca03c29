#pragma once
// The arq library's console trace: "ERROR: <tag>, <line>" and "INFO: <tag>, <text>", written
// through the platform log. Never give it a key, PIN, PIN block, track or KSN.
namespace lumo::zf200 {

class Log {
 public:
  // printf-style; the line is cut at 1023 bytes.
  static void e(const char* tag, const char* format, ...) __attribute__((format(printf, 2, 3)));
  static void i(const char* tag, const char* text);
};

}  // namespace lumo::zf200
