/*
 * Lays out sections and rows from what the data source and delegate answer, and keeps cells for
 * the rows in view, pooling the others by identifier for reuse. computeLayout() fills the section
 * table that the geometry queries and updateVisibleCells() read, so it must run before them
 * whenever counts or heights change. Row and section edits shift the selection and note the
 * expected counts; the outermost endUpdates() checks these and rebuilds. The user... methods act
 * out taps, asking the delegate first where it has a say.
 */
#include "platform/ui/TableView.h"

#include <algorithm>

#include "platform/core/Log.h"
#include "platform/ui/EventRecorder.h"

namespace lumo::platform {

namespace {
const char* animationName(RowAnimation a) {
  switch (a) {
    case RowAnimation::Fade:
      return "fade";
    case RowAnimation::Right:
      return "right";
    case RowAnimation::Left:
      return "left";
    case RowAnimation::Top:
      return "top";
    case RowAnimation::Bottom:
      return "bottom";
    case RowAnimation::None:
      return "none";
    case RowAnimation::Middle:
      return "middle";
    case RowAnimation::Automatic:
      return "automatic";
  }
  // Reached just for a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new one is missing.
  return "";
}

// Section 1, row 3 reads "1.3" in logs and recorded events.
std::string ipText(IndexPath ip) {
  return std::to_string(ip.section) + "." + std::to_string(ip.row);
}
}  // namespace

// The style sets the default header and footer height, 22 when plain and 10 otherwise;
// computeLayout() uses it when the delegate gives no height.
TableView::TableView(Rect frame, TableViewStyle style)
    : ScrollView(frame),
      style_(style),
      headerHeight_(style == TableViewStyle::Plain ? 22 : 10),
      footerHeight_(style == TableViewStyle::Plain ? 22 : 10) {
  setAlwaysBounceVertical(true);
}

void TableView::setTableHeaderView(std::shared_ptr<View> v) {
  if (tableHeader_) tableHeader_->removeFromSuperview();
  tableHeader_ = std::move(v);
  if (tableHeader_) addSubview(tableHeader_);
  // Before the first load there is no layout to correct, and reloadData() will measure the header
  // anyway. Afterwards a header of another height shifts the sections below it, which changes the
  // rows in view.
  if (loadedOnce_) {
    computeLayout();
    updateVisibleCells();
  }
}

void TableView::setTableFooterView(std::shared_ptr<View> v) {
  if (tableFooter_) tableFooter_->removeFromSuperview();
  tableFooter_ = std::move(v);
  if (tableFooter_) addSubview(tableFooter_);
  // The footer lies below the last section, so its height moves no row and no pass over the cells
  // follows.
  if (loadedOnce_) computeLayout();
}

void TableView::setBackgroundView(std::shared_ptr<View> v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  // Index 0 puts it behind the cells, headers and other subviews.
  if (backgroundView_) insertSubview(backgroundView_, 0);
}

void TableView::setEditing(bool editing, bool animated) {
  editing_ = editing;
  // Entering or leaving editing mode drops a delete that was waiting for confirmation, both here
  // and on the loaded cells.
  confirmRow_.reset();
  for (auto& [ip, cell] : cells_) {
    cell->setEditing(editing, animated);
    cell->setShowingDeleteConfirmation(false);
  }
  EventRecorder::record("table.editing", outletName(), editing ? "on" : "off", animated);
}

void TableView::registerCell(const std::string& identifier, std::function<TableViewCellRef()> factory) {
  factories_[identifier] = std::move(factory);
}

// Takes the cell pooled last for this identifier and has it reset itself; with none pooled it
// calls the registered factory. Null means neither exists, and the data source has to make the
// cell itself.
TableViewCellRef TableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
  auto it = pool_.find(identifier);
  if (it != pool_.end() && !it->second.empty()) {
    auto cell = it->second.back();
    it->second.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  if (auto f = factories_.find(identifier); f != factories_.end() && f->second) return f->second();
  return nullptr;
}

size_t TableView::reusePoolSize(const std::string& identifier) const {
  auto it = pool_.find(identifier);
  return it == pool_.end() ? 0 : it->second.size();
}

int TableView::numberOfRowsInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  // The count comes from the last computeLayout(), not from the data source, so it may lag behind
  // the data until the next reload or update.
  return sections_[static_cast<size_t>(section)].rows;
}

bool TableView::validRow(IndexPath ip) const {
  return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 &&
         ip.row < numberOfRowsInSection(ip.section);
}

// Detaches a cell from the table and pools it under its identifier; a cell without one is not kept
// for reuse. The caller must take the cell out of cells_ itself, or the table would still treat it
// as loaded.
void TableView::recycle(const TableViewCellRef& cell) {
  cell->removeFromSuperview();
  cell->setTableView(nullptr);
  cell->setShowingDeleteConfirmation(false);
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

// Clears cells and section views but leaves sections_ and the selection alone; callers decide what
// becomes of those.
void TableView::unloadAll() {
  for (auto& [ip, cell] : cells_) recycle(cell);
  cells_.clear();
  for (auto& [s, v] : headers_) v->removeFromSuperview();
  for (auto& [s, v] : footers_) v->removeFromSuperview();
  headers_.clear();
  footers_.clear();
}

// Runs a cursor y down the table and notes where each part starts. With a table header of 50, a
// section header of 22 and three rows of 44, headerY is 50, the rows start at 72, 116 and 160, and
// footerY is 204. Loaded cells are not moved here; updateVisibleCells() gives new ones their
// frames.
void TableView::computeLayout() {
  auto* ds = dataSource_.get();
  auto* dg = delegate_.get();
  for (auto& [s, v] : headers_) v->removeFromSuperview();
  for (auto& [s, v] : footers_) v->removeFromSuperview();
  headers_.clear();
  footers_.clear();
  sections_.clear();
  double y = tableHeader_ ? tableHeader_->frame().height() : 0;
  if (tableHeader_) tableHeader_->setFrame(Rect(0, 0, frame().width(), tableHeader_->frame().height()));
  // Without a data source there are no sections, so the loop below can use ds unchecked. A
  // negative count is taken as zero.
  int n = ds ? std::max(0, ds->numberOfSectionsInTableView(*this)) : 0;
  for (int s = 0; s < n; ++s) {
    SectionLayout L;
    L.rows = std::max(0, ds->tableView_numberOfRowsInSection(*this, s));
    std::shared_ptr<View> hv = dg ? dg->tableView_viewForHeaderInSection(*this, s) : nullptr;
    std::shared_ptr<View> fv = dg ? dg->tableView_viewForFooterInSection(*this, s) : nullptr;
    bool hasHeader = hv || ds->tableView_titleForHeaderInSection(*this, s).has_value();
    bool hasFooter = fv || ds->tableView_titleForFooterInSection(*this, s).has_value();
    std::optional<double> hh = dg ? dg->tableView_heightForHeaderInSection(*this, s) : std::nullopt;
    std::optional<double> fh = dg ? dg->tableView_heightForFooterInSection(*this, s) : std::nullopt;
    L.headerY = y;
    // The delegate's height wins, even if it is 0. Failing that, a section with a header view or
    // title, or any section in a grouped table, gets the default height, and the rest get none.
    L.headerH = hh ? *hh : (hasHeader || style_ == TableViewStyle::Grouped ? headerHeight_ : 0);
    y += L.headerH;
    for (int r = 0; r < L.rows; ++r) {
      std::optional<double> rh = dg ? dg->tableView_heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
      L.rowY.push_back(y);
      L.rowH.push_back(rh ? *rh : rowHeight_);
      y += L.rowH.back();
    }
    L.footerY = y;
    L.footerH = fh ? *fh : (hasFooter || style_ == TableViewStyle::Grouped ? footerHeight_ : 0);
    y += L.footerH;
    if (hv) {
      // The view takes the height worked out above, whatever its own frame said.
      hv->setFrame(Rect(0, L.headerY, frame().width(), L.headerH));
      headers_[s] = hv;
      addSubview(hv);
    }
    if (fv) {
      fv->setFrame(Rect(0, L.footerY, frame().width(), L.footerH));
      footers_[s] = fv;
      addSubview(fv);
    }
    sections_.push_back(std::move(L));
  }
  if (tableFooter_) {
    tableFooter_->setFrame(Rect(0, y, frame().width(), tableFooter_->frame().height()));
    y += tableFooter_->frame().height();
  }
  // The cursor now stands at the end of the table, which makes it the content height and so fixes
  // how far maxOffset() reaches.
  setContentSize({frame().width(), y});
}

// Brings cells_ in line with the rows the current offset shows: finds those rows, recycles cells
// that left, then asks the data source for the missing ones.
void TableView::updateVisibleCells() {
  auto* ds = dataSource_.get();
  // The flag stops a nested pass: a data source that scrolls or reloads while making a cell would
  // otherwise change cells_ under the loops below.
  if (updating_ || !ds) return;
  if (!loadedOnce_) {
    // The first load waits until the table is in a window. reloadData() sets loadedOnce_ before it
    // comes back here, so the two do not call each other without end.
    if (window()) reloadData();
    return;
  }
  updating_ = true;
  auto keep = weak_from_this().lock();
  double top = contentOffset().y, bottom = top + frame().height();
  // A table without height has no visible part to go by, so it loads all its rows.
  bool all = frame().height() <= 0;
  std::set<IndexPath> visible;
  for (int s = 0; s < numberOfSections(); ++s) {
    auto& L = sections_[static_cast<size_t>(s)];
    for (int r = 0; r < L.rows; ++r) {
      double y = L.rowY[static_cast<size_t>(r)], h = L.rowH[static_cast<size_t>(r)];
      // With top 100 and bottom 300, a row from 56 to 100 is out and one from 99 to 143 is in. The
      // last test is for rows of height 0, which at y = 100 would fail y + h > top.
      if (all || (y < bottom && y + h > top) || (h == 0 && y >= top && y < bottom)) visible.insert({s, r});
    }
  }
  // Recycling comes before loading so that the cells just freed can serve the rows coming in.
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (!visible.count(it->first)) {
      recycle(it->second);
      it = cells_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto ip : visible) {
    // A cell already loaded stays as it is; to refresh its content it must be unloaded first, as
    // reloadData() and endUpdates() do.
    if (cells_.count(ip)) continue;
    // Read again for each row, because the calls of an earlier round may have removed the data
    // source.
    auto* source = dataSource_.get();
    if (!source) break;
    TableViewCellRef cell = source->tableView_cellForRowAtIndexPath(*this, ip);
    if (!cell) {
      LOG_ERROR("ui", "table {} got no cell for row {}", outletName(), ipText(ip));
      EventRecorder::record("table.inconsistency", outletName(), "no cell for row " + ipText(ip));
      // A blank cell stands in, so the row still has an entry in cells_ and is not asked for again
      // on the next pass.
      cell = std::make_shared<TableViewCell>();
    }
    if (!validRow(ip)) break;  // the data source changed the table while making the cell
    auto& L = sections_[static_cast<size_t>(ip.section)];
    cell->setFrame(
        Rect(0, L.rowY[static_cast<size_t>(ip.row)], frame().width(), L.rowH[static_cast<size_t>(ip.row)]));
    cell->setTableView(this);
    // A reused cell may still carry the look of its former row, so selection and editing state are
    // set from the table each time.
    cell->setSelected(selected_.count(ip) > 0);
    cell->setEditing(editing_);
    // Stored before the delegate hears of it, so cellForRowAtIndexPath() already finds the cell
    // from within that call.
    cells_[ip] = cell;
    addSubview(cell);
    if (auto* dg = delegate_.get()) dg->tableView_willDisplayCell_forRowAtIndexPath(*this, *cell, ip);
  }
  // The breaks above lead here too; if the flag stayed set, no later pass or reload would run.
  updating_ = false;
}

// Starts afresh: cells go back to the pool, selection and pending delete are forgotten, and the
// layout is asked for again. A call made during a running pass or reload does nothing.
void TableView::reloadData() {
  if (updating_) return;
  auto keep = weak_from_this().lock();
  // Keeps callbacks made during the layout from loading cells while sections_ is half built.
  updating_ = true;
  unloadAll();
  selected_.clear();
  confirmRow_.reset();
  computeLayout();
  loadedOnce_ = true;
  // Keep the offset within the new content.
  Point mn = minOffset(), mx = maxOffset();
  Point off = contentOffset();
  Point clamped{std::clamp(off.x, mn.x, mx.x), std::clamp(off.y, mn.y, mx.y)};
  // Must be cleared before the steps below, since updateVisibleCells() returns at once while it is
  // set.
  updating_ = false;
  if (!(clamped == off))
    setContentOffset(clamped);
  else
    updateVisibleCells();
  EventRecorder::record("table.reload", outletName());
}

// Compares the data source's counts with the old ones plus the noted changes. With old counts of 3
// and 2 and one row inserted in section 0, it expects 4 and 2; a 3 is reported as "section 0 has 3
// rows, expected 4". A mismatch is logged and recorded but stops nothing: the rebuild that follows
// takes the data source's counts.
void TableView::checkConsistency(const std::vector<int>& oldCounts, const std::map<int, int>& rowDelta,
                                 int sectionDelta, const std::string& what) {
  auto* ds = dataSource_.get();
  if (!ds) return;
  int newSections = std::max(0, ds->numberOfSectionsInTableView(*this));
  std::string problem;
  if (newSections != static_cast<int>(oldCounts.size()) + sectionDelta) {
    // Rows are compared just when the section delta is zero; otherwise old and new section numbers
    // need not line up. The check above has then also shown that s stays within oldCounts.
    problem = "sections " + std::to_string(oldCounts.size()) + " -> " + std::to_string(newSections);
  } else if (sectionDelta == 0) {
    for (int s = 0; s < newSections; ++s) {
      int expect = oldCounts[static_cast<size_t>(s)] + (rowDelta.count(s) ? rowDelta.at(s) : 0);
      int got = std::max(0, ds->tableView_numberOfRowsInSection(*this, s));
      if (got != expect) {
        problem = "section " + std::to_string(s) + " has " + std::to_string(got) + " rows, expected " +
                  std::to_string(expect);
        break;
      }
    }
  }
  if (!problem.empty()) {
    LOG_ERROR("ui", "table {}: invalid update ({}): {}", outletName(), what, problem);
    EventRecorder::record("table.inconsistency", outletName(), what + ": " + problem);
  }
}

// The edits below have already noted their deltas and moved the selection when they call this, so
// what remains is to record the event; RowAnimation::None counts as not animated.
void TableView::applyUpdate(const std::string& what, int, const std::vector<int>&,
                            std::function<void()> shift, RowAnimation anim, int) {
  if (shift) shift();
  EventRecorder::record("table." + what, outletName(), animationName(anim), anim != RowAnimation::None);
}

namespace {
// Reads the laid out counts, which still describe the table before the edit even if the data
// source has changed already.
std::vector<int> currentCounts(const TableView& t) {
  std::vector<int> c;
  for (int s = 0; s < t.numberOfSections(); ++s) c.push_back(t.numberOfRowsInSection(s));
  return c;
}
}  // namespace

// Calls nest, and the outermost one takes the snapshot. The single edits open a batch of their
// own, so inside a caller's batch they add to its deltas instead of starting over.
void TableView::beginUpdates() {
  if (updateDepth_++ == 0) {
    batchOldCounts_ = currentCounts(*this);
    batchRowDelta_.clear();
    batchSectionDelta_ = 0;
  }
}

void TableView::endUpdates() {
  // A call without a matching beginUpdates() is ignored, which keeps the depth from going
  // negative.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ > 0) return;
  checkConsistency(batchOldCounts_, batchRowDelta_, batchSectionDelta_, "batch");
  auto keepSel = selected_;
  // Every loaded cell is recycled and asked for again, so rows that moved need no tracking. The
  // selection, unlike in reloadData(), survives where its row still exists.
  unloadAll();
  computeLayout();
  selected_.clear();
  for (auto ip : keepSel)
    if (validRow(ip)) selected_.insert(ip);
  Point mn = minOffset(), mx = maxOffset(), off = contentOffset();
  Point clamped{std::clamp(off.x, mn.x, mx.x), std::clamp(off.y, mn.y, mx.y)};
  if (!(clamped == off))
    setContentOffset(clamped);
  else
    updateVisibleCells();
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, RowAnimation anim) {
  beginUpdates();
  auto sorted = rows;
  // Insert positions count in the finished table, so they are applied from the lowest up. With row
  // 2 selected, inserting 1 and 3 moves it to 3 and then to 4; the other way round it would end at
  // 3.
  std::sort(sorted.begin(), sorted.end());
  for (auto ip : sorted) {
    batchRowDelta_[ip.section] += 1;
    std::set<IndexPath> moved;
    for (auto s : selected_)
      moved.insert(s.section == ip.section && s.row >= ip.row ? IndexPath{s.section, s.row + 1} : s);
    selected_ = moved;
  }
  applyUpdate("insert", 0, {}, nullptr, anim);
  endUpdates();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, RowAnimation anim) {
  beginUpdates();
  auto sorted = rows;
  // Delete positions count in the table before the edit, so the highest goes first. With row 3
  // selected, deleting 1 and 2 moves it to 2 and then to 1; starting with 1 would make it 2 and
  // then drop it as deleted.
  std::sort(sorted.rbegin(), sorted.rend());
  for (auto ip : sorted) {
    batchRowDelta_[ip.section] -= 1;
    std::set<IndexPath> moved;
    for (auto s : selected_) {
      if (s == ip) continue;
      moved.insert(s.section == ip.section && s.row > ip.row ? IndexPath{s.section, s.row - 1} : s);
    }
    selected_ = moved;
    if (confirmRow_ == ip) confirmRow_.reset();
  }
  applyUpdate("delete", 0, {}, nullptr, anim);
  endUpdates();
}

void TableView::insertSections(const std::vector<int>& secs, RowAnimation anim) {
  beginUpdates();
  auto sorted = secs;
  // From the lowest up, as with rows: a selection in section 1 moves to section 2 when section 0
  // is inserted.
  std::sort(sorted.begin(), sorted.end());
  for (int sec : sorted) {
    batchSectionDelta_ += 1;
    std::set<IndexPath> moved;
    for (auto s : selected_) moved.insert(s.section >= sec ? IndexPath{s.section + 1, s.row} : s);
    selected_ = moved;
  }
  applyUpdate("insertSections", 0, {}, nullptr, anim);
  endUpdates();
}

void TableView::deleteSections(const std::vector<int>& secs, RowAnimation anim) {
  beginUpdates();
  auto sorted = secs;
  // From the highest down, so that a section number still to be deleted has not shifted yet.
  std::sort(sorted.rbegin(), sorted.rend());
  for (int sec : sorted) {
    batchSectionDelta_ -= 1;
    std::set<IndexPath> moved;
    for (auto s : selected_) {
      if (s.section == sec) continue;
      moved.insert(s.section > sec ? IndexPath{s.section - 1, s.row} : s);
    }
    selected_ = moved;
  }
  // Dropped whichever sections go, since the waiting row's section number may no longer fit.
  confirmRow_.reset();
  applyUpdate("deleteSections", 0, {}, nullptr, anim);
  endUpdates();
}

void TableView::reloadSections(const std::vector<int>& secs, RowAnimation anim) {
  beginUpdates();
  // A reloaded section may change its row count; what it had is forgotten.
  for (int sec : secs) {
    // A section without an old count, such as one added in this batch, has nothing to compare
    // with.
    if (sec < 0 || sec >= static_cast<int>(batchOldCounts_.size())) continue;
    auto* ds = dataSource_.get();
    if (ds)
      batchRowDelta_[sec] = std::max(0, ds->tableView_numberOfRowsInSection(*this, sec)) -
                            batchOldCounts_[static_cast<size_t>(sec)];
  }
  applyUpdate("reloadSections", 0, {}, nullptr, anim);
  endUpdates();
}

// The renewal happens in the outermost endUpdates(), which asks again for each cell in view, the
// named rows among them.
void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, RowAnimation anim) {
  beginUpdates();
  applyUpdate("reloadRows", 0, {}, nullptr, anim);
  endUpdates();
}

// Null for a row that exists but is not loaded, so callers must check even for a valid row.
TableViewCell* TableView::cellForRowAtIndexPath(IndexPath ip) const {
  auto it = cells_.find(ip);
  return it == cells_.end() ? nullptr : it->second.get();
}

std::vector<TableViewCell*> TableView::visibleCells() const {
  std::vector<TableViewCell*> out;
  for (auto& [ip, c] : cells_) out.push_back(c.get());
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (auto& [ip, c] : cells_) out.push_back(ip);
  return out;
}

// Compares by identity; a cell that has been recycled is no longer found.
std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  for (auto& [ip, c] : cells_)
    if (c.get() == cell) return ip;
  return std::nullopt;
}

// Only y counts. A row owns its top edge but not its bottom one, so a point on the border belongs
// to the lower row; headers, footers and rows of height 0 give no result.
std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  for (int s = 0; s < numberOfSections(); ++s) {
    auto& L = sections_[static_cast<size_t>(s)];
    for (int r = 0; r < L.rows; ++r)
      if (p.y >= L.rowY[static_cast<size_t>(r)] &&
          p.y < L.rowY[static_cast<size_t>(r)] + L.rowH[static_cast<size_t>(r)])
        return IndexPath{s, r};
  }
  return std::nullopt;
}

// Works from the layout, so it also answers for rows whose cells are not loaded.
Rect TableView::rectForRowAtIndexPath(IndexPath ip) const {
  if (!validRow(ip)) return {};
  auto& L = sections_[static_cast<size_t>(ip.section)];
  return Rect(0, L.rowY[static_cast<size_t>(ip.row)], frame().width(), L.rowH[static_cast<size_t>(ip.row)]);
}

Rect TableView::rectForSection(int s) const {
  if (s < 0 || s >= numberOfSections()) return {};
  auto& L = sections_[static_cast<size_t>(s)];
  // From the top of the header to the bottom of the footer: headerY 50, footerY 204 and a footer
  // of 22 give a height of 176.
  return Rect(0, L.headerY, frame().width(), L.footerY + L.footerH - L.headerY);
}

Rect TableView::rectForHeaderInSection(int s) const {
  if (s < 0 || s >= numberOfSections()) return {};
  auto& L = sections_[static_cast<size_t>(s)];
  return Rect(0, L.headerY, frame().width(), L.headerH);
}

// Finds views the delegate supplied; a header that is just a title has none and gives null.
View* TableView::headerViewForSection(int s) const {
  auto it = headers_.find(s);
  return it == headers_.end() ? nullptr : it->second.get();
}

View* TableView::footerViewForSection(int s) const {
  auto it = footers_.find(s);
  return it == footers_.end() ? nullptr : it->second.get();
}

std::optional<std::string> TableView::titleForHeaderInSection(int s) {
  auto* ds = dataSource_.get();
  return ds ? ds->tableView_titleForHeaderInSection(*this, s) : std::nullopt;
}

std::optional<std::string> TableView::titleForFooterInSection(int s) {
  auto* ds = dataSource_.get();
  return ds ? ds->tableView_titleForFooterInSection(*this, s) : std::nullopt;
}

std::vector<std::string> TableView::sectionIndexTitles() {
  auto* ds = dataSource_.get();
  return ds ? ds->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
}

// Selects from code, without asking or telling the delegate; userSelectRow() does that around this
// call. No index path clears the selection.
void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, ScrollPosition pos) {
  if (!ip) {
    // Loops over a copy, because deselecting erases from selected_.
    for (auto s : std::set<IndexPath>(selected_)) deselectRowAtIndexPath(s, animated);
    return;
  }
  if (!validRow(*ip)) return;
  if (!allowsMultiple_) {
    for (auto s : std::set<IndexPath>(selected_))
      if (s != *ip) deselectRowAtIndexPath(s, animated);
  }
  selected_.insert(*ip);
  if (auto* c = cellForRowAtIndexPath(*ip)) c->setSelected(true, animated);
  // None means no scrolling here, whereas scrollToRowAtIndexPath() takes it as the least scrolling
  // needed.
  if (pos != ScrollPosition::None) scrollToRowAtIndexPath(*ip, pos, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
  selected_.erase(ip);
  if (auto* c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // With several rows selected this is the first in the set's order, not the one chosen last.
  return *selected_.begin();
}

std::vector<IndexPath> TableView::indexPathsForSelectedRows() const {
  return std::vector<IndexPath>(selected_.begin(), selected_.end());
}

void TableView::scrollToRowAtIndexPath(IndexPath ip, ScrollPosition pos, bool animated) {
  if (!validRow(ip)) return;
  double h = frame().height();
  if (h <= 0) return;
  Rect r = rectForRowAtIndexPath(ip);
  double y = contentOffset().y;
  switch (pos) {
    case ScrollPosition::Top:
      y = r.y();
      break;
    case ScrollPosition::Middle:
      // A row from 400 to 444 in a view 200 high has its middle at 422, so the offset becomes 322.
      y = r.midY() - h / 2;
      break;
    case ScrollPosition::Bottom:
      y = r.maxY() - h;
      break;
    case ScrollPosition::None:
      if (r.y() < y)
        y = r.y();
      else if (r.maxY() > y + h)
        y = r.maxY() - h;
      break;
  }
  Point mn = minOffset(), mx = maxOffset();
  y = std::clamp(y, mn.y, mx.y);
  // When the row is already in place nothing is set, so the delegate gets no scroll event.
  if (y != contentOffset().y) setContentOffset({contentOffset().x, y}, animated);
}

// Acts out a tap on a row: scroll to it, ask the delegate, deselect what must go, select, then
// report. False means the tap selected or deselected nothing.
bool TableView::userSelectRow(IndexPath ip) {
  if (!validRow(ip)) return false;
  if (!allowsSelection_ || (editing_ && !allowsSelectionEditing_)) return false;
  auto keep = weak_from_this().lock();
  scrollToRowAtIndexPath(ip, ScrollPosition::None, false);
  IndexPath target = ip;
  if (auto* d = delegate_.get()) {
    auto r = d->tableView_willSelectRowAtIndexPath(*this, ip);
    if (!r) return false;
    // The delegate may answer with another row than the tapped one, so the answer is checked
    // against the table again.
    target = *r;
  }
  if (!validRow(target)) return false;
  // With multiple selection, a tap on a selected row deselects it, provided the delegate agrees.
  if (allowsMultiple_ && selected_.count(target)) {
    if (auto* d = delegate_.get()) {
      auto r = d->tableView_willDeselectRowAtIndexPath(*this, target);
      if (!r) return false;
    }
    deselectRowAtIndexPath(target, false);
    if (auto* d = delegate_.get()) d->tableView_didDeselectRowAtIndexPath(*this, target);
    return true;
  }
  if (!allowsMultiple_) {
    for (auto prev : std::set<IndexPath>(selected_)) {
      if (prev == target) continue;
      if (auto* d = delegate_.get())
        if (!d->tableView_willDeselectRowAtIndexPath(*this, prev)) continue;
      deselectRowAtIndexPath(prev, false);
      if (auto* d = delegate_.get()) d->tableView_didDeselectRowAtIndexPath(*this, prev);
    }
  }
  selectRowAtIndexPath(target, false, ScrollPosition::None);
  EventRecorder::record("table.select", outletName(), ipText(target));
  // Also sent when the row was already selected in single selection, so a second tap counts.
  if (auto* d = delegate_.get()) d->tableView_didSelectRowAtIndexPath(*this, target);
  return true;
}

bool TableView::userTapAccessory(IndexPath ip) {
  if (!validRow(ip)) return false;
  auto* c = cellForRowAtIndexPath(ip);
  // The cell must be loaded and show the detail button; other accessories do not take taps of
  // their own.
  if (!c || c->accessoryType() != CellAccessoryType::DetailDisclosureButton) return false;
  if (auto* d = delegate_.get()) d->tableView_accessoryButtonTappedForRowWithIndexPath(*this, ip);
  return true;
}

// First half of a delete: shows the confirmation and returns its button title, or nothing if the
// row cannot be deleted. userConfirmDelete() finishes the job.
std::optional<std::string> TableView::userBeginDelete(IndexPath ip) {
  auto* ds = dataSource_.get();
  if (!ds || !validRow(ip)) return std::nullopt;
  if (!ds->tableView_canEditRowAtIndexPath(*this, ip)) return std::nullopt;
  auto* dg = delegate_.get();
  // Delete is assumed unless the delegate names another style, so a table without a delegate can
  // still delete.
  CellEditingStyle style = CellEditingStyle::Delete;
  if (dg)
    if (auto s = dg->tableView_editingStyleForRowAtIndexPath(*this, ip)) style = *s;
  if (style != CellEditingStyle::Delete) return std::nullopt;
  std::string title = kDefaultDeleteTitle;
  if (dg)
    if (auto t = dg->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*this, ip)) title = *t;
  scrollToRowAtIndexPath(ip, ScrollPosition::None, false);
  // Announced just outside editing mode; userConfirmDelete() sends the matching end under the same
  // condition.
  if (!editing_ && dg) dg->tableView_willBeginEditingRowAtIndexPath(*this, ip);
  confirmRow_ = ip;
  if (auto* c = cellForRowAtIndexPath(ip)) c->setShowingDeleteConfirmation(true);
  EventRecorder::record("table.deleteConfirmation", outletName(), title);
  return title;
}

bool TableView::userConfirmDelete(IndexPath ip) {
  // An empty confirmRow_ differs from any row too, so a confirmation works once and for the row it
  // was shown on.
  if (confirmRow_ != ip) return false;
  auto keep = weak_from_this().lock();
  // Cleared before the commit, in which the data source may delete the row and leave ip pointing
  // at another one.
  confirmRow_.reset();
  if (auto* c = cellForRowAtIndexPath(ip)) c->setShowingDeleteConfirmation(false);
  if (auto* ds = dataSource_.get())
    ds->tableView_commitEditingStyle_forRowAtIndexPath(*this, CellEditingStyle::Delete, ip);
  if (!editing_)
    if (auto* dg = delegate_.get()) dg->tableView_didEndEditingRowAtIndexPath(*this, ip);
  return true;
}

bool TableView::userCommitInsert(IndexPath ip) {
  auto* ds = dataSource_.get();
  if (!ds || !editing_ || !validRow(ip)) return false;
  auto* dg = delegate_.get();
  if (!dg) return false;
  auto s = dg->tableView_editingStyleForRowAtIndexPath(*this, ip);
  // No answer from the delegate also differs from Insert, so inserting needs its explicit word.
  if (s != CellEditingStyle::Insert) return false;
  ds->tableView_commitEditingStyle_forRowAtIndexPath(*this, CellEditingStyle::Insert, ip);
  return true;
}

bool TableView::userTapSectionIndex(int index) {
  auto titles = sectionIndexTitles();
  auto* ds = dataSource_.get();
  if (!ds || index < 0 || index >= static_cast<int>(titles.size())) return false;
  // The position in the index is not a section number, as there may be fewer titles than sections;
  // the data source translates.
  int section =
      ds->tableView_sectionForSectionIndexTitle_atIndex(*this, titles[static_cast<size_t>(index)], index);
  if (section < 0 || section >= numberOfSections()) return false;
  double h = frame().height();
  if (h > 0) {
    Point mn = minOffset(), mx = maxOffset();
    // Near the end of the table the header cannot reach the top, so the scroll stops at the
    // largest offset.
    double y = std::clamp(sections_[static_cast<size_t>(section)].headerY, mn.y, mx.y);
    setContentOffset({contentOffset().x, y});
  }
  return true;
}

}  // namespace lumo::platform
