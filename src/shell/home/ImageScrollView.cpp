#include "shell/home/ImageScrollView.h"

#include "platform/core/Paths.h"
#include "platform/ui/Image.h"

namespace lumo {

using namespace lumo::platform;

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

ImageRef ImageScrollView::placeholderFor(const std::string& address) {
  std::string last = address;
  // The query and fragment are no part of the address's path: "a.png?v=2" shows the package's a.png.
  if (auto q = last.find_first_of("?#"); q != std::string::npos) last.resize(q);
  if (auto slash = last.rfind('/'); slash != std::string::npos) last = last.substr(slash + 1);
  // The address comes from the content server: it never names a file outside the package pictures.
  if (last.empty() || !Paths::isSafeFileName(last) || last.find("..") != std::string::npos) return nullptr;
  return Image::named(last);
}

std::string ImageScrollView::addressAt(const Value& list, size_t index) {
  const auto& items = list.asArray();
  if (index >= items.size()) return {};  // an index past the list would read outside it
  // Each entry by itself, not by the list's last one: a record read as a text, or a text read as a
  // record, in a mixed list would end the process.
  if (items[index].isString()) return items[index].asString();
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
