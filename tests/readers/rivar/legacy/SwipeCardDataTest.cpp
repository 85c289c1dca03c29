// Track-data packets of the swipe reader and the card records made of them.
#include <map>

#include "readers/rivar/legacy/RUzoved_FormatProtocol.h"
#include "readers/rivar/legacy/SwipeTestSupport.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo::testing {
namespace {

using namespace rivar;

using platform::Value;
namespace F = rivar::RUzovedField;
using Fields = std::map<std::string, Bytes>;

// Takes the characters as they stand, one byte each and with no terminator, whereas H() reads hex
// digits: text("Q") is the single byte 0x51, H("3012") the two bytes 30 12.
Bytes text(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

// With a two-digit string, n is the number of bytes in the expected hex text: repeat("cd", 8)
// stands for 8 bytes and has 16 characters.
std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// A packet of the format laid out by its field list: the given fields, others from defaults,
// the checksum made right.
Bytes packet(uint8_t id, const Fields& given = {}) {
  // The PAN holds 20 digits while its length byte 0x10 says 16, so a result cut to the length
  // reads 6222600110012345. The separate last four digits are 5678, which neither the full nor the
  // cut number ends in, so a test can tell which field a result was made from.
  const Fields defaults = {{F::LengthOfPan, {0x10}},
                           {F::First6DigitOfPan, H("622260")},
                           {F::First4DigitOfPan, H("6222")},
                           {F::Last4DigitOfPan, H("5678")},
                           {F::PAN, H("62226001100123456789")},
                           {F::ExpiryDate, H("3012")},
                           {F::Name26, text("ZHANG/SAN ^0000000000000000")},
                           {F::KSN, Bytes(16, 0xAB)},
                           {F::Track1Length, {0x00}},
                           {F::Track2Length, {0x20}},
                           {F::Track3Length, {0x00}},
                           {F::PartialTrack, text("B6222600110012345^ZHANG/SA")},
                           {F::PinEntryFlag, {0x01}}};
  Bytes p;
  // The list gives the order of the fields as well as their lengths. The checksum is computed from
  // what has been appended so far, so it covers the fields listed before it and none after it.
  for (const auto& [name, length] : rivar::RUzoved_FormatProtocol::fieldList(id)) {
    Bytes field = name == F::FormatID ? Bytes{id} : Bytes{};
    // A given value wins over the default, and even over the format ID set above. An empty one
    // counts as not given, because the next step fills it.
    if (auto it = given.find(name); it != given.end())
      field = it->second;
    else if (auto d = defaults.find(name); d != defaults.end())
      field = d->second;
    // The filler 0xCD is where the runs of "cd" in the expected values come from. It must be put
    // in before the resize, which would otherwise pad an unset field with zeros and leave nothing
    // empty to fill.
    if (field.empty()) field.assign(static_cast<size_t>(length), 0xCD);
    // Longer values lose their tail and shorter ones gain zeros: the 16-byte default KSN shrinks
    // to 8 bytes in a format that lists 8, and text("Q") becomes Q followed by zeros.
    field.resize(static_cast<size_t>(length), 0x00);
    // Replaces whatever was given for this field, so a wrong checksum cannot be asked for through
    // `given`; a test has to damage the finished packet instead.
    if (name == F::Checksum) field = {GA_getCRC8_CCITT(p)};
    p = cat(p, field);
  }
  return p;
}

class SwipeCardDataTest : public SwipeControllerTest {
 protected:
  // Decodes `p` as the answer to a running swipe; the last report.
  std::string decode(const Bytes& p) {
    // Clears what an earlier case may have left running, since a start during a running swipe is
    // refused. The reports this causes are thrown away.
    controller().stopRUzoved();
    drain();
    delegate.take();
    controller().startRUzoved_dataInHex("3030", "");
    drain();
    // Drops the reports of the start, so that the list taken after the decode has
    // cardSwipeDetected at index 0.
    delegate.take();
    // An empty packet is passed with ID 0, because p[0] must not be read there.
    controller().decodeCardDataForDifferentFormatID(p.empty() ? 0 : p[0], p);
    drain();
    Calls calls = delegate.take();
    // ASSERT_GE cannot be used in a function that returns a value. The failure is recorded here,
    // and the next line leaves before calls[0] and calls[1] are read from a list that is too
    // short.
    EXPECT_GE(calls.size(), 3u);
    if (calls.size() < 3) return {};
    EXPECT_EQ(calls[0], "cardSwipeDetected");
    EXPECT_EQ(calls[1], "decodingStart");
    // State 0 is idle. This holds for completed and failed decodes alike: either one ends the
    // swipe.
    EXPECT_EQ(controller().getRUzovedState(), 0);
    return calls.back();
  }
};

TEST_F(SwipeCardDataTest, CardRecords) {
  // An expected "" means the field is delivered empty, Value() that it is not delivered. With the
  // default track 2 length 0x20 = 32, (32 + 3) & 0x1FE clears the low bit of 35 and leaves 34
  // characters: the alphabet and 01234567. For track 3 of length 6, (6 + 5) & 0x1FE is 10, ten
  // sevens out of 108. Format 0x31 swaps the expiry halves, 2512 into 1225. Both masked numbers
  // have 16 characters, 6 + 6 + 4 and 4 + 8 + 4.
  const struct {
    const char* name;
    Bytes packet;
    const char* key;
    Value value;
  } cases[] = {
      {"0x40 card number cut to its length", packet(0x40), "maskedPAN", "6222600110012345"},
      {"0x31 masked 6 + 4", packet(0x31), "maskedPAN", "622260XXXXXX5678"},
      {"0x51 masked 4 + 4", packet(0x51), "maskedPAN", "6222XXXXXXXX5678"},
      {"expiry month first", packet(0x31, {{F::ExpiryDate, H("2512")}}), "expiryDate", "1225"},
      {"expiry 0000 is none", packet(0x31, {{F::ExpiryDate, H("0000")}}), "expiryDate", ""},
      {"name up to the caret, the character before it dropped",
       packet(0x31, {{F::Name26, text("ABCDEFGHI^XYZ")}}), "cardHolderName", "ABCDEFGH"},
      {"caret first gives an empty name", packet(0x31, {{F::Name26, text("^ABC")}}), "cardHolderName", ""},
      {"name without a caret", packet(0x31, {{F::Name26, text("ZHANG/SAN                 ")}}),
       "cardHolderName", "ZHANG/SAN                 "},
      {"KSN lower-case", packet(0x34), "ksn", "abababababababababab"},
      {"tracks lower-case", packet(0x34, {{F::EncTrack, Bytes(152, 0xEF)}}), "encTracks", repeat("ef", 152)},
      {"track 3 length 255 becomes 0", packet(0x47, {{F::Track3Length, {0xFF}}}), "track3Length", 0},
      {"track 3 length 255 leaves no track 3", packet(0x47, {{F::Track3Length, {0xFF}}}), "encTrack3", ""},
      {"0x64 reads terminal and chip numbers", packet(0x64, {{F::TerminalNo, H("0A0B0C0D")}}), "terminalNo",
       "0a0b0c0d"},
      {"0x46 track 2 as characters, cut to (t2 + 3) & 0x1FE",
       packet(0x46,
              {{F::EncTrack2, text("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd")}, {F::EncTrack3, text("Q")}}),
       "encTrack2", "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234567"},
      {"0x41 tracks cut to the blocks of both track lengths",
       packet(0x41, {{F::Track2Length, {0x25}}, {F::Track3Length, {0x10}}}), "encTracks", repeat("cd", 32)},
      {"0x41 KSN of 8 bytes", packet(0x41), "ksn", repeat("ab", 8)},
      {"0x43 tracks cut to the blocks of the two lengths together",
       packet(0x43, {{F::Track2Length, {0x25}}, {F::Track3Length, {0x10}}}), "encTracks", repeat("cd", 32)},
      {"0x55 track 3 cut to whole blocks", packet(0x55, {{F::Track3Length, {0x03}}}), "encTrack3",
       repeat("cd", 8)},
      {"0x55 working key as it comes", packet(0x55, {{F::EncryptedWorkingKey, Bytes(16, 0xAB)}}),
       "encWorkingKey", repeat("AB", 16)},
      {"0x53 track data upper-case", packet(0x53, {{F::TrackData, Bytes(72, 0xEF)}}), "encTracks",
       repeat("EF", 72)},
      {"0x53 carries no track lengths", packet(0x53), "track2Length", Value()},
      {"0x46 track 3 as characters, cut to (t3 + 5) & 0x1FE",
       packet(
           0x46,
           {{F::EncTrack2, text("0")}, {F::EncTrack3, text(std::string(108, '7'))}, {F::Track3Length, {6}}}),
       "encTrack3", "7777777777"},
      {"0x50 delivers no cardholder name", packet(0x50), "cardHolderName", Value()},
      {"0x64 delivers no cardholder name", packet(0x64), "cardHolderName", Value()},
      {"0x64 delivers no serial number", packet(0x64), "ksn", Value()},
      {"0x39 random number lower-case", packet(0x39), "randomNumber", repeat("cd", 8)},
      {"0x43 MAC lower-case", packet(0x43), "mac", repeat("cd", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Fatal, because after a failed decode the record would not be that of this packet and
    // comparing it would mislead.
    ASSERT_EQ(decode(c.packet), "decodeCompleted");
    EXPECT_EQ(delegate.record[c.key], c.value) << delegate.record;
  }
}

TEST_F(SwipeCardDataTest, PacketsThatEndTheRead) {
  // One flipped bit leaves the length right, so the report is 1 for the checksum and not 2 for the
  // length.
  Bytes badChecksum = packet(0x31);
  badChecksum.back() ^= 0x01;
  Bytes oneShort = packet(0x34);
  oneShort.pop_back();
  // The number tells the causes apart: 1 for damaged data, 0 for a packet with nothing but zeros
  // after its ID, 2 for one that does not fit a known format.
  const struct {
    const char* name;
    Bytes packet;
    const char* report;
  } cases[] = {
      {"checksum", badChecksum, "decodeError 1"},
      {"all zero", cat(H("31"), Bytes(200, 0x00)), "decodeError 0"},
      {"one byte short", oneShort, "decodeError 2"},
      {"unknown format", cat(H("45 01 02 03"), Bytes(20, 0x01)), "decodeError 2"},
      {"too short to test", H("31 00 00"), "decodeError 2"},
      {"0x61 with a damaged message area", H("61 05 0102030405"), "decodeError 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode(c.packet), c.report);
  }
}

TEST_F(SwipeCardDataTest, ReaderMessageOfFormat0x61) {
  // This format delivers the 19-digit number unmasked and the expiry in the order it has here,
  // whereas 0x31 swaps the expiry halves.
  const sim::TestCard card{"good", "6222600110012345678", "3012", "ZHANG/SAN", "101", "123456", "approve",
                           {}};
  const Bytes ksn = H("FFFF9876543210E00001");
  const auto message = sim::SimSwipeReader::cardMessage(card, ksn, Bytes(16, 0x11), H("3230313500"));
  ASSERT_TRUE(message);
  ASSERT_EQ(decode(sim::SimSwipeReader::cardPacket(*message)), "decodeCompleted");
  const Value& r = delegate.record;
  EXPECT_EQ(r.getString("formatID"), "61");
  EXPECT_EQ(r.getString("maskedPAN"), "6222600110012345678");
  EXPECT_EQ(r.getString("expiryDate"), "3012");
  EXPECT_EQ(r.getString("randomNumber"), "3230313500");
  // The ten bytes of the KSN come back followed by eight bytes of FF.
  EXPECT_EQ(r.getString("ksn"), X(ksn) + "FFFFFFFFFFFFFFFF");
  // Byte 4 of the message is the track 2 length in bytes. encTracks is hex text, so it has twice
  // as many characters, with nothing added for other tracks.
  EXPECT_EQ(r.getInt("track2Length"), (*message)[4]);
  EXPECT_EQ(r.getString("encTracks").size(), 2u * (*message)[4]);
  EXPECT_EQ(r.getString("finalMessage"), X(*message));

  // Messages too short for their header or key serial number field.
  const Bytes shortKsn = [&] {
    // Works on a copy that differs in byte 7 alone, so the refusal can be put down to that byte.
    Bytes m = *message;
    m[7] = 10;  // the KSN field claims 10 bytes
    return m;
  }();
  // cardPacket wraps these messages properly, so what is refused is the message itself: 0102030405
  // gives 2 here, while the same bytes in a damaged message area give 1 in PacketsThatEndTheRead.
  for (const Bytes& m : {H("0102030405"), H("0102030405060708"), shortKsn}) {
    SCOPED_TRACE(X(m));
    EXPECT_EQ(decode(sim::SimSwipeReader::cardPacket(m)), "decodeError 2");
  }
}

TEST_F(SwipeCardDataTest, PinPadSwipeGoesOnToThePinEntry) {
  controller().startRUzovedWithPinEntry();
  drain();
  EXPECT_EQ(delegate.take(), (Calls{"waitingForDevice", "waitingForCardSwipe"}));
  // The flag equals the default but is spelled out, because it decides whether a PIN entry
  // follows.
  const Bytes p = packet(0x51, {{F::PinEntryFlag, {0x01}}});
  controller().decodeCardDataForDifferentFormatID(0x51, p);
  drain();
  // There is no decodeCompleted: the controller keeps the card record in cardDataDictForPinEntry
  // and moves on to the PIN entry by itself.
  EXPECT_EQ(delegate.take(), (Calls{"cardSwipeDetected", "decodingStart", "waitingForPinEntry"}));
  EXPECT_EQ(controller().objCmdTempData().currCmdName, rivar::RUzovedCmd::CPinPinEntryModeFreq);
  EXPECT_EQ(engine().getDebugHexString_SendByte(), "1000 + 7000");
  EXPECT_EQ(controller().cardDataDictForPinEntry().getString("partialTrack"), "B6222600110012345^ZHANG/SA");
  EXPECT_EQ(controller().cardDataDictForPinEntry().getString("cardHolderName"), "B6222600110012345");

  // A PIN-entry flag other than 01: the card record is the result, the swipe ends there.
  controller().stopRUzoved();
  // The PIN entry from above was still running, so without the stop this start would be refused.
  // What the stop reports is discarded together with the reports of the start.
  ASSERT_TRUE(controller().startRUzovedWithPinEntry());
  drain();
  delegate.take();
  controller().decodeCardDataForDifferentFormatID(0x51, packet(0x51, {{F::PinEntryFlag, {0x00}}}));
  drain();
  EXPECT_EQ(delegate.take(), (Calls{"cardSwipeDetected", "decodingStart", "decodeCompleted"}));
  EXPECT_EQ(controller().getRUzovedState(), 0);
  // No PIN was entered, so the key is there with an empty text.
  EXPECT_EQ(delegate.record["epb"], Value(""));

  // The working-key PIN-pad swipe delivers the card and leaves the PIN entry to its caller: idle,
  // and no time-out of the swipe follows.
  ASSERT_TRUE(controller().startRUzovedWithPinEntry_keyLength_encWorkingKeys_kcvOfWorkingKeys(0, 0, {}, {}));
  drain();
  delegate.take();
  controller().decodeCardDataForDifferentFormatID(0x31, packet(0x31));
  drain();
  EXPECT_EQ(delegate.take(), (Calls{"cardSwipeDetected", "decodingStart", "decodeCompleted"}));
  EXPECT_EQ(controller().getRUzovedState(), 0);
  EXPECT_EQ(delegate.record["ksnForEPB"], Value(""));
  // Moves the test clock on without real waiting. A swipe timer still armed after the card arrived
  // would add a report here.
  platform::Clock::advance(platform::seconds(40));
  drain();
  EXPECT_TRUE(delegate.take().empty());
}

// Packets of format 0x60 are decoded by the engine; the record drops the engine's own name and
// lower-case track-length keys and keeps a four-digit service code as its first three digits.
TEST_F(SwipeCardDataTest, EngineDecodedFormat0x60) {
  // These are 13 bytes. The loop pads them to 15, so that the CRC byte brings the total to 16, a
  // multiple of 8. The 0201 near the end is the service code expected below as 020.
  Bytes plain = H("A0 10 10 622202 0123 2512 0201 00");
  while ((plain.size() + 1) % 8) plain.push_back(0);
  const auto sealed = GA_TrackDataPacket::getTempData3(withCrc(plain));
  ASSERT_TRUE(sealed);
  // After 60 00 00 comes the size of the sealed part, high byte first (16 would be 00 10), then 68
  // 00 and the sealed bytes. The outer CRC is added last because it covers everything before it.
  const Bytes p = withCrc(cat(H("60 00 00"), cat(Bytes{static_cast<uint8_t>(sealed->size() >> 8),
                                                       static_cast<uint8_t>(sealed->size()), 0x68, 0x00},
                                                 *sealed)));
  ASSERT_EQ(decode(p), "decodeCompleted");
  const Value& r = delegate.record;
  EXPECT_EQ(r.getString("formatID"), "60");
  EXPECT_EQ(r.getString("maskedPAN"), "622202XXXXXX0123");
  EXPECT_EQ(r.getString("serviceCode"), "020");
  // Tests for the key itself, since a key with an empty value would still be present. finalMessage
  // is missing here although format 0x61 delivers it.
  for (const char* gone : {"cardholderName", "track1length", "track2length", "track3length", "finalMessage"})
    EXPECT_FALSE(r.contains(gone)) << gone << " " << r;
}

}  // namespace
}  // namespace lumo::testing
