/*
 * Drives a TableView through user-like actions and direct calls, then compares what it shows and
 * reports with the data behind it. Rows serves as both data source and delegate: the table pulls
 * counts, cells and titles from it and reports selections and deletions back, which Rows records
 * or applies to its own data. The fixture connects one Rows object to one table before showing it,
 * and the tests share that state through `rows` and `table`. Data has to change before the table
 * is told of an insertion or deletion, since the table compares its resulting count with the data
 * source.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace lumo::platform {
namespace {

using testsupport::UiTest;

// A table of sections of numbered rows that records which cells it was asked for.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::vector<std::string>> sections{{}};
  std::vector<IndexPath> asked, selected;
  // Row handed back from willSelect in place of the asked one; it has no effect while `refuse` is
  // set, which is checked first.
  std::optional<IndexPath> redirect;
  bool refuse = false;
  std::string deleteTitle;
  int made = 0;

  int numberOfSectionsInTableView(TableView&) override { return static_cast<int>(sections.size()); }
  int tableView_numberOfRowsInSection(TableView&, int s) override {
    return static_cast<int>(sections[static_cast<size_t>(s)].size());
  }
  // Creates a cell only when the reuse queue has none to give, so `made` counts cells constructed
  // and not rows shown. The text is set on both paths because a reused cell still carries the text
  // of its former row.
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    asked.push_back(ip);
    auto cell = t.dequeueReusableCellWithIdentifier("Row");
    if (!cell) {
      cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "Row");
      ++made;
    }
    cell->textLabel().setText(sections[static_cast<size_t>(ip.section)][static_cast<size_t>(ip.row)]);
    return cell;
  }
  std::optional<std::string> tableView_titleForHeaderInSection(TableView&, int s) override {
    return "S" + std::to_string(s);
  }
  std::vector<std::string> sectionIndexTitlesForTableView(TableView&) override { return {"A", "B"}; }
  std::optional<IndexPath> tableView_willSelectRowAtIndexPath(TableView&, IndexPath ip) override {
    if (refuse) return std::nullopt;
    return redirect ? *redirect : ip;
  }
  void tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) override { selected.push_back(ip); }
  // An empty `deleteTitle` becomes nullopt, which makes the table fall back to its default title
  // instead of showing a blank one.
  std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                                         IndexPath) override {
    if (deleteTitle.empty()) return std::nullopt;
    return deleteTitle;
  }
  void tableView_commitEditingStyle_forRowAtIndexPath(TableView& t, CellEditingStyle, IndexPath ip) override {
    auto& rows = sections[static_cast<size_t>(ip.section)];
    // The row leaves the data first: deleteRowsAtIndexPaths checks the new count against this
    // vector, and the other order would be recorded as an inconsistency.
    rows.erase(rows.begin() + ip.row);
    t.deleteRowsAtIndexPaths({ip}, RowAnimation::Fade);
  }
};

std::vector<std::string> numbered(int n) {
  std::vector<std::string> v;
  for (int i = 0; i < n; ++i) v.push_back("row" + std::to_string(i));
  return v;
}

class TableTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = std::make_shared<ViewController>();
    // 220 points: a 22-point header and four and a half 44-point rows.
    table = std::make_shared<TableView>(Rect(0, 0, 320, 220));
    table->setOutletName("list");
    rows.sections = {numbered(20)};
    table->setDataSource(&rows);
    table->setDelegate(&rows);
    screen->view().addSubview(table);
    window = UiDriver::showRoot(screen, false);
  }
  std::shared_ptr<ViewController> screen;
  std::shared_ptr<TableView> table;
  std::shared_ptr<Window> window;
  Rows rows;
};

TEST_F(TableTest, OnlyVisibleRowsHaveCellsAndScrolledOutCellsAreReused) {
  // Four whole rows plus the half-visible fifth count as visible; row 19 lies far below them and
  // so has no cell yet.
  EXPECT_EQ(table->indexPathsForVisibleRows().size(), 5u);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 19}), nullptr);
  // One 22-point header and 20 rows of 44 points give 902, although only five rows have cells.
  EXPECT_EQ(table->contentSize().height, 22 + 20 * 44);
  int madeBefore = rows.made;
  table->scrollToRowAtIndexPath({0, 19}, ScrollPosition::Bottom, false);
  ASSERT_NE(table->cellForRowAtIndexPath({0, 19}), nullptr);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 19})->textLabel().text(), "row19");
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 0}), nullptr);
  EXPECT_EQ(rows.made, madeBefore);  // every new row reused a cell that left the screen
  EXPECT_NE(driver.screenText().find("[19] row19"), std::string::npos);
}

TEST_F(TableTest, SelectionGoesThroughWillSelect) {
  struct Case {
    bool refuse;
    std::optional<IndexPath> redirect;
    std::vector<IndexPath> expected;
  };
  // Accepted as asked, refused, and redirected from row 2 to row 3. The record is cleared for each
  // case, so an earlier selection cannot satisfy a later one.
  for (auto& c : std::vector<Case>{
           {false, std::nullopt, {{0, 2}}}, {true, std::nullopt, {}}, {false, IndexPath{0, 3}, {{0, 3}}}}) {
    rows.selected.clear();
    rows.refuse = c.refuse;
    rows.redirect = c.redirect;
    auto r = driver.selectRow(0, 2, "list");
    EXPECT_EQ(bool(r), !c.refuse);
    EXPECT_EQ(rows.selected, c.expected);
    if (!c.expected.empty()) {
      EXPECT_EQ(table->indexPathForSelectedRow(), c.expected.front());
    }
  }
}

TEST_F(TableTest, SelectingARowByTextScrollsToIt) {
  // Row 17 starts out of view and without a cell, so its text can be found only by bringing the
  // row onto the screen.
  ASSERT_TRUE(driver.selectRowWithText("row17"));
  EXPECT_EQ(rows.selected, (std::vector<IndexPath>{{0, 17}}));
}

TEST_F(TableTest, SwipeToDeleteShowsTheConfirmationTitleThenCommits) {
  // Both passes delete row 1 of the same table: the first removes "row1", the second "row2", which
  // has moved up. That leaves 18 rows with "row3" at index 1.
  for (const char* title : {"", "移除"}) {
    rows.deleteTitle = title;
    auto r = driver.deleteRow(0, 1, "list");
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.detail, *title ? title : TableView::kDefaultDeleteTitle);
  }
  EXPECT_EQ(table->numberOfRowsInSection(0), 18);
  EXPECT_EQ(table->cellForRowAtIndexPath({0, 1})->textLabel().text(), "row3");
  EXPECT_EQ(EventRecorder::count("table.inconsistency"), 0u);
}

TEST_F(TableTest, SelectionFollowsRowsAboveADeletion) {
  table->selectRowAtIndexPath(IndexPath{0, 4}, false, ScrollPosition::None);
  // Changes the data directly, without the commit callback, so that only the index shift is
  // tested: the selected row 4 becomes row 3 once row 1 above it is gone.
  rows.sections[0].erase(rows.sections[0].begin() + 1);
  table->deleteRowsAtIndexPaths({{0, 1}});
  EXPECT_EQ(table->indexPathForSelectedRow(), (IndexPath{0, 3}));
}

TEST_F(TableTest, AnUpdateThatDisagreesWithTheDataSourceIsRecorded) {
  table->insertRowsAtIndexPaths({{0, 0}});  // the data source still has 20 rows
  auto bad = EventRecorder::ofKind("table.inconsistency");
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_NE(bad[0].detail.find("has 20 rows, expected 21"), std::string::npos);
  EXPECT_EQ(table->numberOfRowsInSection(0), 20);  // the table shows what the data source has
}

TEST_F(TableTest, BatchUpdatesAreCheckedOnceAtTheEnd) {
  table->beginUpdates();
  // One row appended and one removed bring the count from 20 through 21 back to 20, matching what
  // the data source holds when endUpdates runs.
  rows.sections[0].push_back("new");
  table->insertRowsAtIndexPaths({{0, 20}});
  rows.sections[0].erase(rows.sections[0].begin());
  table->deleteRowsAtIndexPaths({{0, 0}});
  table->endUpdates();
  EXPECT_EQ(EventRecorder::count("table.inconsistency"), 0u);
  EXPECT_EQ(table->numberOfRowsInSection(0), 20);
}

TEST_F(TableTest, SectionsHeadersAndIndex) {
  rows.sections = {numbered(2), numbered(3)};
  table->reloadData();
  // Section 1's first row comes after header 0 (22), two rows (88) and its own header (22), at
  // 132.
  EXPECT_EQ(table->rectForRowAtIndexPath({1, 0}).y(), 22 + 88 + 22);
  ASSERT_TRUE(table->userTapSectionIndex(1));
  // The content is 264 points high in a 220-point table, so scrolling stops at 44, short of
  // section 1's header at 110.
  EXPECT_EQ(table->contentOffset().y, table->maxOffset().y);  // as far as section 1 can come
  auto text = driver.screenText();
  EXPECT_NE(text.find("§ 1 S1"), std::string::npos);
  EXPECT_NE(text.find("index: A B"), std::string::npos);
}

TEST_F(TableTest, CellTapSelectsItsRow) {
  // The tap lands on the label inside the cell, not on the cell itself, and still has to end as a
  // selection of row 2.
  auto* label = driver.find("row2");
  ASSERT_NE(label, nullptr);
  ASSERT_TRUE(driver.tap(*label));
  EXPECT_EQ(rows.selected, (std::vector<IndexPath>{{0, 2}}));
}

TEST_F(TableTest, PullingPastTheEndReportsDraggingAndComesBack) {
  struct Puller : Rows {
    std::vector<double> pulls;
    bool endedDecelerating = false;
    void scrollViewDidEndDragging(ScrollView& s, bool) override {
      // How far the table's bottom edge is past the end of the content when the finger lifts;
      // sampled here because the offset goes back afterwards.
      pulls.push_back(s.contentOffset().y + s.frame().height() - s.contentSize().height);
    }
  } puller;
  puller.sections = {numbered(3)};
  table->setDataSource(&puller);
  table->setDelegate(&puller);
  // The table still holds the 20 rows of the fixture's source until it reloads; the three rows
  // here are shorter than the table, so its resting offset is 0.
  table->reloadData();
  ASSERT_TRUE(driver.drag("list", 0, 60));
  ASSERT_EQ(puller.pulls.size(), 1u);
  // Content 154 in a 220-point table: a 60-point pull ends 126 points past the end.
  EXPECT_EQ(puller.pulls[0], 60 + 220 - 154);
  EXPECT_EQ(table->contentOffset().y, 0);
}

}  // namespace
}  // namespace lumo::platform
