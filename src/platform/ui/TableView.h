#pragma once
// A table: sections of rows with heights, headers and footers, a section index, cells reused by
// identifier, accessories, selection, editing with delete (and its confirmation title) and
// insert, row and section updates, and scrolling to a row.
//
// Like the platform's table, only the rows inside the visible area have cells: scrolling loads
// the rows that come into view (asking the data source) and puts the ones that leave into the
// reuse pool. A table whose frame has no height shows all its rows.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/ScrollView.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

class TableView;

enum class TableViewStyle { Plain, Grouped };
enum class RowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class ScrollPosition { None, Top, Middle, Bottom };
enum class SeparatorStyle { None, SingleLine, SingleLineEtched };

class TableViewDataSource : public Weakable {
 public:
  virtual int numberOfSectionsInTableView(TableView&) { return 1; }
  // tableView:numberOfRowsInSection:
  virtual int tableView_numberOfRowsInSection(TableView&, int section) = 0;
  // tableView:cellForRowAtIndexPath:
  virtual TableViewCellRef tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) = 0;
  virtual std::optional<std::string> tableView_titleForHeaderInSection(TableView&, int section) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableView_titleForFooterInSection(TableView&, int section) {
    return std::nullopt;
  }
  virtual bool tableView_canEditRowAtIndexPath(TableView&, IndexPath) { return true; }
  virtual bool tableView_canMoveRowAtIndexPath(TableView&, IndexPath) { return false; }
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
  // tableView:sectionForSectionIndexTitle:atIndex:
  virtual int tableView_sectionForSectionIndexTitle_atIndex(TableView&, const std::string& title, int index) {
    return index;
  }
  virtual void tableView_commitEditingStyle_forRowAtIndexPath(TableView&, CellEditingStyle, IndexPath) {}
  virtual void tableView_moveRowAtIndexPath_toIndexPath(TableView&, IndexPath from, IndexPath to) {}
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // Heights: nullopt means "not answered" (the table's own height applies).
  virtual std::optional<double> tableView_heightForRowAtIndexPath(TableView&, IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<double> tableView_heightForHeaderInSection(TableView&, int) { return std::nullopt; }
  virtual std::optional<double> tableView_heightForFooterInSection(TableView&, int) { return std::nullopt; }
  virtual std::shared_ptr<View> tableView_viewForHeaderInSection(TableView&, int) { return nullptr; }
  virtual std::shared_ptr<View> tableView_viewForFooterInSection(TableView&, int) { return nullptr; }
  virtual void tableView_willDisplayCell_forRowAtIndexPath(TableView&, TableViewCell&, IndexPath) {}
  // The row to select instead, or nullopt to refuse the selection.
  virtual std::optional<IndexPath> tableView_willSelectRowAtIndexPath(TableView&, IndexPath ip) { return ip; }
  virtual void tableView_didSelectRowAtIndexPath(TableView&, IndexPath) {}
  virtual std::optional<IndexPath> tableView_willDeselectRowAtIndexPath(TableView&, IndexPath ip) {
    return ip;
  }
  virtual void tableView_didDeselectRowAtIndexPath(TableView&, IndexPath) {}
  virtual void tableView_accessoryButtonTappedForRowWithIndexPath(TableView&, IndexPath) {}
  virtual std::optional<CellEditingStyle> tableView_editingStyleForRowAtIndexPath(TableView&, IndexPath) {
    return std::nullopt;
  }
  virtual std::optional<std::string> tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&,
                                                                                                 IndexPath) {
    return std::nullopt;
  }
  virtual bool tableView_shouldIndentWhileEditingRowAtIndexPath(TableView&, IndexPath) { return true; }
  virtual void tableView_willBeginEditingRowAtIndexPath(TableView&, IndexPath) {}
  virtual void tableView_didEndEditingRowAtIndexPath(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
 public:
  static constexpr const char* kDefaultDeleteTitle = "删除";

  explicit TableView(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);

  TableViewStyle style() const { return style_; }
  TableViewDataSource* dataSource() const { return dataSource_.get(); }
  void setDataSource(TableViewDataSource* d) { dataSource_.reset(d); }
  TableViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(TableViewDelegate* d) {
    delegate_.reset(d);
    ScrollView::setDelegate(d);
  }

  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) { rowHeight_ = h; }
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double h) { headerHeight_ = h; }
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double h) { footerHeight_ = h; }
  const std::shared_ptr<View>& tableHeaderView() const { return tableHeader_; }
  void setTableHeaderView(std::shared_ptr<View> v);
  const std::shared_ptr<View>& tableFooterView() const { return tableFooter_; }
  void setTableFooterView(std::shared_ptr<View> v);
  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> v);
  SeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(SeparatorStyle s) { separatorStyle_ = s; }
  std::optional<Color> separatorColor() const { return separatorColor_; }
  void setSeparatorColor(std::optional<Color> c) { separatorColor_ = c; }
  const EdgeInsets& separatorInset() const { return separatorInset_; }
  void setSeparatorInset(const EdgeInsets& insets) { separatorInset_ = insets; }
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultiple_; }
  void setAllowsMultipleSelection(bool a) { allowsMultiple_ = a; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionEditing_; }
  void setAllowsSelectionDuringEditing(bool a) { allowsSelectionEditing_ = a; }

  bool isEditing() const { return editing_; }
  void setEditing(bool editing, bool animated = false);

  // Cells. Registered factories make cells for identifiers whose pool is empty.
  void registerCell(const std::string& identifier, std::function<TableViewCellRef()> factory);
  TableViewCellRef dequeueReusableCellWithIdentifier(const std::string& identifier);
  size_t reusePoolSize(const std::string& identifier) const;

  // Data.
  void reloadData();
  void reloadSections(const std::vector<int>& sections, RowAnimation anim = RowAnimation::None);
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, RowAnimation anim = RowAnimation::None);
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, RowAnimation anim = RowAnimation::None);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, RowAnimation anim = RowAnimation::None);
  void insertSections(const std::vector<int>& sections, RowAnimation anim = RowAnimation::None);
  void deleteSections(const std::vector<int>& sections, RowAnimation anim = RowAnimation::None);
  void beginUpdates();
  void endUpdates();

  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRowsInSection(int section) const;

  // Loaded (visible) cells.
  TableViewCell* cellForRowAtIndexPath(IndexPath ip) const;
  std::vector<TableViewCell*> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
  Rect rectForRowAtIndexPath(IndexPath ip) const;
  Rect rectForSection(int section) const;
  Rect rectForHeaderInSection(int section) const;
  // Header and footer of a section: the delegate's view (loaded while visible) or the title.
  View* headerViewForSection(int section) const;
  View* footerViewForSection(int section) const;
  std::optional<std::string> titleForHeaderInSection(int section);
  std::optional<std::string> titleForFooterInSection(int section);
  std::vector<std::string> sectionIndexTitles();

  // Selection by the program (no delegate calls).
  void selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, ScrollPosition pos);
  void deselectRowAtIndexPath(IndexPath ip, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const;

  void scrollToRowAtIndexPath(IndexPath ip, ScrollPosition pos, bool animated);

  // What a user's finger does. Each returns false when the table does not allow it.
  // A tap on a row: scrolls it into view, asks willSelect, selects, tells didSelect.
  bool userSelectRow(IndexPath ip);
  bool userTapAccessory(IndexPath ip);
  // Swipe to delete (or the delete control in editing mode): shows the confirmation button and
  // returns its title; nullopt when the row cannot be deleted.
  std::optional<std::string> userBeginDelete(IndexPath ip);
  // The confirmation button: commits the delete.
  bool userConfirmDelete(IndexPath ip);
  // The insert control of a row in editing mode.
  bool userCommitInsert(IndexPath ip);
  // A tap on the section index title at `index`.
  bool userTapSectionIndex(int index);
  // The row whose delete confirmation shows, if any.
  std::optional<IndexPath> deleteConfirmationRow() const { return confirmRow_; }

  std::string kind() const override { return "table"; }

 protected:
  void contentOffsetChanged() override { updateVisibleCells(); }
  void didMoveToWindow() override { updateVisibleCells(); }

 private:
  struct SectionLayout {
    double headerY = 0, headerH = 0;
    std::vector<double> rowY, rowH;
    double footerY = 0, footerH = 0;
    int rows = 0;
  };
  struct Loaded {
    TableViewCellRef cell;
  };

  void computeLayout();
  void updateVisibleCells();
  void unloadAll();
  void recycle(const TableViewCellRef& cell);
  void applyUpdate(const std::string& what, int expectedDelta, const std::vector<int>& sectionsAffected,
                   std::function<void()> shiftSelection, RowAnimation anim, int sectionDelta = 0);
  bool validRow(IndexPath ip) const;
  void checkConsistency(const std::vector<int>& oldCounts, const std::map<int, int>& rowDelta,
                        int sectionDelta, const std::string& what);

  TableViewStyle style_;
  WeakRef<TableViewDataSource> dataSource_;
  WeakRef<TableViewDelegate> delegate_;
  double rowHeight_ = 44, headerHeight_, footerHeight_;
  std::shared_ptr<View> tableHeader_, tableFooter_, backgroundView_;
  SeparatorStyle separatorStyle_ = SeparatorStyle::SingleLine;
  std::optional<Color> separatorColor_;
  EdgeInsets separatorInset_;
  bool allowsSelection_ = true, allowsMultiple_ = false, allowsSelectionEditing_ = false;
  bool editing_ = false;

  std::vector<SectionLayout> sections_;
  bool loadedOnce_ = false;
  std::map<IndexPath, TableViewCellRef> cells_;
  std::map<int, std::shared_ptr<View>> headers_, footers_;
  std::map<std::string, std::vector<TableViewCellRef>> pool_;
  std::map<std::string, std::function<TableViewCellRef()>> factories_;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> confirmRow_;
  int updateDepth_ = 0;
  bool updating_ = false;  // guards re-entrant loading
  // Pending batch: counts before beginUpdates and the declared changes.
  std::vector<int> batchOldCounts_;
  std::map<int, int> batchRowDelta_;
  int batchSectionDelta_ = 0;
};

using TableViewRef = std::shared_ptr<TableView>;

}  // namespace lumo::platform
