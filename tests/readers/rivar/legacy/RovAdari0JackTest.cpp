// The old-firmware EMV reader controller and the simulated reader behind the virtual jack, on the
// virtual clock: the EMV transaction, chip card APDUs, a swipe, the rate rules and the faults the
// reader can produce on demand.
#include <gtest/gtest.h>

#include <functional>

#include "readers/rivar/legacy/ReportLog.h"
#include "readers/rivar/legacy/RovAdari0TestSupport.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/legacy/SimRovAdari0Reader.h"

namespace lumo::testing {
namespace {

using platform::Value;
using sim::SimRovAdari0Reader;
using Fault = SimRovAdari0Reader::Fault;

// Each apdu entry maps a full command in hex to its full reply, status word 9000 included, and the
// tests compare against these strings. Other values surface in reports too: the chip card's PAN in
// the online request, the KSN in powerOnIcc and trackKsn, the labels in selectApplication.
// Changing one means changing the matching expectation below.
const char* const kReaderFile = R"({"version": 1,
  "cards": [
    {"id": "good", "pan": "6222600110012345678", "expiry": "3012", "name": "ZHANG/SAN",
     "serviceCode": "101", "pin": "123456", "outcome": "approve"},
    {"id": "chip", "pan": "6222600110023456789", "expiry": "3012", "name": "WANG/WU",
     "serviceCode": "201", "pin": "123456", "outcome": "approve", "atr": "3B6800000073C84013009000",
     "applications": [{"aid": "A000000333010101", "label": "UNIONPAY DEBIT"},
                      {"aid": "A000000333010102", "label": "UNIONPAY CREDIT"}],
     "apdu": {"00A404000E315041592E5359532E4444463031":
                  "6F1A840E315041592E5359532E4444463031A5088801025F2D027A689000",
              "00B2010C00": "70124F07A0000003330101500A556E696F6E5061799000",
              "0084000008": "11223344556677889000"}}],
  "readers": [
    {"name": "rovadari0", "family": "rivar-rovadari0", "serial": "9876543210E00000",
     "ksn": "FFFF9876543210E00000", "bdk": "0123456789ABCDEFFEDCBA9876543210"}]})";

// Nineteen bytes in hex: a five-byte header ending in length 0E, then 14 bytes of name. The 19
// passed to sendApdu is this byte count. This and kSelected repeat the first apdu entry above, so
// the pairs must stay in step.
const char* const kSelect = "00A404000E315041592E5359532E4444463031";
const char* const kSelected = "6F1A840E315041592E5359532E4444463031A5088801025F2D027A689000";

class RovAdari0Jack : public RovControllerTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    const auto file = sim::ReaderFile::parse(kReaderFile);
    ASSERT_TRUE(file);
    const auto identity = sim::RovAdari0Identity::fromEntry(*file->reader("rovadari0"));
    ASSERT_TRUE(identity);
    // The reader is built from the parsed identity and plugged in before the controller gets its
    // delegate and starts audio, so it is already on the jack when the controller begins.
    reader = std::make_unique<SimRovAdari0Reader>(*identity, file->cards);
    reader->plug();
    controller().setDelegate(&delegate);
    controller().startAudio();
  }
  void TearDown() override {
    // The delegate is detached while it still exists, then the reader goes, and the base teardown
    // comes last, the reverse of SetUp.
    controller().setDelegate(nullptr);
    reader.reset();
    LumoTest::TearDown();
  }
  bool waitFor(const std::string& prefix, double seconds = 5.0) { return log.waitFor(prefix, seconds); }
  // Counts over the reader's command log, which the tests do not clear, so in a test with several
  // cases the number runs on from one case to the next.
  int commandsSent(uint8_t cmd) const {
    int n = 0;
    for (const auto& c : reader->receivedCommands()) n += c.cmd == cmd;
    return n;
  }
  // Returns the error reports themselves rather than a count, so a failed comparison with an empty
  // list prints what went wrong.
  Calls errors() const {
    Calls out;
    for (const auto& c : seen)
      if (c.rfind("error", 0) == 0) out.push_back(c);
    return out;
  }
  // Brings the controller to the state the chip tests start from. The card goes in only after
  // waitingForCard, and 36 is the result expected for an inserted chip, against 39 for a swipe and
  // 35 for a timeout. A failed ASSERT here leaves only this helper, not the calling test.
  void insertedChip() {
    controller().checkCard(Value(Value::Dict{}));
    ASSERT_TRUE(waitFor("waitingForCard"));
    ASSERT_TRUE(reader->insert("chip", {}).ok);
    ASSERT_TRUE(waitFor("checkCard 36"));
  }

  std::unique_ptr<SimRovAdari0Reader> reader;
  // The two references below bind to members of log, so log has to be declared before them.
  ReportLog<RecordingRovDelegate> log{delegate};
  Calls& seen = log.seen;
  size_t& checked = log.checked;
};

TEST_F(RovAdari0Jack, EmvTransactionApprovedOrDeclined) {
  // The answers are TLV: tag 8A, length 02, then two ASCII digits. 3030 is "00", which ends in
  // result 72 with batch data, and 3035 is "05", which ends in result 74 without it.
  const struct {
    const char* answer;
    const char* result;
    bool batch;
  } cases[] = {{"8A023030", "transactionResult 72", true}, {"8A023035", "transactionResult 74", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // The list and the position in it are reset together, because the position means nothing once
    // the list is empty.
    seen.clear();
    checked = 0;
    // With the amount set beforehand, the flow goes straight to application selection. The
    // repeated-request test leaves it out and is asked through requestSetAmount.
    ASSERT_TRUE(controller().setAmount(
        Value::dict({{"amount", "12.50"}, {"currencyCode", "840"}, {"transactionType", 89}})));
    insertedChip();
    controller().startEmv_terminalTime(33, "261213120000");
    ASSERT_TRUE(waitFor("selectApplication UNIONPAY DEBIT UNIONPAY CREDIT"));
    // The index counts from zero, so 1 picks UNIONPAY CREDIT.
    controller().selectApplication(1);
    ASSERT_TRUE(waitFor("requestPinEntry"));
    controller().sendPinEntryResult("123456");
    // Tag 5A, length 0A, then the 19-digit PAN filled with one F to make 20 hex digits, or ten
    // bytes.
    ASSERT_TRUE(waitFor("onlineProcess 5A0A6222600110023456789F"));
    controller().sendOnlineProcessResult(c.answer);
    ASSERT_TRUE(waitFor(c.result));
    // Searched after the result has arrived, so batch data has to be reported before
    // transactionResult to be found.
    const bool batch = std::find(seen.begin(), seen.end(), "batchData 9F260811223344556677888A023030") != seen.end();
    EXPECT_EQ(batch, c.batch);
    EXPECT_EQ(errors(), Calls{});
    // The reader's terminal-time and connectivity requests were answered without the application.
    EXPECT_GE(commandsSent(0x80), 1);
    EXPECT_GE(commandsSent(0x0C), 1);
    // The card must come out before the next case inserts it again.
    EXPECT_TRUE(reader->remove().ok);
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
  }
}

TEST_F(RovAdari0Jack, RepeatedOnlineRequestGetsTheKeptAnswer) {
  insertedChip();
  controller().startEmv_terminalTime(33, "261213120000");
  ASSERT_TRUE(waitFor("requestSetAmount"));
  controller().setAmount(Value::dict({{"amount", "1.00"}, {"currencyCode", "156"}, {"transactionType", 89}}));
  ASSERT_TRUE(waitFor("selectApplication"));
  controller().selectApplication(0);
  ASSERT_TRUE(waitFor("requestPinEntry"));
  controller().sendPinEntryResult("123456");
  ASSERT_TRUE(waitFor("onlineProcess"));
  // Injected before the answer is sent, since the reader asks again in response to it. Two 0x12
  // commands but one onlineProcess report show that the second request was answered without going
  // back to the application.
  reader->injectFault(Fault::OnlineRequestAgain);
  controller().sendOnlineProcessResult("8A023030");
  ASSERT_TRUE(waitFor("transactionResult 72", 8.0));
  EXPECT_EQ(commandsSent(0x12), 2);
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::string& s) { return s.rfind("onlineProcess", 0) == 0; }),
            1);
  EXPECT_EQ(errors(), Calls{});
}

TEST_F(RovAdari0Jack, ChipCardApdus) {
  insertedChip();
  controller().powerOnIcc();
  // The closing 12 is the byte length of the ATR, which has 24 hex digits.
  ASSERT_TRUE(waitFor("powerOnIcc YES FFFF9876543210E00000 3B6800000073C84013009000 12"));
  const std::string selected = kSelected;
  const std::string length = std::to_string(selected.size() / 2);
  // The steps share one powered session, so they run in order and powering off comes last.
  const struct {
    std::function<void()> run;
    std::string report;
  } steps[] = {
      {[] { controller().sendApdu(kSelect, 19); }, "apdu YES " + selected + " " + length},
      {[] { controller().sendApduWithPkcs7Padding("0084000008"); }, "apduPkcs7 YES 11223344556677889000"},
      {[] { controller().zuvozExchangeApdu(kSelect); }, "exchange " + selected},
      {[] {
         // The third element of each array is the APDU, and its reply is filed under the same key,
         // which is why "b" is checked below for the reply to 00B2010C00.
         controller().zuvozBatchExchangeApdu(Value::dict({{"a", Value::array({"1", "00000000000000", kSelect})},
                                                          {"b", Value::array({"1", "00000000000000", "00B2010C00"})},
                                                          {"c", Value::array({"1", "00000000000000", "0084000008"})}}));
       },
       "batchExchange 3"},
      {[] { controller().powerOffIcc(); }, "powerOffIcc YES"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.report);
    s.run();
    ASSERT_TRUE(waitFor(s.report));
  }
  EXPECT_EQ(delegate.record.getString("b"), "70124F07A0000003330101500A556E696F6E5061799000");
  EXPECT_EQ(errors(), Calls{});
}

TEST_F(RovAdari0Jack, SwipeAndCheckCardTimeOut) {
  controller().checkCard(Value(Value::Dict{}));
  ASSERT_TRUE(waitFor("waitingForCard"));
  ASSERT_TRUE(reader->swipe("good", {}).ok);
  ASSERT_TRUE(waitFor("checkCard 39"));
  // The first six and last four of the 19 digits stay readable, with nine stars between.
  EXPECT_EQ(delegate.record.getString("maskedPAN"), "622260*********5678");
  EXPECT_EQ(delegate.record.getString("serviceCode"), "101");

  controller().checkCard(Value::dict({{"checkCardTimeout", 3}}));
  ASSERT_TRUE(waitFor("waitingForCard"));
  ASSERT_TRUE(waitFor("checkCard 35", 4.0));
  EXPECT_EQ(errors(), Calls{});
}

TEST_F(RovAdari0Jack, OutputRateFollowsTheReader) {
  // The steps below build on each other: each expected rate depends on what the controller has
  // heard or missed so far, so they cannot be reordered.
  reader->setReplyRate(7350.0);
  controller().getKsn();
  ASSERT_TRUE(waitFor("ksn"));
  EXPECT_EQ(reader->lastCommandRate(), 3000.0);  // nothing heard from the reader before
  controller().getKsn();
  ASSERT_TRUE(waitFor("ksn"));
  EXPECT_EQ(reader->lastCommandRate(), 11025.0);
  // A command the reader did not hear is repeated at 3000 bit/s; later commands too.
  reader->injectFault(Fault::LostCommand);
  controller().getDeviceInfo();
  ASSERT_TRUE(waitFor("deviceInfo", 3.0));
  controller().getKsn();
  ASSERT_TRUE(waitFor("ksn"));
  EXPECT_EQ(reader->lastCommandRate(), 3000.0);
  // A FeliCa read still goes out at 11025 bit/s.
  controller().readFelicaCardData("00");
  // Only the outgoing command matters here, so time is advanced just enough for it to be sent,
  // without waiting for a report.
  advance(0.2);
  EXPECT_EQ(reader->lastCommandRate(), 11025.0);
  // Until a transaction starts with its terminal time.
  controller().startEmv_terminalTime(33, "261213120000");
  advance(1.0);
  EXPECT_EQ(reader->lastCommandRate(), 11025.0);
}

TEST_F(RovAdari0Jack, FaultsEndInTheirReportAndTheNextCommandWorks) {
  // Some faults are recovered from and end in the normal report, such as NoAck and BadCrc, while
  // others end in an error or battery report. The cases ending in DeviceNoRespond get six seconds
  // because the controller has to give up first.
  const struct {
    Fault fault;
    std::function<void()> run;
    const char* report;
    double seconds;
  } cases[] = {
      {Fault::Silence, [] { controller().getKsn(); }, "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond", 6},
      {Fault::NoAck, [] { controller().getKsn(); }, "ksn", 3},
      {Fault::Refuse, [] { controller().getKsn(); }, "error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable", 3},
      {Fault::BatteryLow, [] { controller().getKsn(); }, "batteryLow 31", 3},
      {Fault::BatteryCritical, [] { controller().getKsn(); }, "batteryLow 32", 3},
      {Fault::BadCrc, [] { controller().getKsn(); }, "ksn", 4},
      {Fault::Repeated, [] { controller().getKsn(); }, "ksn", 3},
      {Fault::ShortPayload, [] { controller().getDeviceInfo(); },
       "error 55 GlobalEmvEnum_ErrorType_CommError - DataLengthNotMatch 2", 3},
      {Fault::UnknownId, [] { controller().getKsn(); },
       "error 56 GlobalEmvEnum_ErrorType_CommandNotAvailable - API do not recognize this command (RovAdari0)", 3},
      {Fault::PieceOutOfOrder, [] { controller().sendApdu(kSelect, 19); }, "apdu YES", 3},
      {Fault::PieceLost, [] { controller().sendApdu(kSelect, 19); },
       "error 55 GlobalEmvEnum_ErrorType_CommError - DeviceNoRespond", 6},
  };
  // The sendApdu cases need a card, and one insertion serves the whole table.
  insertedChip();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.report);
    reader->injectFault(c.fault);
    c.run();
    ASSERT_TRUE(waitFor(c.report, c.seconds));
    // Lets any late traffic from the fault settle before the idle check. The plain getKsn that
    // follows shows the fault does not carry over to the next command.
    advance(1.5);
    EXPECT_EQ(controller().getDuvOride0VuvazazedoState(), rivar::RovAdari0State_Idle);
    controller().getKsn();
    ASSERT_TRUE(waitFor("ksn"));
    EXPECT_EQ(delegate.record.getString("trackKsn"), "FFFF9876543210E00000");
  }
}

}  // namespace
}  // namespace lumo::testing
