/*
 * Checks the contents of two key pages and the exchange that hands them to a reader one at a time.
 * The expected pages are rebuilt field by field from the key constants, then compared with what
 * CaKeyRepair holds. For the exchange, RepairHost joins the parser, the request builder and the
 * repair, and keeps each built command in a list instead of putting it on a line. A reply of 01
 * leads from ParseResult through nextRepairPage back into step, while 02 ends in finishICUpdate.
 * The running flag and page number live in the parser's modes, which both sides use, so a test
 * must reset them before it starts another repair midway.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/crypto/Crypto.h"
#include "readers/ovrin/CaKeyRepair.h"
#include "readers/ovrin/ReplyParser.h"
#include "tests/readers/ovrin/OvrinLineHelpers.h"
#include "tests/support/LumoTest.h"

namespace lumo::ovrin {
namespace {

using testline::Bytes;

// A page of the same layout around a key of our own making (other pages given to a controller).
Bytes makePage(std::mt19937& rng, uint8_t index, size_t modulus) {
  // These 32 bytes, the modulus, 7 bytes of exponent and check header and the 20-byte check make a
  // page: 32 + 176 + 7 + 20 = 235, or 203 for a modulus of 144. The modulus length has one byte
  // after 81, so a size above 255 would be cut.
  Bytes p = {0x31, 0x9F, 0x06, 0x05, 0xA0,  0x00, 0x00, 0x09,
             0x99, 0x9F, 0x22, 0x01, index, 0xDF, 0x05, 0x04,
             0x20, 0x30, 0x12, 0x31, 0xDF,  0x06, 0x01, 0x01,
             0xDF, 0x07, 0x01, 0x01, 0xDF,  0x02, 0x81, static_cast<uint8_t>(modulus)};
  const Bytes key = testline::randomBytes(rng, modulus);
  p.insert(p.end(), key.begin(), key.end());
  p.insert(p.end(), {0xDF, 0x04, 0x01, 0x03, 0xDF, 0x03, 0x14});
  // Random bytes, not a digest of the key: such a page serves to follow bytes through the
  // exchange, but would not pass the SHA-1 comparison made for the published pages.
  const Bytes check = testline::randomBytes(rng, 20);
  p.insert(p.end(), check.begin(), check.end());
  return p;
}

struct OvrinCaKeyRepair : testing::LumoTest {
  // The fixed seed gives the same made-up keys on each run, so a failure can be repeated.
  std::mt19937 rng{29};
};

Bytes hex(std::string_view text) {
  return HexToBin(text).value();
}

// The scheme's published keys of indices 03 and 02 (RID A000000333, exponent 3), as the ZF200
// reader's key list carries them.
constexpr std::string_view kRid = "a000000333";
constexpr std::string_view kModulus03 =
    "dabbd3c19ad65b8f4e5822c3e481923b055e8700b9f5cab70b2a8b89d5380f0de1305bb81b0ab1b0797a80d9b5aedc10"
    "f761445f6a4c576b1f71292a96b4f178fba3689232973c3074770979fdaa5dc12017f1347aaab9a04a2429e8ee6066e1"
    "42715c21e915da68bdc07c431d9abb2718d127d1434daa1eab7a04d49731d8d27edee8088c1e62c9caac2e0d40906cb2"
    "0b165d15adbce4fb721bd98436f65f9ff3acdc0dbec058dcfb35794d832599d7";
constexpr std::string_view kModulus02 =
    "e56523d23315bf4e321c8822b7cb41dd606bf685b17d708f6433c8cbf4688992f334761740bf4271d58a21ed31371460"
    "184cba08a5910b4684da05af069b514eca937c0652cfbc8c34936cbc058df36f1eb7320e08fbc92f5535fdf8d80c4317"
    "9a7e9c5537253e3d30a31ee825692a1032bf9749dd97ca428ad583034306d27d0b919afc3468893a11c21433c39a4e4b";

TEST_F(OvrinCaKeyRepair, PagesAreTheSchemesPublishedKeysOfIndexThreeThenTwo) {
  const struct {
    uint8_t index;
    std::string_view modulus;
    std::string_view expiry;  // BCD yyyymmdd
    std::string_view check;   // the key list's check value
    size_t modulusLength, pageLength;
  } pages[] = {
      {0x03, kModulus03, "20241231", "3939266d1fe80b9fce4aa99fdcd8c55a0cf0a8d3", 176, 235},
      {0x02, kModulus02, "20211231", "2241916c1623d9018481316cbf3d6926c3ce2df9", 144, 203},
  };
  const auto published = CaKeyRepair::publishedPages();
  // Must stop the test on failure, since the loop indexes published[0] and published[1].
  ASSERT_EQ(published.size(), 2u);
  for (size_t n = 0; n < 2; ++n) {
    const auto& c = pages[n];
    SCOPED_TRACE(n);
    const Bytes rid = hex(kRid), modulus = hex(c.modulus);
    ASSERT_EQ(modulus.size(), c.modulusLength);
    // The check value is SHA-1 over RID, index, modulus and exponent, in that order and without
    // tags or lengths: 5 + 1 + 176 + 1 = 183 bytes for index 03.
    Bytes signed_ = rid;
    signed_.push_back(c.index);
    signed_.insert(signed_.end(), modulus.begin(), modulus.end());
    signed_.push_back(0x03);
    const Bytes check = platform::crypto::sha1(signed_);
    // Ties the typed-in modulus to the key list: one wrong digit in it fails here, before any page
    // is compared.
    EXPECT_EQ(check, hex(c.check));

    Bytes expected = {0x31, 0x9F, 0x06, 0x05};
    expected.insert(expected.end(), rid.begin(), rid.end());
    expected.insert(expected.end(), {0x9F, 0x22, 0x01, c.index, 0xDF, 0x05, 0x04});
    const Bytes expiry = hex(c.expiry);
    expected.insert(expected.end(), expiry.begin(), expiry.end());
    expected.insert(expected.end(), {0xDF, 0x06, 0x01, 0x01, 0xDF, 0x07, 0x01, 0x01, 0xDF, 0x02, 0x81,
                                     static_cast<uint8_t>(c.modulusLength)});
    expected.insert(expected.end(), modulus.begin(), modulus.end());
    expected.insert(expected.end(), {0xDF, 0x04, 0x01, 0x03, 0xDF, 0x03, 0x14});
    expected.insert(expected.end(), check.begin(), check.end());
    ASSERT_EQ(expected.size(), c.pageLength);
    EXPECT_EQ(published[n], expected);
    // The stored text is compared as well as the bytes, so its letter case has to match what
    // BinToHex writes.
    EXPECT_EQ(CaKeyRepair::kPageHex[n], BinToHex(expected));
  }
}

Bytes paramReply(uint8_t value) {
  // Class 09, sub-command 22, status 00, length 00 01, then the single value byte.
  const Bytes packet = {0x00, 0x09, 0x22, 0x00, 0x00, 0x01, value};
  return testline::replyFrame(packet);
}

// The controller's part of the repair over the parser: each step builds and sends a page.
struct RepairHost : ReplyParserHost {
  OvrinRequests requests{OvrinRequests::Side::Audio};
  // Holds a reference to requests, so it has to be declared after it: members are built in order
  // of declaration.
  ReplyParser parser{ReplyParser::Variant::Audio, requests, *this};
  CaKeyRepair repair;
  std::vector<std::string> sent;
  int finished = 0;
  int step() {
    // The repair changes the parser's flag and page through these arguments, which is how a first
    // step outside any reply turns repairRunning on.
    return repair.step(
        parser.modes().repairRunning, parser.modes().repairPage, [&](int page, const Bytes& data) {
          const auto hex = requests.UpdateTerminalParameters(0, page, data, CaKeyRepair::kPageTimeout);
          if (!hex) return -1;
          sent.push_back(*hex);
          return 0;
        });
  }
  void nextRepairPage() override { step(); }
  void finishICUpdate() override { ++finished; }
};

TEST_F(OvrinCaKeyRepair, SendsPageZeroThenPageOneAndNothingAboveOne) {
  const Bytes page0 = makePage(rng, 0x03, 176), page1 = makePage(rng, 0x02, 144);
  RepairHost host;
  ParsedReply rec;
  auto answer = [&](uint8_t value) {
    const Bytes f = paramReply(value);
    return host.parser.ParseResult(f.data(), f.size(), rec);
  };

  // Without pages nothing starts, and an ordinary 09 22 reply stays ordinary.
  host.repair.setPages({});
  // An explicitly empty set is refused with -1 and leaves the flag off, unlike a repair whose
  // pages were never set, which falls back on the published ones.
  EXPECT_EQ(host.step(), -1);
  EXPECT_FALSE(host.parser.modes().repairRunning);
  EXPECT_TRUE(host.sent.empty());

  // Given none, the controller holds the published pages and sends page 0 first.
  {
    // Needs a host of its own, because setPages({}) has already emptied the first one.
    RepairHost published;
    EXPECT_EQ(published.step(), 0);
    ASSERT_EQ(published.sent.size(), 1u);
    EXPECT_EQ(published.sent[0],
              published.requests.UpdateTerminalParameters(0, 0, CaKeyRepair::publishedPages()[0], 10));
  }

  host.repair.setPages({page0, page1});
  ASSERT_EQ(host.step(), 0);
  EXPECT_TRUE(host.parser.modes().repairRunning);
  answer(0x01);  // the reader asks for more
  answer(0x01);  // and more: there is no page 2
  // One command from the direct step and one from the first answer; the second answer adds none,
  // and repairPage stays at 2.
  ASSERT_EQ(host.sent.size(), 2u);
  for (int page : {0, 1}) {
    SCOPED_TRACE(page);
    const std::string& hex = host.sent[static_cast<size_t>(page)];
    // Builds the command again on the same requests object, so equality also requires that
    // building leaves nothing like a running counter in the bytes.
    const auto expected = host.requests.UpdateTerminalParameters(0, page, page ? page1 : page0, 10);
    ASSERT_TRUE(expected);
    EXPECT_EQ(hex, *expected);
    EXPECT_NE(hex.find("0922"), std::string::npos);
    EXPECT_NE(hex.find(BinToHex(page ? page1 : page0)), std::string::npos);
  }
  EXPECT_EQ(host.parser.modes().repairPage, 2);
  EXPECT_EQ(host.finished, 0);

  answer(0x02);  // the reader reports the repair finished
  EXPECT_EQ(host.finished, 1);
  EXPECT_FALSE(host.parser.modes().repairRunning);
  // Finishing puts the page back to 0, so a later repair begins with the first page again.
  EXPECT_EQ(host.parser.modes().repairPage, 0);
  EXPECT_EQ(host.sent.size(), 2u);

  // Longer answers finish it when their text reads as the number 2 from its leading digits on.
  const struct {
    const char* name;
    Bytes data;
    bool finishes;
  } longer[] = {
      {"0002", {0x00, 0x02}, true},
      {"02ab", {0x02, 0xAB}, true},
      {"0020", {0x00, 0x20}, false},
      {"a2", {0xA2}, false},
  };
  for (const auto& c : longer) {
    SCOPED_TRACE(c.name);
    // A row that does not finish leaves the repair running, so both values are reset to let each
    // row start from page 0.
    host.parser.modes().repairRunning = false;
    host.parser.modes().repairPage = 0;
    const int finished = host.finished;
    ASSERT_EQ(host.step(), 0);
    Bytes packet = {0x00, 0x09, 0x22, 0x00, 0x00, static_cast<uint8_t>(c.data.size())};
    packet.insert(packet.end(), c.data.begin(), c.data.end());
    const Bytes frame = testline::replyFrame(packet);
    // The result is -200 whether or not the repair finishes, so only the counter and the flag tell
    // the two apart.
    EXPECT_EQ(host.parser.ParseResult(frame.data(), frame.size(), rec), -200);
    EXPECT_EQ(host.finished, finished + (c.finishes ? 1 : 0));
    EXPECT_EQ(host.parser.modes().repairRunning, !c.finishes);
  }
}

}  // namespace
}  // namespace lumo::ovrin
