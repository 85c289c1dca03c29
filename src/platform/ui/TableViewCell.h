/*
 * Holds the views and state of one row, while the table decides when the cell is shown, selected
 * or reused. Labels and picture sit inside a content view, and accessory and background views are
 * attached beside it. The state setters here only record values and don't call the table. Control
 * goes the other way on a tap: the cell uses its table pointer to find its own row and asks the
 * table to select it.
 */
#pragma once
// A table row: text, detail and picture in the platform's cell styles, a content view for
// custom subviews, accessories, selection and editing state, reuse by identifier.
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace lumo::platform {

class TableView;

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class CellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark };
enum class CellSelectionStyle { None, Blue, Gray, Default };
enum class CellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
 public:
  explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                         std::string reuseIdentifier = {});

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseId_; }

  View& contentView() { return *content_; }
  const std::shared_ptr<View>& contentViewRef() const { return content_; }
  // Safe to dereference for every style: the constructor creates the content view, text label and
  // image view unconditionally.
  Label& textLabel() { return *textLabel_; }
  const Label& textLabel() const { return *textLabel_; }
  // Null for the default style, which has no detail text.
  Label* detailTextLabel() { return detailLabel_.get(); }
  const Label* detailTextLabel() const { return detailLabel_.get(); }
  ImageView& imageView() { return *imageView_; }

  CellAccessoryType accessoryType() const { return accessory_; }
  // Independent of accessoryView: setting either one leaves the other as it was.
  void setAccessoryType(CellAccessoryType a) { accessory_ = a; }
  const std::shared_ptr<View>& accessoryView() const { return accessoryView_; }
  void setAccessoryView(std::shared_ptr<View> v);
  CellAccessoryType editingAccessoryType() const { return editingAccessory_; }
  void setEditingAccessoryType(CellAccessoryType a) { editingAccessory_ = a; }

  CellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(CellSelectionStyle s) { selectionStyle_ = s; }
  bool isSelected() const { return selected_; }
  // Only the flag changes and `animated` is ignored here. An override that restyles the cell must
  // still call this version, or isSelected() goes stale, because selected_ is private.
  virtual void setSelected(bool s, bool animated = false) { selected_ = s; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h, bool animated = false) { highlighted_ = h; }
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool e, bool animated = false) { editing_ = e; }
  bool showingDeleteConfirmation() const { return deleteConfirmation_; }
  void setShowingDeleteConfirmation(bool s) { deleteConfirmation_ = s; }
  int indentationLevel() const { return indentation_; }
  void setIndentationLevel(int l) { indentation_ = l; }

  const std::shared_ptr<View>& backgroundView() const { return backgroundView_; }
  void setBackgroundView(std::shared_ptr<View> v);
  const std::shared_ptr<View>& selectedBackgroundView() const { return selectedBackground_; }
  // Unlike setBackgroundView, this only stores the view and does not add it to the cell's
  // subviews.
  void setSelectedBackgroundView(std::shared_ptr<View> v) { selectedBackground_ = std::move(v); }

  // Called before a reused cell is handed out again.
  virtual void prepareForReuse() {}

  // The table showing this cell (null when not shown).
  TableView* tableView() const { return table_; }
  // Decides whether the cell takes taps: respondsToTap() is true only while this pointer is set.
  void setTableView(TableView* t) { table_ = t; }

  bool respondsToTap() const override { return table_ != nullptr; }
  // A tap selects the row through the table, as a user's touch does.
  void touchesBegan() override {}
  void touchesEnded() override;
  std::string kind() const override { return "cell"; }

 private:
  TableViewCellStyle style_;
  // Has no setter, so a cell keeps the identifier it was constructed with.
  std::string reuseId_;
  std::shared_ptr<View> content_;
  // Shared with content_'s subview tree; these members keep the labels alive even if one is
  // removed from its superview.
  std::shared_ptr<Label> textLabel_, detailLabel_;
  std::shared_ptr<ImageView> imageView_;
  CellAccessoryType accessory_ = CellAccessoryType::None, editingAccessory_ = CellAccessoryType::None;
  std::shared_ptr<View> accessoryView_, backgroundView_, selectedBackground_;
  CellSelectionStyle selectionStyle_ = CellSelectionStyle::Blue;
  bool selected_ = false, highlighted_ = false, editing_ = false, deleteConfirmation_ = false;
  int indentation_ = 0;
  // Not owning: the table holds its cells by shared_ptr, so an owning pointer back would form a
  // cycle. It must be reset to null before the table goes away, since touchesEnded() dereferences
  // it.
  TableView* table_ = nullptr;
};

using TableViewCellRef = std::shared_ptr<TableViewCell>;

}  // namespace lumo::platform
