// One exchange against the simulated reader: the wait ends on the matching reply, a link drop or
// the time-out, faults leave the next command normal, and commands never overlap.
#include <gtest/gtest.h>

#include "readers/zf200/ArqTestSupport.h"
#include "readers/zf200/arq/ArqMisc.h"

namespace lumo::testing {
namespace {

using platform::Clock;
using platform::millis;
using Fault = sim::SimArqReader::Fault;

class ArqExchangeTest : public ArqReaderTest {
 protected:
  // getDate: a 14-byte payload, so a reply worth cutting into pieces.
  std::shared_ptr<ArqCall<std::optional<std::string>>> startGetDate() {
    return start([this] { return zf200::ArqMisc(link).getDate(); });
  }
  std::shared_ptr<ArqCall<int>> startEcho(int timeOutMs = 3000) {
    return start([this, timeOutMs] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(timeOutMs); });
  }
};

TEST_F(ArqExchangeTest, SeqStartsAt2AndEchoes) {
  EXPECT_EQ(run([this] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000); }), 0);
  EXPECT_EQ(run([this] { return zf200::ArqMisc(link).ledId(4, 1); }), 0);
  EXPECT_EQ(reader->sequences(), (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(lastRequest(), "0B 02 00 02 04 01");
}

TEST_F(ArqExchangeTest, SeqWrapsFrom255To1) {
  zf200::ArqService::frame_sequence = 254;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run([this] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000); }), 0);
  EXPECT_EQ(reader->sequences(), (std::vector<uint8_t>{255, 1, 2}));
}

TEST_F(ArqExchangeTest, PiecesWakeTheCommandOnlyAfterTheLast) {
  reader->setPieceSize(20);
  reader->failNext(Fault::Late, millis(500));
  auto call = startGetDate();
  Clock::runUntilIdle();
  EXPECT_FALSE(call->done);
  Clock::advance(millis(499));
  EXPECT_FALSE(call->done);
  Clock::advance(millis(1));
  ASSERT_TRUE(call->done);
  ASSERT_TRUE(call->result());
  EXPECT_EQ(call->result()->size(), 14u);
  // Without delay every piece is its own delivery on the main loop.
  EXPECT_TRUE(run([this] { return zf200::ArqMisc(link).getDate(); }));
}

TEST_F(ArqExchangeTest, TwoFramesInOnePieceGiveTheFirst) {
  reader->setTwoFramesInOnePiece(true);
  auto date = run([this] { return zf200::ArqMisc(link).getDate(); });
  ASSERT_TRUE(date);
  EXPECT_EQ(date->size(), 14u);
}

// Each fault keeps the command waiting until its time-out (-1 at exactly 3 s); the next command
// succeeds.
TEST_F(ArqExchangeTest, FaultsWaitForTheTimeOutAndLeaveTheNextCommandNormal) {
  for (Fault fault : {Fault::Silence, Fault::BadCrc, Fault::NoEnd, Fault::ForeignId}) {
    SCOPED_TRACE(static_cast<int>(fault));
    reader->failNext(fault);
    auto call = startEcho();
    Clock::runUntilIdle();
    Clock::advance(millis(2999));
    EXPECT_FALSE(call->done);
    Clock::advance(millis(1));
    ASSERT_TRUE(call->done);
    EXPECT_EQ(call->result(), -1);
    EXPECT_EQ(call->took, millis(3000));
    EXPECT_EQ(run([this] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000); }), 0);
  }
}

TEST_F(ArqExchangeTest, ALateReplyIsNotTakenByAnotherCommand) {
  reader->failNext(Fault::Late, millis(1500));
  auto late = startEcho(1000);
  Clock::runUntilIdle();
  Clock::advance(millis(1000));
  ASSERT_TRUE(late->done);
  EXPECT_EQ(late->result(), -1);
  // The next command gets its own reply; the stale echo, arriving meanwhile, wakes nobody.
  reader->failNext(Fault::Late, millis(1000));
  auto next = startGetDate();
  Clock::runUntilIdle();
  Clock::advance(millis(500));  // the echo's reply arrives now
  EXPECT_FALSE(next->done);
  Clock::advance(millis(500));
  ASSERT_TRUE(next->done);
  EXPECT_TRUE(next->result());
}

TEST_F(ArqExchangeTest, FinishServiceFailsTheWaitAtOnce) {
  reader->failNext(Fault::Silence);
  auto call = startEcho(30000);
  Clock::runUntilIdle();
  Clock::advance(millis(100));
  zf200::DataReceiver::sharedInstance()->onArqFinishService();
  Clock::runUntilIdle();
  ASSERT_TRUE(call->done);
  EXPECT_EQ(call->result(), -1);
  EXPECT_EQ(call->took, millis(100));
  // Without a waiting command it has no effect on the next one.
  zf200::DataReceiver::sharedInstance()->onArqFinishService();
  EXPECT_EQ(run([this] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000); }), 0);
}

// A link lost in the middle of a frame: its start (a length of 40 announced, 8 bytes come) is not
// taken for the start of the next link's first frame, on either side; the next command goes
// through at once.
TEST_F(ArqExchangeTest, AFrameCutByALostLinkIsNotJoinedToTheNextLinksFirst) {
  const Bytes cutShort{0x02, 0x81, 0x01, 0x05, 0x0B, 0x01, 0x00, 0x40};
  for (const bool phoneSide : {false, true}) {
    SCOPED_TRACE(phoneSide ? "a reply cut short, on the phone" : "a request cut short, on the reader");
    if (phoneSide) {
      zf200::DataReceiver::sharedInstance()->onArqDataReceived(cutShort);
      zf200::DataReceiver::sharedInstance()->onArqLinkEnded();
    } else {
      reader->handleFrame(cutShort);
      reader->linkEnded();
    }
    auto echo = startEcho();
    Clock::runUntilIdle();
    ASSERT_TRUE(echo->done);
    EXPECT_EQ(echo->result(), 0);
    EXPECT_LT(echo->took, millis(100));
  }
}

TEST_F(ArqExchangeTest, ASpuriousWakeUpDoesNotFailACommandWhoseReplyIsOnItsWay) {
  reader->failNext(Fault::Late, millis(800));
  auto call = startEcho();
  Clock::runUntilIdle();
  // A reply for another command, and stray bytes, arrive while it waits.
  const auto foreign = sim::SimArqReader::frame(9, 0x0B, 0x04, 0, {});
  zf200::DataReceiver::sharedInstance()->onArqDataReceived(foreign);
  zf200::DataReceiver::sharedInstance()->onArqDataReceived(Bytes{0x55, 0x66});
  Clock::advance(millis(799));
  EXPECT_FALSE(call->done);
  Clock::advance(millis(1));
  ASSERT_TRUE(call->done);
  EXPECT_EQ(call->result(), 0);
}

TEST_F(ArqExchangeTest, NoTransportFailsAndTheNextCommandSends) {
  EXPECT_EQ(run([] { return zf200::ArqMisc(nullptr).echoWithOutPermissionTimeout(3000); }), -1);
  EXPECT_TRUE(reader->requests().empty());
  EXPECT_EQ(run([this] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000); }), 0);
}

TEST_F(ArqExchangeTest, TooLongARequestIsRefusedUnsent) {
  zf200::Bytes data(1019, 0x11);  // 6 + 1019 DATA bytes
  EXPECT_EQ(run([&] { return zf200::ArqMisc(link).writeNvSramOffset(0, 1019, data); }), -1);
  EXPECT_TRUE(reader->requests().empty());
  EXPECT_EQ(run([this] { return zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000); }), 0);
  EXPECT_EQ(lastRequest(), "00 01 00 00");  // nothing of the refused command went along
}

// The driver runs start-up commands and the card read on concurrent queues: an echo started while
// a 15-s stripe read waits runs after it, and each gets its own reply.
TEST_F(ArqExchangeTest, CommandsNeverOverlap) {
  platform::RunLoopThread second("arq-second");
  auto magc = start([this] {
    zf200::MagcCard card;
    card.setTimeout(15000);
    int r = zf200::ArqMagc(link).magcRead(&card);
    return r == 0 && card.getTrack2Data() ? 1 : r;
  });
  Clock::runUntilIdle();
  auto echo = std::make_shared<ArqCall<int>>();
  second.loop().post([this, echo] {
    int r = zf200::ArqMisc(link).echoWithOutPermissionTimeout(3000);  // creating it waits, too
    std::lock_guard lock(echo->mutex);
    echo->value = r;
    echo->done = true;
  });
  Clock::advance(millis(5000));
  EXPECT_FALSE(magc->done);
  EXPECT_FALSE(echo->done);
  EXPECT_EQ(reader->requests().size(), 1u);
  reader->swipe("good");
  Clock::runUntilIdle();
  ASSERT_TRUE(magc->done);
  EXPECT_EQ(magc->result(), 1);
  for (int i = 0; i < 100 && !echo->done; ++i) Clock::runUntilIdle();
  ASSERT_TRUE(echo->done);
  EXPECT_EQ(echo->result(), 0);
  auto requests = reader->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1][0], 0x00);
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

TEST(ArqReaderIdentityTest, ComesFromTheReaderFilesZf200Entry) {
  auto file = sim::ReaderFile::parse(sandbox::newReaderFileJson());
  ASSERT_TRUE(file);
  const sim::ReaderEntry* entry = file->reader("zf200");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->typeCode, 23);
  auto identity = sim::ArqReaderIdentity::fromEntry(*entry);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->psam.size(), 16u);
  EXPECT_EQ(identity->mainKey.size(), 16u);
  std::string why;
  EXPECT_FALSE(sim::ArqReaderIdentity::fromEntry(*file->reader("swipe"), &why));
  sim::ReaderEntry noKey = *entry;
  noKey.raw = platform::Value::dict({{"terminalId", "12345678"}});
  EXPECT_FALSE(sim::ArqReaderIdentity::fromEntry(noKey, &why));
  EXPECT_NE(why.find("mainKey"), std::string::npos);
}

}  // namespace
}  // namespace lumo::testing
