#include "shell/home/ImageScrollView.h"

#include "platform/core/Paths.h"
#include "platform/ui/Image.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// The package picture shown until the address's picture arrives: the one named like the
// address's last path component (nothing for a name that is not a plain file name).
ImageRef placeholderFor(const std::string& address) {
  std::string last = address;
  if (auto q = last.find_first_of("?#"); q != std::string::npos) last.resize(q);
  if (auto slash = last.rfind('/'); slash != std::string::npos) last = last.substr(slash + 1);
  if (last.empty() || !Paths::isSafeFileName(last)) return nullptr;
  return Image::named(last);
}

}  // namespace

ImageScrollView::ImageScrollView() {
  setUp();
}

ImageScrollView::ImageScrollView(Rect frame) : ScrollView(frame) {
  setUp();
}

void ImageScrollView::setUp() {
  setPagingEnabled(true);
  setShowsHorizontalScrollIndicator(false);
  setShowsVerticalScrollIndicator(false);
}

std::string ImageScrollView::addressAt(const Value& list, size_t index) {
  const auto& items = list.asArray();
  if (index >= items.size()) return {};
  if (!items.empty() && items.back().isString()) return items[index].asString();
  return items[index].getString("IMAGE_URL");
}

void ImageScrollView::setImageUrls(const Value& list) {
  for (auto& v : std::vector<std::shared_ptr<View>>(subviews())) v->removeFromSuperview();
  const double w = frame().width(), h = frame().height();
  const Size picture{w - insets_.left - insets_.right, h - insets_.top - insets_.bottom};
  const size_t n = list.asArray().size();
  setContentSize({static_cast<double>(n) * w, h});
  for (size_t i = 0; i < n; ++i) {
    auto view = std::make_shared<ImageTouchView>(
        Rect(insets_.left + static_cast<double>(i) * w, 0, picture.width, picture.height));
    view->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    view->setTag(static_cast<int>(i));
    view->setOutletName("picture" + std::to_string(i));  // so a person can tap it by name
    view->setDelegate(touchDelegate_.get());
    const std::string address = addressAt(list, i);
    view->setImageUrl(address, placeholderFor(address));
    addSubview(view);
  }
}

}  // namespace lumo
