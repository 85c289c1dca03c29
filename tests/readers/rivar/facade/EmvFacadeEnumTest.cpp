// The facades' numbering of the global reader enum: every global value from -5 to 260 either has
// the value of the facade's table or is unmapped (-1, logged), never a silent 0.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/core/Log.h"
#include "readers/rivar/facade/EmvFacadeEnum.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

using rivar::kFacadeEnumUnmapped;

struct Span {
  int first;
  int last;
  int to;
};

std::map<int, int> expand(const std::vector<Span>& spans) {
  std::map<int, int> out;
  for (const Span& s : spans)
    for (int g = s.first; g <= s.last; ++g) out[g] = s.to + (g - s.first);
  return out;
}

std::vector<std::string>& mappingLines() {
  static std::vector<std::string> lines;
  return lines;
}

class FacadeEnum : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    mappingLines().clear();
    platform::Log::setLevel(platform::LogLevel::Debug);
    platform::Log::setSink([](platform::LogLevel, std::string_view, std::string_view message) {
      mappingLines().emplace_back(message);
    });
  }
  void TearDown() override {
    platform::Log::resetForTest();
    LumoTest::TearDown();
  }
  // Every value in [-5, 260]: the table's value, or -1 with one log line naming `code` (and the
  // value, where the facade's line names it).
  static void expectTable(int (*convert)(int), const std::map<int, int>& table, const std::string& code,
                          bool namesValue) {
    for (int g = -5; g <= 260; ++g) {
      mappingLines().clear();
      const auto it = table.find(g);
      const int want = it == table.end() ? kFacadeEnumUnmapped : it->second;
      EXPECT_EQ(convert(g), want) << "global " << g;
      if (it == table.end())
        EXPECT_EQ(mappingLines(), std::vector<std::string>{"ERROR - API Enum Mapping Error " + code +
                                                           (namesValue ? " (" + std::to_string(g) + ")" : "")});
      else
        EXPECT_TRUE(mappingLines().empty()) << "global " << g;
    }
  }
};

TEST_F(FacadeEnum, ZedAveriTable) {
  const auto table = expand({
      {0, 2, 0}, {31, 32, 0}, {33, 34, 0}, {35, 45, 0},
      // error types, with the two merges (54 and 69, 53 and 63)
      {46, 51, 0}, {58, 58, 6}, {55, 55, 7}, {57, 57, 8}, {60, 60, 9}, {54, 54, 10}, {69, 69, 10},
      {53, 53, 11}, {63, 63, 11}, {56, 56, 12}, {70, 70, 13}, {68, 68, 14}, {71, 71, 15}, {59, 59, 16},
      // transaction results: 78 and 79 have no value
      {72, 77, 0}, {82, 84, 6}, {81, 81, 9}, {85, 87, 10}, {80, 80, 13}, {88, 88, 14},
      {89, 95, 0}, {96, 97, 0}, {98, 133, 0}, {186, 189, 0},
      {196, 196, 0}, {200, 200, 1}, {202, 202, 2}, {197, 197, 3},
  });
  expectTable(rivar::convertGlobalEnumToZedAveriEnum, table, "C05", true);
  // The values a listener could take for real ones if they arrived as 0.
  for (int g : {3, 52, 61, 78, 79, 134, 184, 185, 190, 198})
    EXPECT_EQ(rivar::convertGlobalEnumToZedAveriEnum(g), -1) << g;
}

TEST_F(FacadeEnum, DiviRodTable) {
  const auto table = expand({
      {0, 3, 0}, {31, 32, 0}, {33, 34, 0}, {35, 42, 0},
      // error types: no 17
      {46, 51, 0}, {58, 58, 6}, {56, 56, 7}, {55, 55, 8}, {57, 57, 9}, {53, 53, 10}, {61, 61, 11},
      {62, 62, 12}, {64, 64, 13}, {65, 65, 14}, {54, 54, 15}, {66, 66, 16}, {63, 63, 18}, {67, 67, 19},
      {59, 59, 20},
      {72, 80, 0}, {88, 88, 9}, {89, 95, 0}, {96, 97, 0},
      // display texts: 98 and 105 have no value
      {99, 104, 0}, {106, 126, 6},
      {134, 172, 0}, {173, 180, 0}, {181, 183, 0}, {186, 190, 0}, {191, 195, 0},
      {196, 196, 0}, {200, 200, 1}, {197, 197, 3}, {206, 207, 0},
  });
  expectTable(rivar::convertGlobalEnumToDiviRodEnum, table, "05", false);
  // Transactions 81-87, cards 43-45 and printer results 184-185 are no longer approved, no card
  // or printed.
  for (int g : {43, 44, 45, 81, 82, 83, 84, 85, 86, 87, 184, 185})
    EXPECT_EQ(rivar::convertGlobalEnumToDiviRodEnum(g), -1) << g;
}

}  // namespace
}  // namespace lumo::testing
