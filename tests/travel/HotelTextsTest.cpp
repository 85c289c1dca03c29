// What the hotel screens compute and write: the booking total in fen with the label showing it,
// nights, the text page (markup shown as written), the telephone address, order dates, names
// holding the list separator, and the placeholder picture of a picture address.
#include <gtest/gtest.h>

#include "shell/home/ImageScrollView.h"
#include "support/LumoTest.h"
#include "travel/hotel/HotelTexts.h"

namespace lumo {
namespace {

using namespace lumo::HotelTexts;

class HotelTextsTest : public testing::LumoTest {};

TEST_F(HotelTextsTest, StarLabels) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""}, {"3", "三星级"}, {"4", "四星级"}, {"5", "五星级"}, {"2", "三星以下"}, {"0", "三星以下"}, {"x", "三星以下"}};
  for (const auto& [code, label] : cases) EXPECT_EQ(starMsg(code), label) << code;
}

TEST_F(HotelTextsTest, TheTotalIsPriceTimesRoomsTimesNightsInWholeFen) {
  // Two rooms, three nights at 100: 600.00 sent and shown.
  EXPECT_EQ(roomTotalFen("100", 2, dayCount("2026-12-14", "2026-12-17")), 60000);
  EXPECT_EQ(yuanOfFen(*roomTotalFen("100.00", 2, 3)), "600.00");
  EXPECT_EQ(priceLabel(60000, 2), "总价：600.00元 共2间");
  // Prices with fen stay exact (no binary fractions).
  EXPECT_EQ(roomTotalFen("0.1", 3, 1), 30);
  EXPECT_EQ(roomTotalFen("99.99", 3, 7), 209979);
  EXPECT_EQ(roomTotalFen("128.5", 1, 1), 12850);
  EXPECT_EQ(roomTotalFen("100.000", 1, 1), 10000);
  for (const char* bad : {"", "abc", "1.2.3", "-5", "12,00", "1.005", ".5", "1e3"})
    EXPECT_EQ(roomTotalFen(bad, 1, 1), std::nullopt) << bad;
  // A large booking is still exact to the fen.
  EXPECT_EQ(roomTotalFen("9999999", 9, 30), 269999973000);
  EXPECT_EQ(yuanOfFen(269999973000), "2699999730.00");
  EXPECT_EQ(yuanOfFen(5), "0.05");
}

TEST_F(HotelTextsTest, NightsBetweenTwoDates) {
  EXPECT_EQ(dayCount("2026-12-14", "2026-12-17"), 3);
  EXPECT_EQ(dayCount("2026-12-31", "2027-01-01"), 1);
  EXPECT_EQ(dayCount("2026-12-14", "2026-12-14"), 0);
  EXPECT_EQ(dayCount("2026-12-17", "2026-12-14"), 0);
  EXPECT_EQ(dayCount("", "2026-12-14"), 0);
}

TEST_F(HotelTextsTest, TheTextPageShowsMarkupAsWrittenWithLineBreaks) {
  EXPECT_EQ(textBody("人民广场旁的<b>经济之选</b>\n步行 & \"到\" '达'"),
            "人民广场旁的&lt;b&gt;经济之选&lt;/b&gt;<br>步行 &amp; &quot;到&quot; &#39;达&#39;");
  EXPECT_EQ(textBody("<script>alert(1)</script>"), "&lt;script&gt;alert(1)&lt;/script&gt;");
  EXPECT_EQ(textPage("a<br>b"), "<html><body><font size=\"8\" face=\"Verdana\">a<br>b</font></body></html>");
}

TEST_F(HotelTextsTest, OnlyATelephoneNumberBecomesATelephoneAddress) {
  EXPECT_EQ(telephoneUrl("021-60370542"), "telprompt:021-60370542");
  EXPECT_EQ(telephoneUrl("+86 21 6037 0542"), "telprompt:+86 21 6037 0542");
  for (const char* bad : {"", " ", "--", "021;rm", "http://x", "021-6037#1", "10086\n", "１２３"})
    EXPECT_EQ(telephoneUrl(bad), std::nullopt) << bad;
}

TEST_F(HotelTextsTest, OrderDatesAreWrittenOutAndOddOnesLeftAsSent) {
  EXPECT_EQ(orderDateText("20261213", "093015"), "2026-12-13 09:30:15");
  EXPECT_EQ(orderDateText("2026121", "0930"), "2026121 0930");
  EXPECT_EQ(orderDateText("", ""), " ");
}

TEST_F(HotelTextsTest, NamesHoldingTheSeparatorAreRefused) {
  EXPECT_EQ(guestNameProblem("张三"), std::nullopt);
  EXPECT_EQ(guestNameProblem(" 张 三 "), std::nullopt);
  EXPECT_EQ(guestNameProblem("张|三"), "房客姓名不能包含“|”");
  EXPECT_EQ(contactNameProblem("王五|"), "联系人姓名不能包含“|”");
}

TEST_F(HotelTextsTest, ThePlaceholderIsAPackagePictureOfAPlainName) {
  auto named = ImageScrollView::placeholderFor("http://127.0.0.1:8080/hotel/pic/h2.png?x=1");
  ASSERT_TRUE(named);
  EXPECT_EQ(named->name(), "h2.png");
  for (const char* bad : {"http://127.0.0.1/hotel/..", "http://127.0.0.1/h..png", "http://127.0.0.1/",
                          "http://127.0.0.1/a%2F..%2Fb.png", "", "http://127.0.0.1/a b.png"})
    EXPECT_EQ(ImageScrollView::placeholderFor(bad), nullptr) << bad;
}

}  // namespace
}  // namespace lumo
