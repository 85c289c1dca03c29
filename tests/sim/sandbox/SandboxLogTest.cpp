// The sandbox's log files and console hold what clients send only through the terminal's escape:
// a control character, a direction override or a line break from a request is written visibly.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/SandboxRequestLog.h"

namespace lumo::sandbox::test {
namespace {

// What a request document may carry that a terminal acts on: C1 CSI "2J" (clear the screen), DEL,
// RIGHT-TO-LEFT OVERRIDE, LEFT-TO-RIGHT ISOLATE, and a line break before a forged log line.
const std::string kHostile =
    "\xC2\x9B"
    "2J\x7F\xE2\x80\xAE\xE2\x81\xA6\n2026-01-01 00:00:00 forged";

// The offset of the first byte that makes a terminal act (a C0 control other than the line break,
// DEL, a C1 control, a direction control), or npos.
size_t firstRawControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    const auto next = [&](size_t k) {
      return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    if ((b < 0x20 && b != '\n') || b == 0x7F) return i;
    if (b == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) return i;  // C1
    if (b == 0xD8 && next(1) == 0x9C) return i;                     // U+061C
    if (b == 0xE2 && next(1) == 0x80 &&
        ((next(2) >= 0x8E && next(2) <= 0x8F) || (next(2) >= 0xAA && next(2) <= 0xAE)))
      return i;                                                                        // U+200E/F, U+202A-E
    if (b == 0xE2 && next(1) == 0x81 && next(2) >= 0xA6 && next(2) <= 0xA9) return i;  // U+2066-9
  }
  return std::string_view::npos;
}

class SandboxLogTest : public SandboxFixture {};

TEST_F(SandboxLogTest, WhatAClientSendsReachesNoLogFileRaw) {
  // Without a login: an SMS purpose, a phone number and an operation of the client's making.
  client_->call("GetMobileMac", {{"mobileNo", "13800138000"}, {"appType", "TorvaAcctPay" + kHostile}});
  client_->call("GetMobileMac", {{"mobileNo", "138" + kHostile}, {"appType", "UserRegister"}});
  std::string longText;  // 180 bytes, cut for the log inside none of its characters
  for (int i = 0; i < 60; ++i) longText += "话";
  client_->call("Unknown" + kHostile,
                {{"mobileNo", "13800138000"}, {"note", kHostile}, {"remark", longText}});
  // Logged in: the fields of an order and of a traveller.
  ASSERT_EQ(client_->login("13800138000", kDemoPassword).code(), "0000");
  client_->call("RequestOrder", {{"merchantId", "0003000001"},
                                 {"mobileNo", "13800138000"},
                                 {"orderAmt", "100"},
                                 {"orderDesc", "话费" + kHostile}});
  client_->call("SaveLinkManInfo", {{"linkManName", "张三" + kHostile},
                                    {"linkManType", "1" + kHostile},
                                    {"certNo", kHostile},
                                    {"mobileNo", "13800138000"}});
  ASSERT_GE(sandbox_->requestLog().entries().size(), 6u);

  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
    if (entry.path().extension() != ".log") continue;
    ++files;
    const std::string text = readFile(entry.path().filename().string());
    SCOPED_TRACE(entry.path().filename().string());
    const size_t at = firstRawControl(text);
    EXPECT_EQ(at, std::string::npos) << text.substr(at == std::string::npos ? 0 : (at < 60 ? 0 : at - 60),
                                                    120);
    EXPECT_EQ(text.find("\n2026-01-01 00:00:00 forged"), std::string::npos);
  }
  EXPECT_EQ(files, 2u);  // requests.log and sandbox.log
  const std::string requests = readFile("requests.log");
  EXPECT_NE(requests.find("Unknown\\u009B2J\\x7F\\u202E\\u2066"), std::string::npos) << requests;
  EXPECT_NE(requests.find(" remark=" + longText.substr(0, 53 * 3) + "... "), std::string::npos) << requests;
}

// Each writer on its own: a request entry (its operation and fields) and an event line.
TEST_F(SandboxLogTest, EachWriterEscapesWhatItIsGiven) {
  RequestLog requests(dir_ + "/own-requests.log");
  RequestLogEntry entry;
  entry.operation = "Op" + kHostile;
  entry.respCode = kHostile;
  entry.fields = {{"orderDesc", maskField("orderDesc", kHostile)}};
  requests.add(entry);
  EventLog events(dir_ + "/own-events.log", false);
  events.write("短信验证码 " + kHostile);
  for (const std::string name : {"own-requests.log", "own-events.log"}) {
    SCOPED_TRACE(name);
    const std::string text = readFile(name);
    EXPECT_EQ(firstRawControl(text), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("\\u009B2J\\x7F\\u202E\\u2066"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace lumo::sandbox::test
