// Replies a hostile reader could send: status values at the 8-digit extremes (FFFFFFFF, 80000000),
// values longer than 8 digits and lengths past the data. Each ends as an unknown status or a
// malformed reply, never as a row of a table read outside its bounds (the sanitizers watch).
#include <gtest/gtest.h>

#include "readers/rivar/integrated/EmvTestSupport.h"

namespace lumo::testing {
namespace {

class EmvHostileReplies : public EmvControllerTest {
 protected:
  void SetUp() override {
    EmvControllerTest::SetUp();
    identified();
  }
  Calls events(const Value& record) {
    delegate.take();
    receive(record);
    return delegate.take();
  }
};

constexpr const char* kUnknown = "onError 52 ErrorType_UnknownCommandStatus ";
constexpr const char* kMalformed = "onError 55 EmvDeviceErrorType_CommError - ";

std::string unknown(const std::string& what) { return kUnknown + what; }
std::string malformed(const std::string& what) { return kMalformed + what; }

TEST_F(EmvHostileReplies, StatusValuesOutsideTheirTables) {
  temp().printerCommandDataDict["Printer_xByteDataStringArray"] = Value::array({"AA", "BB"});
  const struct {
    const char* id;
    const char* data;
    Calls events;
  } cases[] = {
      // PIN entry result: DF51 read as an unsigned number, past the table an unknown status.
      {"0106", "DF5104FFFFFFFF", {unknown("DF51(FFFFFFFF)"), "onReturnPinEntryResult 174"}},
      {"0106", "DF510480000000", {unknown("DF51(80000000)"), "onReturnPinEntryResult 174"}},
      {"0210", "DF5104FFFFFFFF", {unknown("DF51(FFFFFFFF)"), "onReturnPinEntryResult 174"}},
      {"0106", "DF5105FFFFFFFFFF", {malformed("DeviceResult_ReturnPinEntryResult_0x0106: DF51")}},
      {"0106", "DF5104FFFF", {malformed("DeviceResult_ReturnPinEntryResult_0x0106: TLV data")}},
      // Card check: the PIN status the same; a card status above FF is malformed.
      {"0102", "DF5104FFFFFFFFDF500101", {unknown("0102-01-FFFFFFFF"), "onReturnPinEntryResult 174"}},
      {"0102", "DF510480000000DF500101", {unknown("0102-01-80000000"), "onReturnPinEntryResult 174"}},
      {"0102", "DF5004FFFFFFFF", {malformed("DeviceResult_ReturnCheckCardResult_0x0102: DF50/DF51")}},
      {"0102", "DF500480000000", {malformed("DeviceResult_ReturnCheckCardResult_0x0102: DF50/DF51")}},
      // Transaction result and terminal settings.
      {"0226", "DF2A04FFFFFFFF", {unknown("DF2A(FFFFFFFF)"), "onReturnTransactionResult 73"}},
      {"0226", "DF2A0480000000", {unknown("DF2A(80000000)"), "onReturnTransactionResult 73"}},
      {"0271", "DF5404FFFFFFFFE0020102", {unknown("DF54(FFFFFFFF)"), "onReturnReadTerminalSettingResult 188 0102"}},
      {"0273", "DF550480000000", {unknown("DF55(80000000)"), "onReturnUpdateTerminalSettingResult 188"}},
      // Display text, card wait mode, phone number: no row, no message or the unknown one.
      {"0008", "DF0D04FFFFFFFF", {}},
      {"0008", "DF0D0480000000", {}},
      {"023E", "DF0E04FFFFFFFF", {"onWaitingForCard 197"}},
      {"023E", "DF0E0480000000", {"onWaitingForCard 197"}},
      {"023C", "DF5604FFFFFFFF", {"onReturnPhoneNumber 194"}},
      {"023C", "DF560480000000", {"onReturnPhoneNumber 194"}},
      // A print block index at the extremes is past the receipt's blocks.
      {"010A", "DF1B0101DF822204FFFFFFFF", {"onError 55 GlobalEmvEnum_ErrorType_CommError: 010A index error"}},
      {"010A", "DF1B0101DF822204FFFFFFFE", {"onError 55 GlobalEmvEnum_ErrorType_CommError: 010A index error"}},
      {"010A", "DF1B0101DF822204800000FF", {"onError 55 GlobalEmvEnum_ErrorType_CommError: 010A index error"}},
      // An amount exponent too large for any amount.
      {"0204", "9F0206000000001000" "5F36059999999999",
       {malformed("DeviceCmd_ReturnAmountResult_0x0204: amount exponent")}},
  };
  for (const auto& c : cases) EXPECT_EQ(events(block(apiFrame(c.id, c.data))), c.events) << c.id << " " << c.data;
}

// The two whole channel frames of the report, as a reader sends them (check byte included).
TEST_F(EmvHostileReplies, ReportedFramesThroughTheReceivePath) {
  for (const char* frame : {"0106000007DF5104FFFFFFFF13", "0106000007DF510480000000FC"}) {
    const Calls got = events(block(hex(frame)));
    ASSERT_EQ(got.size(), 2u) << frame;
    EXPECT_EQ(got[0].rfind(unknown("DF51("), 0), 0u) << frame;
    EXPECT_EQ(got[1], "onReturnPinEntryResult 174") << frame;
  }
}

}  // namespace
}  // namespace lumo::testing
