#pragma once
// One grid row of app tiles, used by the home screen and the app manager. A press on a tile calls
// itemPressed of the screen that shows the cell, with the tile (its tag says which item).
#include <memory>
#include <vector>

#include "platform/core/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/TableViewCell.h"
#include "platform/ui/ViewController.h"
#include "shell/VKButton.h"

namespace lumo {

// A screen that shows app tiles.
class AppTileScreen {
 public:
  virtual ~AppTileScreen() = default;
  virtual void itemPressed(platform::Button& tile) = 0;
};

class AppListCell : public platform::TableViewCell {
 public:
  static constexpr const char* kAddTitle = "添加更多";
  static constexpr const char* kAddPicture = "addItem";

  explicit AppListCell(platform::TableViewCellStyle style = platform::TableViewCellStyle::Default,
                       std::string reuseIdentifier = {});

  // Clears the content background and creates one tile per column.
  void initElements();
  void hideItems();
  // Shows the tile of `column` with `tag` and the look of `item`; no item makes it the add tile.
  void setItemElement(int tag, int column, const platform::Value* item);

  const std::vector<std::shared_ptr<VKButton>>& itemsArray() const { return items_; }
  // The screen that hears the presses. Held weakly: a strong hold would close the loop screen ->
  // table -> cell -> screen, and no screen that showed a row would ever be freed.
  void setObj(const std::shared_ptr<platform::ViewController>& screen) { obj_ = screen; }
  std::shared_ptr<platform::ViewController> obj() const { return obj_.lock(); }

 private:
  std::vector<std::shared_ptr<VKButton>> items_;
  std::weak_ptr<platform::ViewController> obj_;
};

}  // namespace lumo
