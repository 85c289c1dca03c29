// The simulated integrated readers' card side, driven by raw frames as the phone would send
// them: card check and its time-out, a full EMV transaction to the online request and the
// online result, the keypad readers' PIN and amount confirmation, and the CA key table.
#include <gtest/gtest.h>

#include <mutex>

#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "sim/readers/integrated/EmvCardBlock.h"
#include "sim/readers/integrated/SimEmvReader.h"
#include "sim/sandbox/cards/NewReaderFile.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using sim::SimEmvReader;
namespace emvcard = sim::emvcard;

constexpr const char* kOrderId = "3230313531323132";  // the order "20151212" as the phone encodes it
constexpr const char* kSerial = "123456";

// One reader message: its ID and the TLVs of its data.
struct Message {
  std::string id;
  std::vector<std::pair<std::string, std::string>> tlvs;
  // A missing tag reads as "-", while a tag that is present with no data reads as "". The tests
  // rely on this difference.
  std::string operator[](const char* tag) const { return emvcard::find(tlvs, tag).value_or("-"); }
};

// The phone's side of the wire: commands in single channel blocks, the reader's messages
// reassembled (each block of a long one acknowledged).
class Wire {
 public:
  explicit Wire(SimEmvReader& reader) : reader_(reader) {
    // The tap keeps a pointer to this Wire, so the destructor takes it off again. The tests create
    // the reader first, which means the Wire goes away while the reader still exists.
    reader_.setSentTap([this](const Bytes& frame) {
      std::lock_guard g(mutex_);
      sent_.push_back(frame);
    });
  }
  ~Wire() { reader_.setSentTap(nullptr); }

  // Builds the frame as two ID bytes, 00, a two-byte length with the high byte first, the data and
  // a CRC-8 over all of that. For "8280" without data this is 82 80 00 00 00 and the CRC. The
  // result also holds messages left unread from before the command.
  std::vector<Message> command(const std::string& id, const std::string& tlvHex = "") {
    Bytes frame = *emvcard::bytesOf(id);
    const Bytes data = emvcard::bytesOf(tlvHex).value_or(Bytes{});
    frame.push_back(0x00);
    frame.push_back(static_cast<uint8_t>(data.size() >> 8));
    frame.push_back(static_cast<uint8_t>(data.size()));
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(rivar::GA_getCRC8_CCITT(frame));
    reader_.hear(SimEmvReader::c11Frame({0, false, 0, 0, frame}));
    return take();
  }

  // The messages sent so far (long ones acknowledged block by block).
  std::vector<Message> take() {
    std::vector<Message> out;
    // Acknowledging a block can make the reader send the next one at once, so the queue is emptied
    // again until nothing new has come.
    for (;;) {
      std::vector<Bytes> frames;
      {
        // The frames are moved out under the lock and handled after it is released. reader_.hear
        // below can call the tap, which takes the same mutex, and holding it here would deadlock.
        std::lock_guard g(mutex_);
        frames.swap(sent_);
      }
      if (frames.empty()) return out;
      for (const Bytes& f : frames) {
        const auto block = SimEmvReader::parseC11(f);
        // Blocks without data, such as plain acknowledgements, carry no part of a message.
        if (!block || block->data.empty()) continue;
        // whole_ is a member, so a message of which only some blocks have come is continued by the
        // next take.
        whole_.insert(whole_.end(), block->data.begin(), block->data.end());
        if (block->maxIndex > 0) reader_.hear(SimEmvReader::c11Frame({0, false, block->index, block->maxIndex, {}}));
        if (block->index < block->maxIndex) continue;
        Message m{emvcard::hex(Bytes(whole_.begin(), whole_.begin() + 2)), {}};
        // Skips the five header bytes (ID, 00, length) and drops the CRC at the end, which is not
        // checked here. If the data is not valid TLV, the message keeps an empty list.
        m.tlvs = emvcard::parseTlv(Bytes(whole_.begin() + 5, whole_.end() - 1)).value_or(m.tlvs);
        whole_.clear();
        out.push_back(m);
      }
    }
  }

 private:
  SimEmvReader& reader_;
  std::mutex mutex_;
  std::vector<Bytes> sent_;
  Bytes whole_;
};

std::vector<std::string> ids(const std::vector<Message>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.id);
  return out;
}

class SimEmvCard : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // The cards and readers come from the JSON of a new reader file, parsed afresh for each test.
    file = *sim::ReaderFile::parse(sandbox::newReaderFileJson());
  }
  std::unique_ptr<SimEmvReader> make(const std::string& model) {
    return std::make_unique<SimEmvReader>(*SimEmvReader::fromEntry(*file.reader(model), file.cards));
  }
  Bytes bdk(const std::string& model) { return *emvcard::bytesOf(file.reader(model)->raw.getString("bdk")); }
  // Moves the platform clock on by s seconds. The tests cross time-outs with it in two steps, one
  // that stops short and one that goes past.
  static void settle(double s) { platform::Clock::advance(platform::seconds(s)); }
  // The time-out is read as decimal digits: "0015" is 15 s, not the 21 s that hex 15 would give.
  static std::string checkCard(const char* timeout = "0015") {
    return emvcard::tlv("DF39", "03E8") + emvcard::tlv("DF60", timeout) + emvcard::tlv("DF21", kOrderId) +
           emvcard::tlv("CA", kSerial);
  }
  // The amount is twelve decimal digits in minor units. With the exponent 02 in 5F36, 000000001234
  // is 12.34 and comes back as amountMinor 1234.
  static std::string amount(const char* amount12 = "000000001234") {
    return emvcard::tlv("9F02", amount12) + emvcard::tlv("9F03", "000000000000") + emvcard::tlv("5F2A", "0156") +
           emvcard::tlv("5F36", "02") + emvcard::tlv("9C", "00");
  }
  // From the card check to the online request, the amount asked by the reader, the PIN on the phone.
  std::vector<Message> toOnlineRequest(SimEmvReader& reader, Wire& wire, const std::string& card) {
    EXPECT_EQ(ids(wire.command("8100", checkCard())), (std::vector<std::string>{"0101"}));
    EXPECT_TRUE(reader.insert(card, {}).ok);
    EXPECT_EQ(ids(wire.take()), (std::vector<std::string>{"0102"}));
    std::vector<Message> all;
    // A braced list is evaluated from left to right, so 8200 starts the transaction before 8206
    // gives the amount. Both are sent before the loop body first runs.
    for (auto step : {wire.command("8200", emvcard::tlv("DF21", kOrderId) + emvcard::tlv("CA", kSerial) +
                                               emvcard::tlv("DF04", "0F0C1F173B3B")),
                      wire.command("8206", amount())}) {
      all.insert(all.end(), step.begin(), step.end());
    }
    // The reader offers a choice only for a card with several applications. "chip" comes through
    // here; "chip-one" goes straight on.
    if (!all.empty() && all.back().id == "020A") {
      auto chosen = wire.command("820C", emvcard::tlv("DF24", "00"));
      all.insert(all.end(), chosen.begin(), chosen.end());
    }
    // DF8205 00 means that the PIN is typed on the phone, so it is sent from here. With 01 the
    // reader's own keypad takes it, and the test has to type it.
    if (!all.empty() && all.back().id == "0212" && all.back()["DF8205"] == "00") {
      auto pin = wire.command("8214", emvcard::tlv("DF28", "010203040506"));
      all.insert(all.end(), pin.begin(), pin.end());
    }
    auto confirm = wire.command("822A", emvcard::tlv("DE", "00"));
    all.insert(all.end(), confirm.begin(), confirm.end());
    return all;
  }

  sim::ReaderFile file;
};

TEST_F(SimEmvCard, CardCheckTimesOutThenTakesAChipOrAStripe) {
  auto reader = make("ic");
  Wire wire(*reader);
  auto acked = wire.command("8100", checkCard());
  ASSERT_EQ(ids(acked), (std::vector<std::string>{"0101"}));
  EXPECT_EQ(acked[0]["DF0E"], "03");
  EXPECT_TRUE(reader->waitsFor(SimEmvReader::Act::Insert));
  // After 14 s the reader must still be silent; 1.5 s more makes 15.5 s and passes the limit.
  settle(14.0);
  EXPECT_TRUE(wire.take().empty());
  settle(1.5);  // DF60: 15 s
  auto timedOut = wire.take();
  ASSERT_EQ(ids(timedOut), (std::vector<std::string>{"0102"}));
  EXPECT_EQ(timedOut[0]["DF50"], "00");
  // The wait ended with the time-out, so a card that comes now is refused until the next card
  // check.
  EXPECT_FALSE(reader->swipe("good", {}).ok);

  // A chip card: DF50 01 and the masked number; it stays in the slot for the next check.
  wire.command("8100", checkCard());
  ASSERT_TRUE(reader->insert("chip", {}).ok);
  auto chip = wire.take();
  ASSERT_EQ(ids(chip), (std::vector<std::string>{"0102"}));
  EXPECT_EQ(chip[0]["DF50"], "01");
  // C4 holds the characters of the number, not packed digits: the first six and last four of 19
  // are readable and the nine between are stars.
  EXPECT_EQ(chip[0]["C4"], emvcard::hex(Bytes{'6', '2', '2', '2', '6', '0', '*', '*', '*', '*', '*', '*', '*', '*', '*',
                                             '6', '7', '8', '9'}));
  // The card is still in the slot, so the result follows the acknowledgement at once, without a
  // new insert.
  EXPECT_EQ(ids(wire.command("8100", checkCard())), (std::vector<std::string>{"0101", "0102"}));
  settle(20.0);
  EXPECT_TRUE(wire.take().empty()) << "no time-out with a card in the slot";
  ASSERT_TRUE(reader->remove().ok);
  EXPECT_FALSE(reader->remove().ok);

  // A stripe: DF41 holds the 0x61 track packet whose message is the stripe block.
  wire.command("8100", checkCard());
  ASSERT_TRUE(reader->swipe("good", {}).ok);
  auto stripe = wire.take();
  ASSERT_EQ(ids(stripe), (std::vector<std::string>{"0102"}));
  EXPECT_EQ(stripe[0]["DF50"], "02");
  EXPECT_EQ(stripe[0]["DF51"], "-");
  const Bytes packet = *emvcard::bytesOf(stripe[0]["DF41"]);
  ASSERT_GT(packet.size(), 3u);
  EXPECT_EQ(packet[0], 0x61);
  // Byte 1 is the length of the message alone. The 61, the length byte and the CRC add three, so a
  // 50-byte message makes a packet of 53.
  EXPECT_EQ(packet[1] + 3u, packet.size());
  EXPECT_EQ(rivar::GA_getCRC8_CCITT(Bytes(packet.begin(), packet.end() - 1)), packet.back());
  std::string why;
  // Taking off the two leading bytes and the CRC leaves the sealed block, which opens with the key
  // from this reader's entry.
  auto opened = emvcard::open(Bytes(packet.begin() + 2, packet.end() - 1), bdk("ic"), &why);
  ASSERT_TRUE(opened) << why;
  EXPECT_FALSE(opened->chip);
  EXPECT_EQ(opened->pan, file.card("good")->pan);
  // The random number is the DF21 value followed by the CA value of the card check, 8 + 3 = 11
  // bytes, which ties the stripe to this request.
  EXPECT_EQ(emvcard::hex(opened->randomNumber), std::string(kOrderId) + kSerial);
  EXPECT_FALSE(opened->encryptedPin);

  // A card without a chip in the slot: DF50 FF; a cancel ends the wait.
  wire.command("8100", checkCard());
  reader->insert("good", {});
  EXPECT_EQ(wire.take()[0]["DF50"], "FF");
  wire.command("8100", checkCard());
  // DF59 names the command to be cancelled, and the answer repeats it. The 20 s below go past the
  // 15 s limit, which shows that the time-out was cancelled too.
  auto cancelled = wire.command("8010", emvcard::tlv("DF59", "8100"));
  ASSERT_EQ(ids(cancelled), (std::vector<std::string>{"0011"}));
  EXPECT_EQ(cancelled[0]["DF59"], "8100");
  settle(20.0);
  EXPECT_TRUE(wire.take().empty());
}

// A time-out of more digits than a number holds takes the default (120 s) instead of ending the
// reader with an out-of-range error.
TEST_F(SimEmvCard, CardCheckTimeOutTooLongForANumberTakesTheDefault) {
  auto reader = make("ic");
  Wire wire(*reader);
  // Twenty nines are more than an unsigned 64-bit number holds, about 1.8e19. The waits below then
  // place the time-out between 119 s and 120.5 s.
  ASSERT_EQ(ids(wire.command("8100", checkCard("99999999999999999999"))), (std::vector<std::string>{"0101"}));
  settle(119.0);
  EXPECT_TRUE(wire.take().empty());
  settle(1.5);
  EXPECT_EQ(ids(wire.take()), (std::vector<std::string>{"0102"}));
}

TEST_F(SimEmvCard, ChipTransactionToTheOnlineRequestThenEachOnlineResult) {
  // Each answer runs on a new reader. 8A023030 is tag 8A, length 2 and the characters "00", an
  // approval; "05" and a result without data both end as declined. Only the approval brings a
  // second 0248 before the closing 0226.
  for (const auto& [answer, expected] : {std::pair{"8A023030", std::vector<std::string>{"0219", "0248", "0226"}},
                                         std::pair{"8A023035", std::vector<std::string>{"0219", "0226"}},
                                         std::pair{"", std::vector<std::string>{"0219", "0226"}}}) {
    SCOPED_TRACE(answer);
    auto reader = make("ic");
    Wire wire(*reader);
    const auto flow = toOnlineRequest(*reader, wire, "chip");
    // Start acknowledged, amount asked and taken, two applications offered, the PIN asked of the
    // phone, the final confirmation, the online request.
    ASSERT_EQ(ids(flow), (std::vector<std::string>{"0201", "0240", "0207", "020A", "020D", "0212", "0215", "0228",
                                                   "022B", "0248"}));
    // The application names stand one after the other, each ended by a 00 byte.
    EXPECT_EQ(flow[3]["DF27"], emvcard::hex(Bytes{'U', 'N', 'I', 'O', 'N', 'P', 'A', 'Y', ' ', 'D', 'E', 'B', 'I', 'T',
                                                  0, 'U', 'N', 'I', 'O', 'N', 'P', 'A', 'Y', ' ', 'C', 'R', 'E', 'D',
                                                  'I', 'T', 0}));
    // The chip block sits in CB inside tag 70.
    const auto outer = emvcard::parseTlv(*emvcard::bytesOf(flow.back()["DF3B"]));
    ASSERT_TRUE(outer);
    const auto inner = emvcard::parseTlv(*emvcard::bytesOf(emvcard::find(*outer, "70").value_or("")));
    ASSERT_TRUE(inner);
    std::string why;
    auto opened = emvcard::open(*emvcard::bytesOf(emvcard::find(*inner, "CB").value_or("")), bdk("ic"), &why);
    ASSERT_TRUE(opened) << why;
    EXPECT_TRUE(opened->chip);
    EXPECT_EQ(opened->pan, file.card("chip")->pan);
    EXPECT_EQ(opened->amountMinor, 1234);
    EXPECT_EQ(opened->currency, "0156");
    // The unpredictable number and the order are the CA and DF21 values sent with 8200, so the
    // block belongs to this transaction.
    EXPECT_EQ(emvcard::hex(opened->unpredictable), kSerial);
    EXPECT_EQ(emvcard::hex(opened->orderId), kOrderId);
    EXPECT_FALSE(opened->encryptedPin) << "the PIN typed on the phone travels apart";
    // Works the ARQC out again from the card's key and the values in the opened block. A wrong
    // amount, currency, unpredictable number or counter would give another result.
    EXPECT_EQ(opened->arqc, emvcard::arqc(*emvcard::cardKeyOf(*file.card("chip")), opened->amount,
                                          *emvcard::bytesOf("0156"), opened->unpredictable, opened->atc));

    // With an empty answer the command carries no DF3B at all, instead of a DF3B without content.
    auto result = wire.command("8218", std::string(answer).empty() ? "" : emvcard::tlv("DF3B", answer));
    ASSERT_EQ(ids(result), expected);
    EXPECT_EQ(result.back()["DF2A"], std::string(answer) == "8A023030" ? "00" : "02");
    EXPECT_EQ(result.back()["DF8221"], "01");
    if (result.size() == 3) {
      EXPECT_NE(result[1]["DF3C"], "-");
    }
  }
}

TEST_F(SimEmvCard, TheOnlineRequestTimesOutAndARemovedCardEndsTheTransaction) {
  auto reader = make("m188");
  Wire wire(*reader);
  const auto flow = toOnlineRequest(*reader, wire, "chip-one");
  ASSERT_FALSE(flow.empty());
  EXPECT_EQ(flow.back().id, "0248");
  // The M188 sends CB without tag 70.
  const auto outer = emvcard::parseTlv(*emvcard::bytesOf(flow.back()["DF3B"]));
  ASSERT_TRUE(outer);
  EXPECT_FALSE(emvcard::find(*outer, "70"));
  EXPECT_TRUE(emvcard::find(*outer, "CB"));
  // No online result is sent, so the reader ends the transaction by itself with DF2A 03. The
  // result that comes afterwards is acknowledged with 0219, but no second 0226 follows.
  settle(61.0);
  auto timedOut = wire.take();
  ASSERT_EQ(ids(timedOut), (std::vector<std::string>{"0226"}));
  EXPECT_EQ(timedOut[0]["DF2A"], "03");
  EXPECT_EQ(ids(wire.command("8218", emvcard::tlv("DF3B", "8A023030"))), (std::vector<std::string>{"0219"}));

  // Start again, then take the card out while the reader asks for the amount.
  wire.command("8200", emvcard::tlv("DF21", kOrderId));
  ASSERT_TRUE(reader->remove().ok);
  auto removed = wire.take();
  ASSERT_EQ(ids(removed), (std::vector<std::string>{"0226"}));
  EXPECT_EQ(removed[0]["DF2A"], "09");
}

TEST_F(SimEmvCard, KeypadReaderConfirmsTheAmountAndTakesThePin) {
  auto reader = make("m360");
  Wire wire(*reader);
  // An amount outside a transaction is confirmed on the keypad (esc refuses it).
  EXPECT_EQ(ids(wire.command("8206", amount())), (std::vector<std::string>{"0207"}));
  EXPECT_TRUE(reader->waitsFor(SimEmvReader::Act::Keypad));
  EXPECT_NE(reader->screen().find("12.34"), std::string::npos) << reader->screen();
  ASSERT_TRUE(reader->keypad({"esc"}).ok);
  auto refused = wire.take();
  ASSERT_EQ(ids(refused), (std::vector<std::string>{"0208"}));
  EXPECT_EQ(refused[0]["DE"], "01");
  wire.command("8206", amount());
  ASSERT_TRUE(reader->keypad({"enter"}).ok);
  EXPECT_EQ(wire.take()[0]["DE"], "00");

  // A stripe with its PIN on the keypad: DF51 00 and the PIN section in the block.
  wire.command("8100", checkCard());
  ASSERT_TRUE(reader->swipe("good", {}).ok);
  // The stripe is held back until the PIN has been typed or cancelled; both then go out in one
  // 0102.
  EXPECT_TRUE(wire.take().empty());
  ASSERT_TRUE(reader->pin("123456").ok);
  auto stripe = wire.take();
  ASSERT_EQ(ids(stripe), (std::vector<std::string>{"0102"}));
  EXPECT_EQ(stripe[0]["DF51"], "00");
  const Bytes packet = *emvcard::bytesOf(stripe[0]["DF41"]);
  auto opened = emvcard::open(Bytes(packet.begin() + 2, packet.end() - 1), bdk("m360"), nullptr);
  ASSERT_TRUE(opened);
  EXPECT_EQ(emvcard::pinOf(*opened, bdk("m360")), "123456");
  // esc at the PIN: DF51 01 alone.
  wire.command("8100", checkCard());
  reader->swipe("good", {});
  reader->cancelPin();
  auto cancelled = wire.take();
  ASSERT_EQ(ids(cancelled), (std::vector<std::string>{"0102"}));
  EXPECT_EQ(cancelled[0]["DF51"], "01");
  EXPECT_EQ(cancelled[0]["DF50"], "-");
  // The card-number read (DF02 00) asks no PIN.
  wire.command("8100", checkCard() + emvcard::tlv("DF02", "00"));
  reader->swipe("good", {});
  EXPECT_EQ(wire.take()[0]["DF51"], "-");

  // A chip transaction: the amount confirmed before it is not asked again; the PIN typed on the
  // keypad goes into the chip block, in DF41 inside 70 (in blocks of 100 bytes).
  wire.command("8206", amount());
  reader->keypad({"enter"});
  wire.take();
  wire.command("8100", checkCard());
  reader->insert("chip-one", {});
  wire.take();
  auto started = wire.command("8200", emvcard::tlv("DF21", kOrderId) + emvcard::tlv("CA", kSerial));
  // 0240, the request for the amount, is missing because the amount is already confirmed, and 020A
  // because this card has one application.
  ASSERT_EQ(ids(started), (std::vector<std::string>{"0201", "0212"}));
  EXPECT_EQ(started[1]["DF8205"], "01");
  ASSERT_TRUE(reader->pin("654321").ok);
  auto typed = wire.take();
  ASSERT_EQ(ids(typed), (std::vector<std::string>{"0210", "0228"}));
  EXPECT_EQ(typed[0]["DF51"], "00");
  auto online = wire.command("822A", emvcard::tlv("DE", "00"));
  ASSERT_EQ(ids(online), (std::vector<std::string>{"022B", "0248"}));
  const auto outer = emvcard::parseTlv(*emvcard::bytesOf(online[1]["DF3B"]));
  const auto inner = emvcard::parseTlv(*emvcard::bytesOf(emvcard::find(*outer, "70").value_or("")));
  ASSERT_TRUE(inner);
  auto chip = emvcard::open(*emvcard::bytesOf(emvcard::find(*inner, "DF41").value_or("")), bdk("m360"), nullptr);
  ASSERT_TRUE(chip);
  EXPECT_EQ(emvcard::pinOf(*chip, bdk("m360")), "654321");
  // The amount was given before the transaction started and still has to reach the chip block.
  EXPECT_EQ(chip->amountMinor, 1234);
}

// If opening the block cut trailing 00 bytes as padding, it would also cut the last byte of such
// an ARQC. The checks at the end would notice that.
TEST_F(SimEmvCard, AChipRecordEndingInAZeroByteOpens) {
  // The record's last byte is the ARQC's: find a transaction whose ARQC ends in 00.
  const sim::TestCard& card = *file.card("chip");
  const Bytes key = *emvcard::cardKeyOf(card);
  const auto entry = *SimEmvReader::fromEntry(*file.reader("ic"), file.cards);
  emvcard::ChipInput in;
  // Byte 9 is the last of the ten KSN bytes, the low end of the DUKPT transaction counter. The KSN
  // and the IPEK must come from the same entry as the BDK that opens the block.
  in.ksn = entry.ksn;
  in.ksn[9] = 1;
  in.ipek = entry.ipek;
  in.amount = *emvcard::bytesOf("000000001234");
  in.currency = {0x01, 0x56};
  in.orderId = *emvcard::bytesOf(kOrderId);
  in.unpredictable = *emvcard::bytesOf(kSerial);
  // Tries one transaction counter after another, passed as two bytes with the high one first, so
  // 300 is 01 2C. About one ARQC in 256 ends in 00, which makes 5000 tries ample. The test for an
  // empty result comes first because back() needs at least one byte.
  for (in.atc = 1; in.atc < 5000; ++in.atc)
    if (emvcard::arqc(key, in.amount, in.currency, in.unpredictable, {0, 0}).empty() ||
        emvcard::arqc(key, in.amount, in.currency, in.unpredictable,
                      {static_cast<uint8_t>(in.atc >> 8), static_cast<uint8_t>(in.atc)})
                .back() == 0x00)
      break;
  ASSERT_LT(in.atc, 5000);
  std::string why;
  const auto opened = emvcard::open(emvcard::chipBlock(card, in), bdk("ic"), &why);
  ASSERT_TRUE(opened) << why;
  EXPECT_EQ(opened->arqc.back(), 0x00);
  EXPECT_EQ(opened->pan, card.pan);
}

TEST_F(SimEmvCard, CaKeyTableKeepsOnlyKeysWhoseChecksumIsTheirSha1) {
  auto reader = make("ic");
  Wire wire(*reader);
  const std::string rid = "A000000333", index = "08", exponent = "03";
  const std::string modulus = std::string(128, 'B');
  // The SHA-1 runs over the RID, index, modulus and exponent in this order; another order gives
  // another checksum. The modulus is 128 hex digits, or 64 bytes.
  const std::string checksum =
      emvcard::hex(platform::crypto::sha1(*emvcard::bytesOf(rid + index + modulus + exponent)));
  const auto update = [&](const std::string& location, const std::string& sum) {
    return emvcard::tlv("DF824A", location) + emvcard::tlv("DF824B", rid) + emvcard::tlv("DF824D", exponent) +
           emvcard::tlv("DF824E", modulus) + emvcard::tlv("DF824F", sum) + emvcard::tlv("DF8250", "40") +
           emvcard::tlv("9F22", index);
  };
  std::string wrong = checksum;
  // Changes one digit but keeps it valid hex, so the key is refused for its checksum and not for
  // its form.
  wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
  EXPECT_EQ(wire.command("8286", update("01", wrong))[0]["DE"], "01");
  // The refused key left nothing behind: FF8241 is present but empty, where a missing tag would
  // read "-".
  EXPECT_EQ(wire.command("8280")[0]["FF8241"], "");
  EXPECT_EQ(wire.command("8286", update("01", checksum))[0]["DE"], "00");

  const auto list = wire.command("8280");
  // The list gives only the location, RID and index of a key. The modulus and checksum are read by
  // location with 8282.
  EXPECT_EQ(list[0]["FF8241"], emvcard::tlv("FF8242", emvcard::tlv("DF824A", "01") + emvcard::tlv("DF824B", rid) +
                                                          emvcard::tlv("9F22", index)));
  const auto detail = emvcard::parseTlv(*emvcard::bytesOf(wire.command("8282", emvcard::tlv("DF824A", "01"))[0]["FF8242"]));
  ASSERT_TRUE(detail);
  EXPECT_EQ(emvcard::find(*detail, "DF824E"), modulus);
  EXPECT_EQ(emvcard::find(*detail, "DF824F"), checksum);
  // Looks a key up by RID and index and answers with its location. For index 09, which was never
  // stored, the answer has no DF824A.
  EXPECT_EQ(wire.command("8284", emvcard::tlv("DF824B", rid) + emvcard::tlv("9F22", index))[0]["DF824A"], "01");
  EXPECT_EQ(wire.command("8284", emvcard::tlv("DF824B", rid) + emvcard::tlv("9F22", "09"))[0]["DF824A"], "-");
}

TEST_F(SimEmvCard, PrintsEncryptsAndKeepsItsTerminalSettings) {
  auto reader = make("m188");
  Wire wire(*reader);
  auto started = wire.command("8108", emvcard::tlv("DF19", "02") + emvcard::tlv("DF62", "0060") +
                                          emvcard::tlv("DF63", "0030"));
  ASSERT_EQ(ids(started), (std::vector<std::string>{"0109", "010A"}));
  // The reader asks for each piece with 010A: DF1B is the receipt and DF8222 the piece, both
  // counted from 00. Further down, "0001" asks for the second piece of the first receipt and
  // "0100" for the first piece of the second.
  EXPECT_EQ(started[1]["DF1B"] + started[1]["DF8222"] + started[1]["DF1A"], "000000");
  // last is the index of the receipt's final piece, not a count, so a receipt in two pieces sends
  // 00 of 01 and then 01 of 01.
  const auto piece = [&](const char* index, const char* last, const std::string& text) {
    return wire.command("8116", emvcard::tlv("DF8222", index) + emvcard::tlv("DF8223", last) +
                                    emvcard::tlv("DF1C", emvcard::hex(Bytes(text.begin(), text.end()))));
  };
  auto next = piece("00", "01", "\x1b\x40hello ");
  ASSERT_EQ(ids(next), (std::vector<std::string>{"0117", "010A"}));
  EXPECT_EQ(next[1]["DF1B"] + next[1]["DF8222"], "0001");
  next = piece("01", "01", "world\n");
  ASSERT_EQ(ids(next), (std::vector<std::string>{"0117", "010A"}));
  EXPECT_EQ(next[1]["DF1B"] + next[1]["DF8222"], "0100");
  next = piece("00", "00", "second");
  ASSERT_EQ(ids(next), (std::vector<std::string>{"0117", "010C"}));
  EXPECT_EQ(next[1]["DF52"], "00");
  // The pieces of a receipt are joined. The escape byte 1B is dropped from the text, while the @
  // after it stays.
  EXPECT_EQ(reader->receipts(), (std::vector<std::string>{"@hello world\n", "second"}));

  const std::string raw = "00112233445566778899AABBCCDDEEFF";
  auto sealed = wire.command("810E", emvcard::tlv("DF39", "03E8") + emvcard::tlv("DF1E", raw));
  ASSERT_EQ(ids(sealed), (std::vector<std::string>{"010F", "0112"}));
  EXPECT_EQ(sealed[1]["DE"], "00");
  const Bytes ksn = *emvcard::bytesOf(sealed[1]["DF06"]);
  // Derives the data key from the KSN in the answer and the reader's BDK, as a receiver would, so
  // a wrong KSN shows up as a failed decryption.
  const auto key = rivar::GA_DUKPTServer::GetDataKey(ksn, bdk("m188"));
  ASSERT_TRUE(key);
  EXPECT_EQ(platform::crypto::tdesCbcDecrypt(*key, Bytes(8, 0), *emvcard::bytesOf(sealed[1]["DF1F"])),
            emvcard::bytesOf(raw));
  EXPECT_EQ(wire.command("810E", emvcard::tlv("DF1E", "0011"))[0]["DE"], "01");

  // Terminal settings: read what it holds, update, read again; a malformed update is refused.
  EXPECT_EQ(wire.command("8270", emvcard::tlv("DF0A", "9F1A9F35DF01"))[0]["E0"],
            emvcard::tlv("9F1A", "0156") + emvcard::tlv("9F35", "22"));
  EXPECT_EQ(wire.command("8272", emvcard::tlv("E0", emvcard::tlv("9F35", "25")))[0]["DF55"], "00");
  auto read = wire.command("8270", emvcard::tlv("DF0A", "9F35"));
  EXPECT_EQ(read[0]["DF54"] + read[0]["E0"], "00" + emvcard::tlv("9F35", "25"));
  EXPECT_EQ(wire.command("8272", emvcard::tlv("E0", "9F"))[0]["DF55"], "01");
}

}  // namespace
}  // namespace lumo::testing
