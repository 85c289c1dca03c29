#include "shell/home/AppListCell.h"

#include "platform/ui/Image.h"
#include "shell/ImageUtils.h"
#include "shell/home/AppList.h"

namespace lumo {

using namespace lumo::platform;

AppListCell::AppListCell(TableViewCellStyle style, std::string reuseIdentifier)
    : TableViewCell(style, std::move(reuseIdentifier)) {
  initElements();
}

void AppListCell::initElements() {
  contentView().setBackgroundColor(Color::clear());
  const auto grid = GridGeometry::current();
  auto white = UIImageSize::imageWithColor(Color::white());
  for (int i = 0; i < grid.columns; ++i) {
    auto tile = std::make_shared<VKButton>(Rect(grid.side * i, 0, grid.side - 0.5, grid.side - 0.5));
    tile->setOutletName("tile" + std::to_string(i));
    tile->setScaleEnable(true);
    tile->setLayoutType(0);
    tile->setBackgroundImage(white, StateNormal);
    tile->setBackgroundImage(white, StateHighlighted);
    tile->setContentMode(ContentMode::ScaleAspectFit);
    tile->setImageEdgeInsets({10, 20, 10, 20});
    tile->titleLabel().setFont(Font::system(10));
    tile->titleLabel().setTextAlignment(TextAlignment::Center);
    tile->setTitleColor(Color::white(1.0 / 3.0));
    // The tile lives inside the cell, so the cell outlives every press.
    AppListCell* cell = this;
    tile->addTarget(TouchUpInside, [cell](Control& c) {
      auto screen = cell->obj_.lock();
      if (auto* handler = dynamic_cast<AppTileScreen*>(screen.get()))
        handler->itemPressed(static_cast<Button&>(c));
    });
    contentView().addSubview(tile);
    items_.push_back(tile);
  }
}

void AppListCell::hideItems() {
  for (auto& tile : items_) tile->setHidden(true);
}

void AppListCell::setItemElement(int tag, int column, const Value* item) {
  // A column the row has no tile for (the screen grew wider than when the cell was made) shows
  // nothing; reading past the tiles would end the process.
  if (column < 0 || static_cast<size_t>(column) >= items_.size()) return;
  auto& tile = *items_[column];
  tile.setHidden(false);
  tile.setTag(tag);
  if (item) {
    auto named = [item](const char* key) -> ImageRef {
      const Value* name = item->find(key);
      return name && name->isString() ? UIImageSize::imageName(name->asString()) : nullptr;
    };
    tile.setImage(named("normal"), StateNormal);
    tile.setImage(named("heighLight"), StateHighlighted);
    tile.setTitle(MenuItem::title(*item), StateNormal);
  } else {
    tile.setImage(Image::named(kAddPicture), StateNormal);
    // A reused tile would otherwise show the pressed picture of the app it showed before.
    tile.setImage(nullptr, StateHighlighted);
    tile.setTitle(std::string(kAddTitle), StateNormal);
  }
}

}  // namespace lumo
