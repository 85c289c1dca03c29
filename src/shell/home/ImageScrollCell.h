/*
 * Joins a table cell to the shared paging logic, with the cell itself as the pager's host view.
 */
#pragma once
// The banner built into a table cell, without tap callbacks.
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/TableViewCell.h"
#include "shell/home/BannerPager.h"

namespace lumo {

class ImageScrollCell : public platform::TableViewCell, public BannerPagerHost {
 public:
  explicit ImageScrollCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                           std::string reuseIdentifier = {});
  ~ImageScrollCell() override;

  // With a null delegate, a touched picture has nobody to tell.
  void setImageArray(const platform::Value& list) { pager_.setImageArray(list, nullptr); }
  void setSelected(bool s, bool animated = false) override { TableViewCell::setSelected(s, animated); }

  // Cells share this number, so one cell's automatic step also moves another's next page.
  static int& pageCounter();
};

}  // namespace lumo
