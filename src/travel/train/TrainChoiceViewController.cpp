/*
 * Shows a list of texts in a table and keeps the index of the one marked entry. Subclasses supply
 * the texts through labels(), the action of the right button through save(), and the look through
 * small virtual hooks. A tap stores the new index and reloads the table, and the cells draw the
 * check mark from that index. Entries are laid out either as rows of one section or as one section
 * each, and entryAt turns a table position back into an entry index for both layouts.
 */
#include "travel/train/TrainChoiceViewController.h"

#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"

namespace lumo {

using namespace lumo::platform;

TrainChoiceViewController::TrainChoiceViewController(std::string title, std::string buttonTitle, int marked)
    : title_(std::move(title)),
      buttonTitle_(std::move(buttonTitle)),
      openingMark_(marked),
      selectedIndex_(marked) {}

void TrainChoiceViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  // Each load starts from the opening mark again, so an index set before the view loads, or a tap
  // made before an unload, is dropped here.
  selectedIndex_ = openingMark_;
  setTitle(title_);
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle(
      buttonTitle_, screenAction(this, &TrainChoiceViewController::save)));
  tableView_ =
      std::make_shared<TableView>(Rect(5, 10, 310, view().bounds().height() - 72), TableViewStyle::Grouped);
  tableView_->setOutletName(tableOutletName());
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  if (sectionPerEntry()) {
    auto clear = std::make_shared<View>();
    clear->setBackgroundColor(Color::clear());
    tableView_->setBackgroundView(clear);
  }
  view().addSubview(tableView_);
  // Comes last because it draws from labels(): a subclass must have its entries ready before it
  // calls this viewDidLoad.
  tableView_->reloadData();
}

void TrainChoiceViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  // From here table() returns null until the view loads again and builds a new table.
  tableView_.reset();
}

// Must agree with the row count below and with entryAt: three entries give three sections of one
// row, or one section of three rows.
int TrainChoiceViewController::numberOfSectionsInTableView(TableView&) {
  return sectionPerEntry() ? static_cast<int>(labels().size()) : 1;
}

int TrainChoiceViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return sectionPerEntry() ? 1 : static_cast<int>(labels().size());
}

std::optional<double> TrainChoiceViewController::tableView_heightForHeaderInSection(TableView&, int) {
  return sectionPerEntry() ? std::optional<double>(2.0) : std::nullopt;
}

std::optional<double> TrainChoiceViewController::tableView_heightForFooterInSection(TableView&, int) {
  return sectionPerEntry() ? std::optional<double>(2.0) : std::nullopt;
}

std::shared_ptr<View> TrainChoiceViewController::tableView_viewForHeaderInSection(TableView&, int) {
  if (!sectionPerEntry()) return nullptr;
  auto header = std::make_shared<View>(Rect(0, 0, 310, 1));
  header->setBackgroundColor(Color::clear());
  return header;
}

int TrainChoiceViewController::entryAt(IndexPath ip) const {
  return sectionPerEntry() ? ip.section : ip.row;
}

// Entry indexes are not range-checked here, so labels() has to keep the size the table was last
// counted with.
TableViewCellRef TrainChoiceViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  const int entry = entryAt(ip);
  // Font, background and outlet name are set once on a new cell; text, frame and mark are set on
  // every pass, since a reused cell still carries those of another entry.
  TableViewCellRef cell = reusesCells() ? table.dequeueReusableCellWithIdentifier("choice") : nullptr;
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "choice");
    auto label = std::make_shared<Label>();
    label->setOutletName("choiceLabel");
    label->setFont(Font::system(fontSize()));
    label->setBackgroundColor(Color::clear());
    cell->contentView().addSubview(label);
  }
  // The row's one text is the label of its own (a reused cell gets the new text, no second label).
  auto* label = dynamic_cast<Label*>(cell->contentView().findOutlet("choiceLabel"));
  label->setText(labels()[static_cast<size_t>(entry)]);
  // Follows setText because labelFrame measures the label's current text.
  label->setFrame(labelFrame(*label, table.bounds().width()));
  // Row 0 is marked only as the list opens: every tap reloads the rows, and re-marking row 0 then
  // would undo the tap.
  cell->setAccessoryType(entry == selectedIndex_ ? CellAccessoryType::Checkmark : CellAccessoryType::None);
  return cell;
}

Rect TrainChoiceViewController::labelFrame(const Label& label, double) const {
  const Size size = label.sizeThatFits(Size{0, 0});
  return Rect(20, 12, size.width, size.height);
}

void TrainChoiceViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // Stored before the reload, which reads it. Tapping the marked entry again leaves it marked.
  selectedIndex_ = entryAt(ip);
  table.reloadData();
}

void TrainChoiceViewController::close() {
  // Does nothing when the screen is not inside a navigation controller.
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

}  // namespace lumo
