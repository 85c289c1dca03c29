/*
 * Builds card-data packets byte by byte and checks the record decoded from them. Formats 60 and 65
 * go through a helper that adds an inner CRC and encrypts; a header and an outer CRC come on top,
 * so the decoder meets the outer check first and the inner one after decrypting. A failed check
 * comes back as a record holding only an error, while an unknown format or an empty packet gives
 * no value. The closing tests cover cut packets, log texts and the transport key.
 */
#include <gtest/gtest.h>

#include "LinkTestSupport.h"
#include "platform/core/Log.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"
#include "support/LumoTest.h"

namespace lumo::rivar {
namespace {

using platform::Value;
using testing::Bytes;
using testing::cat;
using testing::H;
using testing::withCrc;
using testing::X;
using T = GA_TrackDataPacket;

Bytes ascii(std::string s, size_t width) {
  s.resize(width, ' ');
  return Bytes(s.begin(), s.end());
}

Bytes fill(size_t n, uint8_t v) {
  return Bytes(n, v);
}

Bytes format16(const std::string& name) {
  return cat(cat(cat(cat(H("16 10 1234 5678 2512"), ascii(name, 26)), fill(10, 0x0C)), fill(40, 0x01)),
             fill(24, 0x02));
}

// Encrypts a decrypted block (CRC-8 appended) under the transport key.
Bytes sealed(const Bytes& plain) {
  // The CRC byte counts toward the blocks, so the plain bytes must be one short of a multiple of
  // 8, such as 71 for 72. Any other size is recorded as a failure and gives empty bytes.
  auto enc = T::getTempData3(withCrc(plain));
  EXPECT_TRUE(enc) << "plain + CRC must be whole blocks: " << plain.size() + 1;
  return enc.value_or(Bytes{});
}

// The length field counts the encrypted bytes only, not the flag bytes a and b after it, and the
// encrypted block starts at index 7.
Bytes format60(uint8_t product, uint8_t a, uint8_t b, const Bytes& d) {
  const Bytes enc = sealed(d);
  Bytes p = cat(H("60"), Bytes{product, 0x00, static_cast<uint8_t>(enc.size() >> 8),
                               static_cast<uint8_t>(enc.size()), a, b});
  return withCrc(cat(p, enc));
}

class TrackDataPacketTest : public lumo::testing::LumoTest {
 protected:
  Value decode(const Bytes& p, int clientCode = 0) {
    auto v = T::decodeTrackDataPacketFormat(p, clientCode);
    EXPECT_TRUE(v) << X(p);
    return v.value_or(Value());
  }
};

TEST_F(TrackDataPacketTest, NameFieldCut) {
  // The name ends one character before the caret: in the first field the caret is at index 11 and
  // 10 characters stay, in A^ it is at index 1 and none stay. Without a caret all 26 stay, padding
  // included.
  const std::pair<const char*, std::string> names[] = {
      {"SMITH/JOHN ^1234567", "SMITH/JOHN"},
      {"^SMITH", ""},  // caret first: an empty name, not a failed swipe
      {"A^", ""},
      {"NO CARET", "NO CARET" + std::string(18, ' ')},
  };
  for (const auto& [field, name] : names) {
    const Value r = decode(format16(field));
    EXPECT_EQ(r.getString("cardholderName"), name) << field;
    EXPECT_EQ(r.getString("cardHolderName"), name) << field;
    EXPECT_EQ(r.getString("partialTrack").size(), 26u) << field;
  }
  const Value r = decode(format16("X"));
  // Format byte 16 is reported in decimal, as 22, whereas 60 and 65 come back as their hex digits.
  EXPECT_EQ(r.getString("formatID"), "22");
  EXPECT_EQ(r.getString("maskedPAN"), "1234XXXXXXXX5678");
  EXPECT_EQ(r.getString("expiryDate"), "2512");
  EXPECT_EQ(r.getString("ksn"), "0C0C0C0C0C0C0C0C0C0C");
  EXPECT_EQ(r.getString("encTracks"), X(cat(fill(40, 1), fill(24, 2))));
}

// Fixed layouts: where each field starts, and which track lengths are hex and which decimal.
TEST_F(TrackDataPacketTest, FixedLayoutFormats) {
  const Bytes name = ascii("SMITH/JOHN ^X", 26);
  const Value c1c =
      decode(cat(cat(cat(cat(H("1C AA BB 10 622202 0123 2512"), name), fill(10, 0x0C)), H("EEEE 4F 25")),
                 fill(18, 0x01)));
  const Value c36 =
      decode(cat(cat(cat(H("36 13 622202 0123 2512"), name), fill(10, 0x0C)), cat(H("4F 25"), fill(120, 3))));
  // The number field is ten bytes wide, and length byte 10 keeps its first 16 digits. Track 3
  // comes from its fixed place even though its length byte is 00.
  const Value c55 =
      decode(cat(cat(cat(H("55 10 6222021234567890 0000 2512"), fill(16, 0xEE)), fill(16, 0x0C)),
                 cat(cat(H("25 00"), cat(fill(40, 2), fill(104, 3))), H("2010"))));
  // The exact key spelling is checked too: length keys differ in one capital, even within format
  // 1C. Byte 25 reads as 25 in format 1C but as decimal 37 in 55.
  const struct {
    const Value& r;
    const char* key;
    std::string want;
  } rows[] = {
      {c1c, "maskedPAN", "622202XXXXXX0123"},
      {c1c, "cardholderName", "SMITH/JOHN ^X" + std::string(13, ' ')},  // 0x1C keeps the name as read
      {c1c, "ksn", X(fill(10, 0x0C))},
      {c1c, "track1length", "4F"},
      {c1c, "track2Length", "25"},
      {c1c, "track3length", "0"},
      {c1c, "encTracks", ""},
      {c36, "maskedPAN", "622202XXXXXXXXX0123"},
      {c36, "cardHolderName", "SMITH/JOHN"},
      {c36, "track1Length", "4F"},
      {c36, "encTracks", X(fill(120, 3))},
      {c55, "PAN", "6222021234567890"},
      {c55, "encWorkingKey", X(fill(16, 0xEE))},
      {c55, "ksn", X(fill(16, 0x0C))},
      {c55, "track2length", "37"},
      {c55, "encTrack3", X(fill(104, 3))},
      {c55, "serviceCode", "201"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(row.r.getString(row.key), row.want) << row.r.getString("formatID") << " " << row.key;
  EXPECT_FALSE(c55.contains("maskedPAN"));
}

TEST_F(TrackDataPacketTest, FlagDrivenFormats) {
  const Value only = decode(cat(H("02 00 80 10 622202 0123"), fill(4, 0)));
  EXPECT_EQ(only.getString("maskedPAN"), "622202XXXXXX0123");
  // Fields whose flag is clear are still in the record, as empty texts.
  for (const char* key : {"expiryDate", "cardholderName", "cardHolderName", "ksn", "timeStamp", "encTrack1",
                          "encTrack2", "encTrack3"}) {
    ASSERT_TRUE(only.contains(key)) << key;
    EXPECT_EQ(only.getString(key), "") << key;
  }
  // Flag 08 is the service code: two bytes hold four digits and the first is dropped, 1213 giving
  // 213. Formats 46 and 55 drop the last one instead, 2010 giving 201.
  EXPECT_EQ(decode(H("54 00 08 12 13")).getString("serviceCode"), "213");
  // 4B sets 40, 08, 02 and 01, so expiry, service code, 24 bytes of track 2 and 56 of track 3
  // follow in that order.
  const Value all = decode(cat(cat(H("54 00 4B 2512 1213"), fill(24, 0xAB)), fill(56, 0xCD)));
  EXPECT_EQ(all.getString("expiryDate"), "2512");
  EXPECT_EQ(all.getString("encTrack2"), X(fill(24, 0xAB)));
  EXPECT_EQ(all.getString("encTrack3"), X(fill(56, 0xCD)));
}

TEST_F(TrackDataPacketTest, Format46TrackTextCut) {
  auto packet = [](uint8_t t2, uint8_t t3) {
    Bytes p = cat(H("46 10 6222021234567890 0000 2512"), fill(10, 0x11));
    p.push_back(t2);
    p.push_back(t3);
    p = cat(p, ascii(std::string(40, 'A'), 40));
    p = cat(p, ascii(std::string(108, 'B'), 108));
    return cat(cat(p, fill(8, 0x77)), H("2010"));
  };
  const Value r = decode(packet(30, 0));
  // Track text is kept as characters, not turned into hex, and length 30 yields 32 of them. A
  // length of 0 leaves the key out, unlike the flag-driven formats.
  EXPECT_EQ(r.getString("encTrack2"), std::string(32, 'A'));
  EXPECT_FALSE(r.contains("encTrack3"));
  EXPECT_EQ(r.getString("maskedPAN"), "6222021234567890");
  EXPECT_EQ(r.getString("track2Length"), "30");
  EXPECT_EQ(r.getString("serviceCode"), "201");
  EXPECT_EQ(r.getString("randomNumber"), X(fill(8, 0x77)));
  EXPECT_FALSE(r.contains("track2length"));
  const Value none = decode(packet(0, 255));
  EXPECT_FALSE(none.contains("encTrack2"));
  EXPECT_EQ(none.getString("encTrack3"), std::string(108, 'B'));  // cut longer than the block
}

TEST_F(TrackDataPacketTest, Format64PanOnlyWithEnoughBytes) {
  // The head is 35 bytes and the body 117. Ten bytes of full number make 127, which is not enough;
  // with one more, 128, the number is read and cut to 16 digits.
  const Bytes head = cat(cat(H("64 10 622202 0123 2512"), fill(24, 0x01)), H("00 00"));
  const Bytes body = cat(cat(head, fill(80, 0)), H("2010"));
  EXPECT_EQ(decode(body).getString("PAN"), "");
  EXPECT_EQ(decode(cat(body, H("62220212345678901234 FF"))).getString("PAN"), "6222021234567890");
  EXPECT_EQ(decode(cat(body, H("62220212345678901234"))).getString("PAN"), "");
  EXPECT_EQ(decode(body).getString("encTrack2"), "");
  EXPECT_EQ(decode(body).getString("track2length"), "0");
}

TEST_F(TrackDataPacketTest, Format61Message) {
  const Bytes message = H("CB03414243");  // TLV: finalMessage "414243"
  Bytes fixed = cat(H("61 05"), message);
  // With client code 0 the message area is 143 bytes wide and the CRC follows it. Byte 1 tells how
  // much of the area is reported, here 5 bytes, still in TLV form.
  fixed.resize(2 + 143, 0);
  const Value r0 = decode(withCrc(fixed), 0);
  EXPECT_EQ(r0.getString("finalMessage"), "CB03414243");
  // With client code 7 the length byte places the CRC, at index 7, and the TLV is opened, leaving
  // 414243. The same short packet fails under code 0, which expects the CRC further on.
  const Value r7 = decode(withCrc(cat(H("61 05"), message)), 7);
  EXPECT_EQ(r7.getString("finalMessage"), "414243");
  EXPECT_EQ(r7.getString("maskedPAN"), "");
  EXPECT_EQ(decode(cat(H("61 05"), cat(message, H("00"))), 7), Value::dict({{"Error", "CRCError"}}));
  EXPECT_EQ(decode(withCrc(cat(H("61 05"), message)), 0), Value::dict({{"Error", "CRCError"}}));
}

TEST_F(TrackDataPacketTest, Format60FlagWalk) {
  // Track code A0 selects the 48-byte track 2 block; encoding byte bit 4 means BCD.
  // A: masked number, expiry, KSN, track 2. B: random number.
  Bytes d = cat(cat(H("A0 10 10 622202 0123 2512 0A 0123456789 25"), fill(48, 0x22)), H("02 ABCD"));
  while ((d.size() + 1) % 8) d.push_back(0);
  // Flag byte A is 65: 40 masked number, 20 expiry, 04 KSN, 01 track 2. The 68 bytes of fields are
  // padded to 71.
  const Value r = decode(format60(0, 0x65, 0x08, d));
  EXPECT_EQ(r.getString("formatID"), "60");
  EXPECT_EQ(r.getString("productType"), "0");
  EXPECT_EQ(r.getString("maskedPAN"), "622202XXXXXX0123");
  EXPECT_EQ(r.getString("expiryDate"), "2512");
  EXPECT_EQ(r.getString("ksn"), "0123456789");
  EXPECT_EQ(r.getString("track2length"), "37");
  EXPECT_EQ(r.getString("encTrack2"), X(fill(48, 0x22)));
  EXPECT_EQ(r.getString("randomNumber"), "ABCD");
  EXPECT_EQ(r.getString("trackEncoding"), "BCD");
  EXPECT_EQ(r.getString("track1length"), "0");

  // Every field of both flag bytes, in walk order; track code 20 selects the 40-byte track 2 block.
  Bytes all = cat(H("20 00 10 622202 0123 2512"), ascii("DOE/JANE", 26));
  // Length units differ: the KSN length counts digits, so 03 takes the two bytes ABCD and keeps
  // ABC, while the random number length counts bytes, so 03 takes ABCDEF. Number lengths 10 and 11
  // give six and seven X.
  for (const Bytes& part : {H("0201 03 ABCD 25"), fill(80, 0x11), H("13"), fill(40, 0x22), H("50"), fill(112, 0x33),
                            H("10 6222021234567890 0000 10 111111 2222 11 333333 4444 03 ABCDEF")})
    all = cat(all, part);
  while ((all.size() + 1) % 8) all.push_back(0);
  // 7F adds to the flags above 10 for the name, 08 for the service code and 02 for track 1. F8 is
  // 80 track 3, 40 PAN, 20 FSAN, 10 SSAN and 08 random number.
  const Value f = decode(format60(2, 0x7F, 0xF8, all));
  const std::pair<const char*, std::string> fields[] = {
      {"productType", "2"},
      {"cardholderName", "DOE/JANE" + std::string(18, ' ')},
      {"serviceCode", "0201"},
      {"ksn", "ABC"},
      {"track1Length", "37"},
      {"encTrack1", X(fill(80, 0x11))},
      {"track2length", "19"},
      {"encTrack2", X(fill(40, 0x22))},
      {"track3Length", "80"},
      {"encTrack3", X(fill(112, 0x33))},
      {"PAN", "6222021234567890"},
      {"FSAN", "111111XXXXXX2222"},
      {"SSAN", "333333XXXXXXX4444"},
      {"randomNumber", "ABCDEF"},
      {"trackEncoding", "ASCII"},
  };
  for (const auto& [key, want] : fields) EXPECT_EQ(f.getString(key), want) << key;

  // Bit 7 of A clear and bit 2 set: K is read where the walk stands.
  Bytes k = H("40 00 0A 0123456789");
  while ((k.size() + 1) % 8) k.push_back(0);
  EXPECT_EQ(decode(format60(1, 0x04, 0x00, k)).getString("ksn"), "0123456789");

  // Product type 1 skips the outer check; 0 does not.
  Bytes bad = format60(1, 0x04, 0x00, k);
  bad.back() ^= 0xFF;
  EXPECT_EQ(decode(bad).getString("ksn"), "0123456789");
  Bytes bad0 = format60(0, 0x04, 0x00, k);
  bad0.back() ^= 0xFF;
  EXPECT_EQ(decode(bad0), Value::dict({{"Error", "CRCError"}}));
  // A damaged encrypted block fails its inner check.
  Bytes inner = format60(1, 0x04, 0x00, k);
  // Index 8 lies in the encrypted block, after the seven header bytes. The outer CRC no longer
  // matches either, but product type 1 ignores it, so the error comes from the check after
  // decrypting.
  inner[8] ^= 0x01;
  EXPECT_EQ(decode(inner), Value::dict({{"Error", "CRCError"}}));
}

TEST_F(TrackDataPacketTest, Format65Records) {
  auto packet = [](uint8_t type, Bytes plain) {
    while ((plain.size() + 1) % 8) plain.push_back(0);
    const Bytes enc = sealed(plain);
    Bytes p = cat(H("65"), Bytes{type, 0, 0, 0, static_cast<uint8_t>(enc.size() >> 8),
                                 static_cast<uint8_t>(enc.size())});
    return withCrc(cat(p, enc));
  };
  // Type 0 carries records of ID, length and data. Record 1 has six bytes: digit count 10, then
  // three leading and two trailing bytes of the number. Record 2 holds 18 digits, cut to 16, and
  // record 5 has its two bytes swapped, 1225 becoming 2512.
  const Value r = decode(packet(0, H("01 06 10 622202 0123"
                                     "02 0A 10 62220212345678 9012"
                                     "05 02 1225"
                                     "07 02 0201")));
  EXPECT_EQ(r.getString("formatID"), "65");
  EXPECT_EQ(r.getString("maskedPAN"), "622202XXXXXX0123");
  EXPECT_EQ(r.getString("PAN"), "6222021234567890");
  EXPECT_EQ(r.getString("expiryDate"), "2512");
  EXPECT_EQ(r.getString("serviceCode"), "0201");
  // Fields the reader did not send are in the record as empty texts.
  for (const char* key :
       {"FSAN", "SSAN", "cardholderName", "cardHolderName", "ksn", "encTrack1", "encTrack2", "encTrack3"}) {
    ASSERT_TRUE(r.contains(key)) << key;
    EXPECT_EQ(r.getString(key), "") << key;
  }
  // Type 1 carries TLV instead, and the number is passed on as sent, with F where type 0 fills in
  // X.
  const Value tlv = decode(packet(1, H("C408 622202FFFFFF0123")));
  EXPECT_EQ(tlv.getString("maskedPAN"), "622202FFFFFF0123");
  EXPECT_EQ(tlv.getString("formatID"), "65");
  Bytes bad = packet(0, H("0101AA"));
  bad[3] ^= 1;
  EXPECT_EQ(decode(bad), Value::dict({{"Error", "CRCError"}}));

  // Record 09 claims five bytes with one left, so it is dropped, and the record before it is kept
  // under its ID as text.
  EXPECT_EQ(T::decodeTlv_FID65_RUzoved(H("01 02 AABB 09 05 CC")), Value::dict({{"1", "AABB"}}));
}

TEST_F(TrackDataPacketTest, UnknownFormatsAndCutPacketsAreSafe) {
  EXPECT_FALSE(T::decodeTrackDataPacketFormat({}, 0));
  EXPECT_FALSE(T::decodeTrackDataPacketFormat(H("99 00"), 0));
  Bytes k = H("40 00 0A 0123456789");
  while ((k.size() + 1) % 8) k.push_back(0);
  // Flags set to FF ask for far more than the bytes given: the format 60 block has only 15 plain
  // bytes. A valid CRC lets a full-length packet reach the field walk.
  const Bytes samples[] = {
      format16("SMITH/JOHN ^"),
      cat(H("02 00 FF"), fill(200, 0x31)),
      cat(H("54 00 FF"), fill(200, 0x31)),
      cat(H("1C 00 00 10"), fill(70, 0x41)),
      cat(H("36 10"), fill(170, 0x41)),
      cat(H("46 10"), fill(185, 0x41)),
      cat(H("55 10"), fill(195, 0x41)),
      cat(H("64 10"), fill(130, 0x41)),
      withCrc(cat(H("61 05"), fill(143, 0x41))),
      format60(0, 0xFF, 0xFF, k),
      cat(H("65 00 000000 0008"), fill(9, 0x41)),
  };
  for (const auto& s : samples) {
    for (size_t len = 1; len <= s.size(); ++len) {
      const Bytes cut(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
      for (int code : {0, 7}) (void)T::decodeTrackDataPacketFormat(cut, code);
    }
  }
  SUCCEED();
}

std::vector<std::string>& logged() {
  static std::vector<std::string> lines;
  return lines;
}

// Failed packets are written to the log at the level the application writes (info and above).
TEST_F(TrackDataPacketTest, FailuresReachTheApplicationLog) {
  platform::Log::setLevel(platform::LogLevel::Info);
  platform::Log::setSink(
      [](platform::LogLevel, std::string_view, std::string_view message) { logged().emplace_back(message); });
  // Seven zero bytes and the CRC make one whole block. Product type 0 is needed, because type 1
  // would skip the outer check that has to fail here.
  Bytes bad60 = format60(0, 0x00, 0x00, H("00 00 00 00 00 00 00"));
  bad60.back() ^= 1;
  const struct {
    Bytes packet;
    int clientCode;
    const char* text;
  } cases[] = {
      {H("99 00"), 0, "Card format is not support, please update API."},
      {cat(H("61 05"), fill(144, 0x41)), 0, "DecodeCardFormatLog_CrcErr"},
      {bad60, 0, "DecodeCardFormatLog_60_Err2"},
      {cat(H("65 00 000000 0008"), fill(9, 0x41)), 0, "DecodeCardFormatLog_65_Err2"},
  };
  for (const auto& c : cases) {
    logged().clear();
    (void)T::decodeTrackDataPacketFormat(c.packet, c.clientCode);
    EXPECT_EQ(logged(), std::vector<std::string>{c.text}) << c.text;
  }
  platform::Log::setSink(nullptr);
  platform::Log::resetForTest();
}

TEST_F(TrackDataPacketTest, TransportKeyRoundTrip) {
  const Bytes data = H("0102030405060708");
  auto enc = T::getTempData3(data);
  ASSERT_TRUE(enc);
  EXPECT_NE(*enc, data);
  // getTempData2 undoes getTempData3 from bytes, and getTempData1 does so from hex text.
  EXPECT_EQ(T::getTempData2(*enc), data);
  EXPECT_EQ(T::getTempData1(X(*enc)), data);
  EXPECT_FALSE(T::getTempData3(H("010203")));
}

}  // namespace
}  // namespace lumo::rivar
