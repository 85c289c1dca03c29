#pragma once
// What the two hotel lists (hotels, bookings) do alike with their rows.
#include <memory>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TableViewCell.h"

namespace lumo::HotelRows {

// The row's cell of kind `Cell` (reused when one is free), without selection highlight, filled
// with the row's record.
template <class Cell>
platform::TableViewCellRef cellFor(platform::TableView& table, const char* reuseId, const platform::Value& record) {
  auto reused = std::dynamic_pointer_cast<Cell>(table.dequeueReusableCellWithIdentifier(reuseId));
  auto cell = reused ? reused : std::make_shared<Cell>();
  cell->setSelectionStyle(platform::CellSelectionStyle::None);
  cell->setItemInfo(record);
  return cell;
}

// A label named `outlet` added to `parent`.
inline std::shared_ptr<platform::Label> label(platform::View& parent, platform::Rect frame, const char* outlet) {
  auto made = std::make_shared<platform::Label>(frame);
  made->setOutletName(outlet);
  parent.addSubview(made);
  return made;
}

// The record of a tapped row of section 0; null for the no-data row or anything else.
inline const platform::Value* tapped(const platform::Value& rows, platform::IndexPath ip) {
  if (ip.section != 0 || ip.row < 0 || static_cast<size_t>(ip.row) >= rows.size()) return nullptr;
  return &rows[static_cast<size_t>(ip.row)];
}

}  // namespace lumo::HotelRows
