/*
 * Builds small PDFs in memory and checks the text read back page by page, then checks that broken
 * input yields no result at all.
 */
#include <gtest/gtest.h>

#include "platform/pdf/PdfText.h"
#include "support/MiniPdf.h"

namespace lumo::testing {
namespace {

using platform::pdf::PdfText;

// Splits on newlines, trims trailing spaces, carriage returns and form feeds, and drops lines left
// empty, so a page holding only "\f" gives an empty list and layout padding does not matter.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\f')) line.pop_back();
    if (!line.empty()) out.push_back(line);
    from = end + 1;
  }
  return out;
}

TEST(PdfTextTest, ReadsEachPagesLinesAndRefusesWhatIsNoDocument) {
  auto doc = miniPdf({{"Terms of use", "1. Keep (your) password \\ safe."}, {}, {"Page three"}});
  auto pages = PdfText::pages(doc);
  ASSERT_TRUE(pages);
  ASSERT_EQ(pages->size(), 3u);
  EXPECT_EQ(lines((*pages)[0]), (std::vector<std::string>{"Terms of use", "1. Keep (your) password \\ safe."}));
  EXPECT_EQ(lines((*pages)[1]), std::vector<std::string>{});
  EXPECT_EQ(lines((*pages)[2]), std::vector<std::string>{"Page three"});

  // Empty input, a bare header, an unclosed object, bytes with no header, and a real document cut
  // after 20 bytes.
  for (const std::string& bad : {std::string(), std::string("%PDF-1.4\n"), std::string("%PDF-1.4\n1 0 obj\n<<"),
                                 std::string(4096, '\xff'), doc.substr(0, 20)}) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(PdfText::pages(bad));
  }
}

}  // namespace
}  // namespace lumo::testing
