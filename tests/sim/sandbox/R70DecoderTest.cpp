// The sandbox reads the R70's card data: blocks made by the R70 library's own card-data functions
// (as its engine makes them) decode against the reader file by terminal and PSAM number; the MAC
// binds them to their order and serial; another R70's data is not this reader's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "readers/r70/CardData.h"
#include "sim/readers/integrated/EmvCardBlock.h"
#include "sim/readers/r70/SimR70Reader.h"
#include "sim/sandbox/cards/CardDecoders.h"
#include "sim/sandbox/cards/SessionKeyBlocks.h"

namespace lumo::sandbox {
namespace {

// The blocks are encrypted under this key and the reader file lists it as mainKey; the two must
// agree for the decoder to open them.
constexpr const char* kTmk = "0123456789ABCDEFFEDCBA9876543210";
constexpr const char* kTerminal = "12345678";
constexpr const char* kPsam = "8800000000000042";
constexpr const char* kOrder = "20261213000000000001";
constexpr const char* kSerial = "000123";

// Only the terminal id can vary; the PSAM number and key stay the same. A file made for 87654321
// therefore shows that a block from terminal 12345678 is not matched on its PSAM number alone.
sim::ReaderFile r70File(const std::string& terminal = kTerminal) {
  const std::string json =
      R"({"version":1,"cards":[{"id":"good","pan":"6222600110012345678","expiry":"3012","name":"A/B",)"
      R"("serviceCode":"101","pin":"123456","outcome":"approve","cardKey":"00112233445566778899AABBCCDDEEFF"}],"readers":[{"name":"r70","family":"r70",)"
      R"("typeCode":25,"psam":")" +
      std::string(kPsam) + R"(","terminalId":")" + terminal + R"(","mainKey":")" + kTmk + R"("}]})";
  std::string why;
  auto f = sim::ReaderFile::parse(json, &why);
  EXPECT_TRUE(f) << why;
  return *f;
}

// toupper is undefined for negative values other than EOF, hence the unsigned char parameter.
std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The steps depend on each other: the track step gives pan and expiry, the PIN step needs pan, and
// the MAC comes last because it takes in the encrypted track and PIN with their randoms, the
// terminal, the PSAM number and the order. Order and serial are not stored in the parts, so the
// decoder is handed the serial, and the order is checked afterwards through boundTo.
std::string swipeCardData(const std::string& pin) {
  const r70::Bytes key = r70::packHex(kTmk);
  r70::SwipeBlockParts p;
  std::string pan, expiry;
  p.trackRandom = r70::GenUnpredictableNumber();
  // After the = come the expiry, 3012, and the service code, 101; the chip card data below has 201
  // there instead.
  r70::GetEncryptMagsData("6222600110012345678=30121010000000", "", p.trackRandom, kSerial, key, pan, expiry,
                          p.encTrack);
  p.terminalId = kTerminal;
  p.psamId = kPsam;
  p.cardNo = pan;
  p.expiry = expiry;
  p.pinRandom = r70::GenUnpredictableNumber();
  r70::GetEncryptPinData(pin, p.pinRandom, kSerial, key, pan, p.encPin);
  p.macRandom = r70::GenUnpredictableNumber();
  r70::GetEncryptMacData(p.encTrack, p.trackRandom, p.encPin, p.pinRandom, kTerminal, kPsam, kOrder, p.macRandom,
                         kSerial, key, p.mac);
  return upper("FB00" + r70::buildSwipeBlock(p));
}

// Follows the same order as the swipe, with field 55 encrypted along with the track data. The card
// number, which the swipe parts hold as pan, is here encrypted with a random of its own.
std::string chipCardData(const std::string& pin) {
  const r70::Bytes key = r70::packHex(kTmk);
  r70::ChipBlockParts p;
  std::string pan, expiry;
  p.iccRandom = r70::GenUnpredictableNumber();
  // Takes the card from the same reader file, so the chip data belongs to the card number used in
  // the next step.
  const std::string field55 =
      sim::emvcard::hex(sim::SimR70Reader::fieldFiftyFive(*r70File().card("good"), 1234, kSerial, 1, kPsam));
  r70::GetEncryptICCData("6222600110012345678=30122010000000", field55, p.iccRandom, kSerial, key, pan,
                         expiry, p.encIcc);
  p.cardNoRandom = r70::GenUnpredictableNumber();
  r70::GetEncryptCardNo(pan, p.cardNoRandom, kSerial, key, p.encCardNo);
  p.pinRandom = r70::GenUnpredictableNumber();
  r70::GetEncryptPinData(pin, p.pinRandom, kSerial, key, pan, p.encPin);
  p.terminalId = kTerminal;
  p.psamId = kPsam;
  p.seqNoHex = "01";
  p.expiry = expiry;
  p.macRandom = r70::GenUnpredictableNumber();
  r70::GetEncryptICCMacData(p.encIcc, p.iccRandom, p.encPin, p.pinRandom, kTerminal, kPsam, kOrder, p.macRandom,
                            kSerial, key, p.mac);
  return upper("FA00" + r70::buildChipBlock(p));
}

TEST(R70Decoder, SwipeAndChipBlocksDecodeAndAreBoundToTheirOrder) {
  const auto decoders = standardCardDecoders();
  const auto file = r70File();
  for (const std::string& data : {swipeCardData("123456"), chipCardData("123456")}) {
    SCOPED_TRACE(data.substr(0, 4));
    CardDecode d = decoders.decode(data, file, kSerial);
    ASSERT_EQ(d.result, CardDecode::Result::Decoded) << d.reason;
    EXPECT_EQ(d.card.family, "r70");
    EXPECT_EQ(d.card.pan, "6222600110012345678");
    EXPECT_EQ(d.card.expiry, "3012");
    EXPECT_EQ(d.card.pin, std::optional<std::string>("123456"));
    // The next lines call boundTo, so an empty one has to stop the test here.
    ASSERT_TRUE(d.card.boundTo);
    EXPECT_TRUE(d.card.boundTo(kOrder, kSerial));
    // Only the order's last digit differs and the serial is unchanged, so the refusal is due to
    // the order.
    EXPECT_FALSE(d.card.boundTo("20261213000000000002", kSerial));
    // Keys of another serial do not open it.
    EXPECT_NE(decoders.decode(data, file, "000124").result, CardDecode::Result::Decoded);
  }
  // A PIN typed wrong on the reader is carried as typed: the server compares it.
  CardDecode wrong = decoders.decode(swipeCardData("654321"), file, kSerial);
  ASSERT_EQ(wrong.result, CardDecode::Result::Decoded);
  // The card's PIN on file is 123456, so getting 654321 back shows it was read from the block.
  EXPECT_EQ(wrong.card.pin, std::optional<std::string>("654321"));
  // Data of an R70 that is not on file is nobody's.
  EXPECT_EQ(decoders.decode(swipeCardData("123456"), r70File("87654321"), kSerial).result,
            CardDecode::Result::NotMine);
}

}  // namespace
}  // namespace lumo::sandbox
