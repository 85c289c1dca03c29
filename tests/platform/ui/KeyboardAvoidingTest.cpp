/*
 * Checks that scroll and table views make room for the on-screen keyboard while a field inside
 * them is edited. Typing through the driver brings the keyboard up; the tests then compare the
 * bottom inset with the height the keyboard covers, and the field's worked-out position with the
 * keyboard's top edge. Ending the edit must bring the inset back to zero and leave the offset
 * within the content.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace lumo::platform {
namespace {

using testsupport::UiTest;

// The field's bottom edge on the screen, found by hand for the simple trees below: the root
// view's origin, the scroll view's frame, less its offset.
double fieldBottomOnScreen(const View& root, const ScrollView& s, Rect fieldInContent) {
  // A field ending at 730 in the content, in a scroll view at the root's top with an offset of
  // 400, ends 330 below the root's origin.
  return root.frame().y() + s.frame().y() + fieldInContent.maxY() - s.contentOffset().y;
}

class KeyboardAvoidingTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    window = UiDriver::showRoot(screen, false);
  }
  std::shared_ptr<TextField> addField(View& parent, Rect r, const std::string& name) {
    auto f = std::make_shared<TextField>(r);
    // The outlet name is what driver.type looks the field up by.
    f->setOutletName(name);
    parent.addSubview(f);
    return f;
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<Window> window;
};

TEST_F(KeyboardAvoidingTest, ScrollViewInsetsForTheKeyboardShowsTheFieldAboveItAndPutsTheInsetBack) {
  View& root = screen->view();
  auto scroll = std::make_shared<KeyboardAvoidingScrollView>(Rect(0, 0, 320, root.frame().height()));
  scroll->setOutletName("scroll");
  scroll->setContentSize({320, 900});
  root.addSubview(scroll);
  const Rect low(10, 700, 200, 30), high(10, 20, 200, 30);
  addField(*scroll, high, "high");
  addField(*scroll, low, "low");
  const double keyboardTop = Keyboard::frame().y();
  // This is the overlap with the root view, not the keyboard's full height: a root ending at 500
  // and a keyboard starting at 300 give 200.
  const double covered = root.frame().y() + root.frame().height() - keyboardTop;
  ASSERT_GT(covered, 0);

  ASSERT_TRUE(driver.type("low", "1"));
  EXPECT_EQ(scroll->contentInset().bottom, covered);
  EXPECT_EQ(scroll->scrollIndicatorInsets().bottom, covered);
  EXPECT_LE(fieldBottomOnScreen(root, *scroll, low), keyboardTop);
  // Together with the check above, this allows a gap of at most one point: the view scrolls just
  // far enough.
  EXPECT_GE(fieldBottomOnScreen(root, *scroll, low), keyboardTop - 1);

  // Moving to another field keeps the keyboard: that field is scrolled to, the inset stays.
  ASSERT_TRUE(driver.type("high", "2"));
  EXPECT_EQ(scroll->contentInset().bottom, covered);
  // Taking off the height turns the bottom edge into the top edge, so the field may not be cut off
  // above.
  EXPECT_GE(fieldBottomOnScreen(root, *scroll, high) - high.height(), root.frame().y());

  // The terminal's scroll reaches the end of the content while the keyboard is up.
  ASSERT_TRUE(driver.drag("scroll", 0, 2000, true));
  // The drag asks for more than there is and stops at the end, which the inset moves down. With
  // 150 covered and a view 400 high, that is 900 + 150 - 400 = 650.
  EXPECT_EQ(scroll->contentOffset().y, 900 + covered - scroll->frame().height());

  ASSERT_TRUE(driver.endEditing());
  EXPECT_FALSE(Keyboard::isVisible());
  EXPECT_EQ(scroll->contentInset().bottom, 0);
  EXPECT_EQ(scroll->scrollIndicatorInsets().bottom, 0);
  // Without the inset the furthest offset is smaller, so the one reached by the drag has to be
  // pulled back.
  EXPECT_EQ(scroll->contentOffset().y, scroll->maxOffset().y);
}

// Builds a fresh cell for each request and puts the row number in its field's outlet name, so a
// test can pick out one row.
class FieldRows : public TableViewDataSource {
 public:
  int tableView_numberOfRowsInSection(TableView&, int) override { return 10; }
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "field");
    auto f = std::make_shared<TextField>(Rect(10, 10, 200, 30));
    f->setOutletName("row" + std::to_string(ip.row));
    cell->contentView().addSubview(f);
    return cell;
  }
};

TEST_F(KeyboardAvoidingTest, TableViewKeepsTheEditedRowAboveTheKeyboard) {
  View& root = screen->view();
  auto table = std::make_shared<KeyboardAvoidingTableView>(Rect(0, 0, 320, root.frame().height()));
  FieldRows rows;
  table->setRowHeight(50);
  table->setDataSource(&rows);
  root.addSubview(table);
  table->reloadData();
  const double keyboardTop = Keyboard::frame().y();
  const double covered = root.frame().y() + root.frame().height() - keyboardTop;

  auto* field = root.findOutlet("row9");
  ASSERT_NE(field, nullptr);
  ASSERT_TRUE(driver.type(*field, "1"));
  EXPECT_EQ(table->contentInset().bottom, covered);
  // Row 9 starts at 450 in the content, so its field spans 460 to 490.
  EXPECT_LE(fieldBottomOnScreen(root, *table, Rect(10, 9 * 50 + 10, 200, 30)), keyboardTop);

  ASSERT_TRUE(driver.endEditing());
  EXPECT_EQ(table->contentInset().bottom, 0);
  EXPECT_EQ(table->contentOffset().y, table->maxOffset().y);
}

}  // namespace
}  // namespace lumo::platform
