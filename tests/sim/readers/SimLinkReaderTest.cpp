// The one-byte link's simulated reader: its frames, and the link engine exchanging commands with
// it over the headset jack (client codes 4 and 7) on the virtual clock.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/link/GA_GenericAudioController.h"
#include "sim/readers/SimLinkReader.h"
#include "platform/crypto/Crypto.h"
#include "support/CallLog.h"
#include "support/LumoTest.h"

namespace lumo::sim {
namespace {

using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;
using rivar::GA_GenericAudioController;

std::string hexOf(const Bytes& b) {
  return platform::crypto::hexEncode(b);
}

TEST(SimLinkReaderFrames, FramesAndChecks) {
  const Bytes reply = SimLinkReader::frame(0x11, {0x01, 0x02});
  // Twelve hex digits are six bytes: the command 11, then 00 00 02 ending in the data's length,
  // then the data. The check bytes after them are left to parse().
  EXPECT_EQ(hexOf(reply).substr(0, 12), "110000020102");
  // Starts as true so that the false expected below shows parse() has set it.
  bool resend = true;
  auto parsed = SimLinkReader::parse(reply, &resend);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->cmd, 0x11);
  EXPECT_EQ(parsed->data, (Bytes{0x01, 0x02}));
  EXPECT_FALSE(resend);
  Bytes bad = reply;
  bad.back() ^= 1;
  EXPECT_FALSE(SimLinkReader::parse(bad));
  EXPECT_FALSE(SimLinkReader::parse({0x11, 0x00, 0x00}));
  EXPECT_FALSE(SimLinkReader::parse({0x11, 0x00, 0x00, 0x09, 0x00}));  // length past the end
  // An F1 frame has no length field: one command byte, two of data and one check byte make 4.
  const Bytes ack = SimLinkReader::frame(0xF1, {0x10, 0x00});
  EXPECT_EQ(ack.size(), 4u);
  EXPECT_EQ(SimLinkReader::parse(ack)->data, (Bytes{0x10, 0x00}));

  // Behind the jack: preamble, command, trailing zero; a bad check is refused with status F1.
  SimLinkReader reader;
  Bytes heard(16, 0x00);
  heard.push_back(0x01);
  Bytes cmd = SimLinkReader::frame(0x10, {0xAB});
  heard.insert(heard.end(), cmd.begin(), cmd.end());
  heard.push_back(0x00);
  EXPECT_EQ(reader.handleJackBurst(heard), SimLinkReader::frame(0x11, {0xAB}));
  // The trailing zero is last, so size() - 2 is the frame's final check byte. The refusal names
  // the command, 10, then the status F1, and the refused command is not recorded, so the count
  // stays at 1.
  heard[heard.size() - 2] ^= 0xFF;
  EXPECT_EQ(reader.handleJackBurst(heard), SimLinkReader::frame(0xF1, {0x10, 0xF1}));
  EXPECT_EQ(reader.receivedCommands().size(), 1u);
}

class Recorder : public rivar::GA_GenericAudioControllerDelegate, public testing::CallLog {
 public:
  void onEvent(int code) override { add("event " + std::to_string(code)); }
  void onAudioStateChange(int) override {}
  void onDataReceived_data_cResendByte(uint8_t cmd, const Bytes& data, uint8_t) override {
    // Tags the calling thread, validation tested before main. A call from another thread gets no
    // tag, so the test's exact comparison fails.
    const bool validation = GA_GenericAudioController::sharedController().isValidationThread();
    const bool main = platform::RunLoop::isMainThread();
    add("data " + std::to_string(cmd) + " " + hexOf(data) + (validation ? " (validation)" : main ? " (main)" : ""));
  }
};

class LinkOverJackTest : public testing::LumoTest {};

TEST_F(LinkOverJackTest, CodesFourAndSevenExchangeFramesWithTheReader) {
  // The out rate goes with the code, and each code is tried with both in rates.
  const struct {
    int code;
    double out, in;
    const char* thread;
  } cases[] = {
      {4, 3000.0, 4000.0, "validation"},
      {4, 3000.0, 7350.0, "validation"},
      {7, 11025.0, 7350.0, "main"},
      {7, 11025.0, 4000.0, "main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " in " + std::to_string(c.in));
    SimLinkReader reader;
    reader.setJackRates(c.out, c.in);
    reader.plug();
    Recorder rec;
    auto& engine = GA_GenericAudioController::sharedController();
    engine.setDelegate(&rec);
    engine.setClientCode(c.code);
    ASSERT_TRUE(engine.GenerateCommand_isResend_dataOut(0x10, false, {0x01, 0x02, 0x03}));
    platform::Clock::advance(platform::seconds(1.0));
    const std::string thread = std::string(" (") + c.thread + ")";
    // 241 is F1, acknowledging command 10 with status 00; 17 is 11, the reply echoing the three
    // bytes sent. An engine event would be logged too and break the match.
    EXPECT_EQ(rec.take(), (Calls{"data 241 1000" + thread, "data 17 010203" + thread}));
    ASSERT_EQ(reader.receivedCommands().size(), 1u);
    EXPECT_EQ(reader.receivedCommands()[0].data, (Bytes{0x01, 0x02, 0x03}));
    // The engine is shared and outlives this pass, but rec does not, so the delegate is cleared
    // before rec goes. Running until idle lets queued work finish before the next case.
    engine.stopGA_GenericAudioController();
    engine.setDelegate(nullptr);
    reader.unplug();
    platform::Clock::runUntilIdle();
  }
}

}  // namespace
}  // namespace lumo::sim
