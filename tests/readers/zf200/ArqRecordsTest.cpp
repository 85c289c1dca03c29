// The records of the larger reader commands: layouts, setter checks and reply parsing.
#include <gtest/gtest.h>

#include "readers/zf200/ArqTestSupport.h"
#include "readers/zf200/arq/EmvParam.h"

namespace lumo::zf200 {
namespace {

using testing::hex;

// Compares part of a record as hex text. The range is not checked, so b must hold at least from +
// n bytes; tests assert or know the record's length first.
std::string slice(const Bytes& b, size_t from, size_t n) {
  return hex(Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n)));
}

// A fresh record is 34 bytes when its variable fields are empty. The amount occupies six BCD bytes
// from offset 7, counted in hundredths.
TEST(EmvParamTest, FreshLayoutAndAmounts) {
  EmvParam p;
  Bytes out;
  EXPECT_EQ(p.outEmvParam(out, 0), 34);
  EXPECT_EQ(slice(out, 0, 7), "00 01 08 00 00 00 00");
  EXPECT_EQ(slice(out, 28, 6), "00 00 00 00 00 00");

  struct {
    double cash;
    // 0.29 * 100 and 1.15 * 100 fall just below 29 and 115 in binary floating point, so truncating
    // would send 28 and 114. These cases hold the conversion to rounding.
    const char* bytes;
  } amounts[] = {{12.34, "00 00 00 00 12 34"}, {0.29, "00 00 00 00 00 29"}, {1.15, "00 00 00 00 01 15"},
                 {100000.01, "00 00 10 00 00 01"}};
  for (const auto& a : amounts) {
    EmvParam q;
    q.setCash(a.cash);
    Bytes b;
    q.outEmvParam(b, 0);
    EXPECT_EQ(slice(b, 7, 6), a.bytes) << a.cash;
  }
}

TEST(EmvParamTest, SettersRefuseAndField55TakesZeroBytes) {
  EmvParam p;
  EXPECT_EQ(p.setTransType(33), -1);
  EXPECT_EQ(p.setTransType(0), -1);
  EXPECT_EQ(p.setTransType(32), 0);
  EXPECT_EQ(p.setTransMode(0), -1);
  EXPECT_EQ(p.setTransMode(2), 0);
  const Bytes field55 = {0x9F, 0x26, 0x08, 0x00, 0x00, 0x11, 0x22, 0x00};
  EXPECT_EQ(p.setRecvField55(field55, 0, 8), 0);  // zero bytes inside are data
  EXPECT_EQ(p.setRecvField55(field55, 4, 8), -1);  // not all there
  // The source has 600 bytes, so this refusal is about the length of 513 and not about missing
  // data, unlike the case above.
  EXPECT_EQ(p.setRecvField55(Bytes(600), 0, 513), -1);
  const Bytes pinParam = {0xAB, 0xCD};
  {
    // The source buffer is gone before the record is written, so a kept pointer would dangle.
    Bytes temp = pinParam;
    p.setPinParam(temp.data(), 2);
  }  // a copy is kept
  Bytes out;
  // Writing at offset 3 moves every field by three, but the returned count covers just the record:
  // 34 fixed bytes, 8 of field 55 and 2 of PIN parameters.
  EXPECT_EQ(p.outEmvParam(out, 3), 34 + 8 + 2);
  EXPECT_EQ(out[3], 0x02);
  EXPECT_EQ(out[4], 0x27);  // TransTypeTable[32]
  EXPECT_EQ(slice(out, 3 + 29, 2), "00 08");
  EXPECT_EQ(slice(out, 3 + 31, 8), hex(field55));
  // The eight field 55 bytes push the tail from offset 31 to 39; fields behind a variable one have
  // no fixed position.
  EXPECT_EQ(slice(out, 3 + 39, 5), "00 00 02 AB CD");
}

TEST(EmvConfigTest, FreshLayoutAndTextSetters) {
  EmvConfig c;
  Bytes out;
  ASSERT_EQ(c.outEmvConfig(out, 0), 80);
  EXPECT_EQ(slice(out, 0, 19), "01 01 01 00 00 00 00 22 01 56 02 01 56 02 01 56 01 00 00");
  EXPECT_EQ(slice(out, 78, 2), "05 80");

  EXPECT_EQ(c.setDefaultDdol("9F3704"), 0);
  // Three different refusals: an odd number of digits, characters that are not hex, and 258 valid
  // digits, whose 129 bytes are too long.
  EXPECT_EQ(c.setDefaultDdol("9F370"), -1);
  EXPECT_EQ(c.setDefaultDdol("ZZ"), -1);
  EXPECT_EQ(c.setDefaultDdol(std::string(258, '0')), -1);
  EXPECT_EQ(c.setTerminalId("123456789"), -1);
  EXPECT_EQ(c.setTerminalId("123"), 0);
  EXPECT_EQ(c.setMerchantName("Shop"), 0);
  EXPECT_EQ(c.setStatus(0), -1);
  EXPECT_EQ(c.setStatus(0x33), 0);

  // The text fields refuse an empty text and keep what they held; the ids refuse one longer than
  // the field, the name and serial number keep its first bytes (the name to a whole character).
  using TextSetter = int (EmvConfig::*)(std::string_view);
  struct {
    const char* what;
    TextSetter set;
    size_t field;
    bool cut;  // a longer text is cut to the field rather than refused
  } texts[] = {{"terminal id", &EmvConfig::setTerminalId, 8, false},
               {"merchant id", &EmvConfig::setMerchantId, 15, false},
               {"merchant name", &EmvConfig::setMerchantName, 20, true},
               {"IFD serial number", &EmvConfig::setIfdSerialNum, 8, true}};
  for (const auto& t : texts) {
    EmvConfig d;
    // Filled with 7s and later offered 8s, so a text that was cut and stored changes the record,
    // while a refused one leaves it byte for byte the same.
    EXPECT_EQ((d.*t.set)(std::string(t.field, '7')), 0) << t.what;
    Bytes before;
    d.outEmvConfig(before, 0);
    EXPECT_EQ((d.*t.set)(""), -1) << t.what;
    Bytes after;
    d.outEmvConfig(after, 0);
    EXPECT_EQ(hex(after), hex(before)) << t.what;
    EXPECT_EQ((d.*t.set)(std::string(t.field + 1, '8')), t.cut ? 0 : -1) << t.what;
    after.clear();
    d.outEmvConfig(after, 0);
    EXPECT_EQ(hex(after) == hex(before), !t.cut) << t.what;
  }
  // The name is cut where a character begins: six three-byte characters fill 18 of its 20 bytes.
  EmvConfig n;
  ASSERT_EQ(n.setMerchantName("商户名称测试店"), 0);
  Bytes named;
  ASSERT_EQ(n.outEmvConfig(named, 0), 80 + 18);
  // The name's length byte counts bytes, not characters: seven characters need 21 bytes, so six
  // are kept and the length is 18.
  EXPECT_EQ(named[19 + 31], 18);
  EXPECT_EQ(n.setIfdSerialNum("aaffbbccdd"), 0);
  named.clear();
  n.outEmvConfig(named, 0);
  // The serial number follows the name and moves with its length. The text is stored as
  // characters, not decoded as hex, and its first 8 of 10 are kept.
  EXPECT_EQ(slice(named, 19 + 32 + 18, 8), "61 61 66 66 62 62 63 63");
  out.clear();
  ASSERT_EQ(c.outEmvConfig(out, 0), 80 + 3 + 4);
  EXPECT_EQ(out[0], 0x08);
  EXPECT_EQ(slice(out, 17, 5), "03 9F 37 04 00");  // the DDOL holds the text's value
  // The three DDOL bytes shift the second part of the record from 19 to 22. A terminal id shorter
  // than 8 is filled with zero bytes on the right.
  const size_t q = 19 + 3;
  EXPECT_EQ(slice(out, q + 6, 8), "31 32 33 00 00 00 00 00");
  EXPECT_EQ(slice(out, q + 31, 5), "04 53 68 6F 70");
}

// The time-out is a single byte in seconds, 60 (3C) when fresh, and 300 is capped at FF instead of
// wrapping to 2C. The length limit accepts 4 to 12. setPan returns the number of characters
// stored, which also extends the record: 6 + 12 = 18.
TEST(PinInputTest, Layout) {
  PinInput_II p;
  Bytes out;
  EXPECT_EQ(p.outParam(out, 0), 6);
  EXPECT_EQ(hex(out), "00 00 00 3C 0C 00");
  p.setTimeOutS(300);
  EXPECT_EQ(p.setLimitLen(3), -1);
  EXPECT_EQ(p.setLimitLen(13), -1);
  EXPECT_EQ(p.setLimitLen(4), 0);
  EXPECT_EQ(p.setPan(""), 0);
  EXPECT_EQ(p.setPan("622260011001"), 12);
  out.clear();
  EXPECT_EQ(p.outParam(out, 0), 18);
  EXPECT_EQ(slice(out, 3, 3), "FF 04 0C");
}

// A stripe reply in a transceiver: response code 0 and the payload.
void loadReply(ArqSimpleTransceiver& t, const Bytes& payload) {
  // The response code comes first, so LEN covers payload + 2, and the card parser sees the payload
  // from offset 0.
  Bytes data = {0x00, 0x00};
  data.insert(data.end(), payload.begin(), payload.end());
  Bytes f = {0x02, 0x81, 0x01, 0x01, 0x03, 0x01, 0, 0};
  ArqConverts::dec2Bcd(static_cast<long>(data.size()), f.data(), 6, 2);
  f.insert(f.end(), data.begin(), data.end());
  uint16_t crc = static_cast<uint16_t>(CRC16::crc16(0, f.data(), 1, static_cast<int>(f.size()) - 1));
  f.insert(f.end(), {static_cast<uint8_t>(crc & 0xFF), static_cast<uint8_t>(crc >> 8), 0x03});
  // A fatal assertion needs a void function and leaves just this helper, not the calling test. The
  // flag is raised afterwards because parsing does not do it and the accessors report no reply
  // without it.
  ASSERT_GT(t.receiveframe(f.data(), static_cast<int>(f.size())), 0);
  t.setReceiveFlag(true);
}

// The request carries the time-out in milliseconds as four BCD bytes at offset 11: 5000 is 00 00
// 50 00, 15000 is 00 01 50 00. A time-out of 0 falls back to 5000.
TEST(MagcCardTest, RequestAndResult) {
  MagcCard m;
  ArqSimpleTransceiver t;
  EXPECT_EQ(m.buildTransceiver(&t), 1);
  EXPECT_EQ(hex(t.toByteArray()), "07 00 00 00 00 00 00 00 00 00 00 00 00 50 00 00 00 00 00");
  // No package is built here, so the first request is still in the list; without clearing it,
  // offset 11 would show the old time-out.
  t.clearParameters();
  m.setTimeout(15000);
  m.buildTransceiver(&t);
  EXPECT_EQ(slice(t.toByteArray(), 11, 4), "00 01 50 00");
  m.setTimeout(0);
  EXPECT_EQ(m.getTimeout(), 5000);

  // Each track is preceded by its length byte. Track 1 is empty, track 2 has 37 characters, and
  // the closing 0 is track 3's length, which yields no value rather than an empty text.
  Bytes payload(19, 0);  // head byte, account, expiry, service code, L1 = 0
  payload.push_back(37);
  payload.insert(payload.end(), 37, '5');
  payload.push_back(0);
  loadReply(t, payload);
  EXPECT_EQ(m.analyseTransceiver(&t), 0);
  ASSERT_TRUE(m.getTrack2Data());
  EXPECT_EQ(m.getTrack2Data()->size(), 37u);
  EXPECT_FALSE(m.getTrack3Data());

  // Length bytes announcing more than the reply holds fail the read.
  for (const Bytes& shortReply : {Bytes(10, 0), [&] { Bytes b(payload.begin(), payload.end() - 5); return b; }()}) {
    // The second reply lacks its last 5 bytes: track 2 still announces 37, but 33 follow. No
    // partial track may be handed out.
    ArqSimpleTransceiver s;
    MagcCard fresh;
    loadReply(s, shortReply);
    EXPECT_EQ(fresh.analyseTransceiver(&s), -1);
    EXPECT_FALSE(fresh.getTrack2Data());
  }
  EXPECT_EQ(m.analyseTransceiver(nullptr), -2);
}

TEST(EmvReturnTest, ParsesTheTransactionResult) {
  const Bytes reply = {0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
  EmvReturn r;
  EXPECT_EQ(r.inEmvReturn(reply.data(), static_cast<int>(reply.size()), 0), 16);
  EXPECT_EQ(r.getTransRet(), 1);
  EXPECT_EQ(r.getResult(), 1);
  EXPECT_TRUE(r.isAdviceReq());
  EXPECT_FALSE(r.isPinExist());
  EXPECT_EQ(r.getDataLen(), 0);

  Bytes withPin = reply;
  // Byte 13 tells whether a PIN block is present. If so, its 8 bytes come before the two length
  // bytes, moving those from 14 to 22; the total is 16 + 8 + 3 = 27.
  withPin[13] = 1;
  withPin.insert(withPin.begin() + 14, 8, 0xAA);
  withPin.back() = 0x03;  // data length 0003
  withPin.insert(withPin.end(), {0x5A, 0x01, 0x62});
  EmvReturn p;
  EXPECT_EQ(p.inEmvReturn(withPin.data(), static_cast<int>(withPin.size()), 0), 27);
  EXPECT_TRUE(p.isPinExist());
  EXPECT_EQ(p.getPin()[7], 0xAA);
  EXPECT_EQ(p.getDataLen(), 3);

  Bytes tooLong = reply;
  tooLong[14] = 0x05;
  tooLong[15] = 0x13;  // 513 data bytes
  // The announced 513 bytes are really supplied, so the refusal comes from the size limit and not
  // from a short reply.
  tooLong.resize(tooLong.size() + 513);
  EmvReturn big;
  EXPECT_EQ(big.inEmvReturn(tooLong.data(), static_cast<int>(tooLong.size()), 0), -1);
  EXPECT_EQ(big.getResult(), -1);
  EmvReturn cut;
  EXPECT_EQ(cut.inEmvReturn(reply.data(), 10, 0), -1);
  // A return or result past 8 digits (nibbles above 9) is no number: refused, the record unchanged.
  for (const Bytes& eight : {Bytes{0xFF, 0xFF, 0xFF, 0xFF}, Bytes{0xA0, 0x00, 0x00, 0x00}}) {
    for (size_t at : {size_t{2}, size_t{6}}) {
      Bytes hostile = reply;
      std::copy(eight.begin(), eight.end(), hostile.begin() + static_cast<std::ptrdiff_t>(at));
      EmvReturn h;
      EXPECT_EQ(h.inEmvReturn(hostile.data(), static_cast<int>(hostile.size()), 0), -1) << at;
      // These are the values of a fresh record. When the second number is the bad one, the first
      // has already been read, so nothing may be stored until both have passed.
      EXPECT_EQ(h.getTransRet(), 0);
      EXPECT_EQ(h.getResult(), -1);
    }
  }
  const Bytes badStatus = {0x00, 0x01};
  EmvReturn bad;
  // A status other than 0 ends parsing without consuming a record: the call returns 0 instead of
  // the -1 for malformed data, and the failure shows in the return value of -1.
  EXPECT_EQ(bad.inEmvReturn(badStatus.data(), 2, 0), 0);
  EXPECT_EQ(bad.getTransRet(), -1);
}

}  // namespace
}  // namespace lumo::zf200
