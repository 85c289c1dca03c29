#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "platform/core/Bundle.h"
#include "readers/ovrin/CaKeyRepair.h"
#include "readers/ovrin/ReplyParser.h"
#include "tests/readers/ovrin/OvrinLineHelpers.h"
#include "tests/support/LumoTest.h"

namespace lumo::ovrin {
namespace {

using testline::Bytes;

// A page of the file's layout around a key of our own making.
Bytes makePage(std::mt19937& rng, uint8_t index, size_t modulus) {
  Bytes p = {0x31, 0x9F, 0x06, 0x05, 0xA0,  0x00, 0x00, 0x09,
             0x99, 0x9F, 0x22, 0x01, index, 0xDF, 0x05, 0x04,
             0x20, 0x30, 0x12, 0x31, 0xDF,  0x06, 0x01, 0x01,
             0xDF, 0x07, 0x01, 0x01, 0xDF,  0x02, 0x81, static_cast<uint8_t>(modulus)};
  const Bytes key = testline::randomBytes(rng, modulus);
  p.insert(p.end(), key.begin(), key.end());
  p.insert(p.end(), {0xDF, 0x04, 0x01, 0x03, 0xDF, 0x03, 0x14});
  const Bytes check = testline::randomBytes(rng, 20);
  p.insert(p.end(), check.begin(), check.end());
  return p;
}

struct OvrinCaKeyRepair : testing::LumoTest {
  std::string write(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() /
                      ("ovrin_ca_pages_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                       "_" + std::to_string(files_++) + ".txt");
    std::ofstream(path) << text;
    paths_.push_back(path);
    return path.string();
  }
  void TearDown() override {
    for (const auto& p : paths_) std::filesystem::remove(p);
    LumoTest::TearDown();
  }
  std::mt19937 rng{29};
  int files_ = 0;
  std::vector<std::filesystem::path> paths_;
};

TEST_F(OvrinCaKeyRepair, PagesAreReadFromTheDataFileAndMalformedFilesRefused) {
  const Bytes page0 = makePage(rng, 0x03, 176), page1 = makePage(rng, 0x02, 144);
  ASSERT_EQ(page0.size(), 235u);
  ASSERT_EQ(page1.size(), 203u);
  const std::string h0 = BinToHex(page0), h1 = BinToHex(page1);
  const auto good = CaKeyRepair::loadPages(write("# keys\n\n" + h0 + "\r\n  " + h1 + "\n"));
  ASSERT_TRUE(good);
  EXPECT_EQ(*good, (std::vector<Bytes>{page0, page1}));

  const struct {
    const char* name;
    std::string text;
  } bad[] = {{"one page", h0 + "\n"},
             {"three pages", h0 + "\n" + h1 + "\n" + h1 + "\n"},
             {"odd digits", h0 + "\n" + h1 + "0\n"},
             {"not hexadecimal", h0 + "\n" + h1.substr(0, h1.size() - 2) + "zz\n"},
             {"not a key page", h0 + "\n30" + h1.substr(2) + "\n"},
             {"too long", h0 + "\n" + h1 + std::string(2 * 40, '0') + "\n"}};
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(CaKeyRepair::loadPages(write(c.text), &why));
    EXPECT_FALSE(why.empty());
  }
  EXPECT_FALSE(CaKeyRepair::loadPages("/nonexistent/ovrin_pages.txt"));
}

Bytes paramReply(uint8_t value) {
  const Bytes packet = {0x00, 0x09, 0x22, 0x00, 0x00, 0x01, value};
  return testline::replyFrame(packet);
}

// The controller's part of the repair over the parser: each step builds and sends a page.
struct RepairHost : ReplyParserHost {
  OvrinRequests requests{OvrinRequests::Side::Audio};
  ReplyParser parser{ReplyParser::Variant::Audio, requests, *this};
  CaKeyRepair repair;
  std::vector<std::string> sent;
  int finished = 0;
  int step() {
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
  EXPECT_EQ(host.step(), -1);
  EXPECT_FALSE(host.parser.modes().repairRunning);
  EXPECT_TRUE(host.sent.empty());

  // Given none, the controller holds the pages of the deployment's file.
  {
    const auto dir = std::filesystem::path(write("")).replace_extension("");
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "OvrinCaKeyPages.txt") << BinToHex(page0) << "\n" << BinToHex(page1) << "\n";
    platform::Bundle::setResourcesDir(dir.string());
    RepairHost deployed;
    EXPECT_EQ(deployed.step(), 0);
    ASSERT_EQ(deployed.sent.size(), 1u);
    EXPECT_EQ(deployed.sent[0], deployed.requests.UpdateTerminalParameters(0, 0, page0, 10));
    platform::Bundle::reset();
    std::filesystem::remove_all(dir);
  }

  host.repair.setPages({page0, page1});
  ASSERT_EQ(host.step(), 0);
  EXPECT_TRUE(host.parser.modes().repairRunning);
  answer(0x01);  // the reader asks for more
  answer(0x01);  // and more: there is no page 2
  ASSERT_EQ(host.sent.size(), 2u);
  for (int page : {0, 1}) {
    SCOPED_TRACE(page);
    const std::string& hex = host.sent[static_cast<size_t>(page)];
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
    host.parser.modes().repairRunning = false;
    host.parser.modes().repairPage = 0;
    const int finished = host.finished;
    ASSERT_EQ(host.step(), 0);
    Bytes packet = {0x00, 0x09, 0x22, 0x00, 0x00, static_cast<uint8_t>(c.data.size())};
    packet.insert(packet.end(), c.data.begin(), c.data.end());
    const Bytes frame = testline::replyFrame(packet);
    EXPECT_EQ(host.parser.ParseResult(frame.data(), frame.size(), rec), -200);
    EXPECT_EQ(host.finished, finished + (c.finishes ? 1 : 0));
    EXPECT_EQ(host.parser.modes().repairRunning, !c.finishes);
  }
}

}  // namespace
}  // namespace lumo::ovrin
