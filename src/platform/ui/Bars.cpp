/*
 * Decides what a bar item shows and does when tapped, and what colours and pictures a navigation
 * bar reports. Titles are looked up through an ordered run of sources, and the first one that
 * applies wins. A tap goes to the custom view if that takes taps, otherwise to the stored action.
 * A bar's own colours and pictures come before those of one shared appearance object, which is
 * read at each call, so a later change to it reaches bars that set nothing.
 */
#include "platform/ui/Bars.h"

#include "platform/ui/EventRecorder.h"
#include "platform/ui/Label.h"
#include "platform/ui/UiState.h"

namespace lumo::platform {

BarButtonItem::BarButtonItem(std::string title, BarButtonItemStyle style, Action action)
    : title_(std::move(title)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(ImageRef image, BarButtonItemStyle style, Action action)
    : image_(std::move(image)), style_(style), action_(std::move(action)) {}

BarButtonItem::BarButtonItem(BarButtonSystemItem item, Action action)
    : system_(item), action_(std::move(action)) {
  if (item == BarButtonSystemItem::Done) style_ = BarButtonItemStyle::Done;
}

BarButtonItem::BarButtonItem(std::shared_ptr<View> customView) : customView_(std::move(customView)) {}

std::string BarButtonItem::systemTitle(BarButtonSystemItem item) {
  switch (item) {
    case BarButtonSystemItem::Done:
      return "完成";
    case BarButtonSystemItem::Cancel:
      return "取消";
    case BarButtonSystemItem::Edit:
      return "编辑";
    case BarButtonSystemItem::Save:
      return "存储";
    case BarButtonSystemItem::Add:
      return "+";
    case BarButtonSystemItem::FlexibleSpace:
    case BarButtonSystemItem::FixedSpace:
      return "";
    case BarButtonSystemItem::Undo:
      return "撤销";
    case BarButtonSystemItem::Redo:
      return "重做";
    // Items without a text of their own here show their English name: Compose reads as "Compose".
    default:
      return systemName(item);
  }
}

std::string BarButtonItem::systemName(BarButtonSystemItem item) {
  // Indexed by the enum's value, so the order must match BarButtonSystemItem: Done is 0 and Redo
  // is 22, the last of 23 names.
  static const char* names[] = {"Done",       "Cancel",  "Edit",        "Save",   "Add",      "FlexibleSpace",
                                "FixedSpace", "Compose", "Reply",       "Action", "Organize", "Bookmarks",
                                "Search",     "Refresh", "Stop",        "Camera", "Trash",    "Play",
                                "Pause",      "Rewind",  "FastForward", "Undo",   "Redo"};
  return names[static_cast<int>(item)];
}

bool BarButtonItem::isSpace() const {
  return system_ &&
         (*system_ == BarButtonSystemItem::FlexibleSpace || *system_ == BarButtonSystemItem::FixedSpace);
}

std::string BarButtonItem::displayTitle() const {
  if (!title_.empty()) return title_;
  // Returns even when the text is empty, so a space does not go on to the custom view or the
  // picture.
  if (system_) return systemTitle(*system_);
  if (customView_) {
    std::string t = customView_->displayText();
    if (!t.empty()) return t;
    for (auto& v : customView_->subviews())
      if (!v->displayText().empty()) return v->displayText();
  }
  if (image_) return image_->describe();
  return {};
}

bool BarButtonItem::tap() {
  if (!enabled_ || isSpace()) return false;
  // The handler may drop the last outside reference to this item; the lock keeps it alive until
  // the tap is over.
  auto keep = weak_from_this().lock();
  // Recorded before the handler runs, so the event carries the title that was tapped even if the
  // handler changes it.
  EventRecorder::record("bar.tap", displayTitle());
  if (customView_ && customView_->respondsToTap()) {
    customView_->tap();
    return true;
  }
  if (action_) {
    // Calls a copy: a handler that calls setAction() on this item would otherwise destroy the
    // function while it runs.
    auto a = action_;
    a(*this);
    return true;
  }
  return false;
}

void NavigationItem::setLeftBarButtonItem(BarButtonItemRef i, bool) {
  left_.clear();
  if (i) left_.push_back(std::move(i));
}

void NavigationItem::setRightBarButtonItem(BarButtonItemRef i, bool) {
  right_.clear();
  if (i) right_.push_back(std::move(i));
}

std::string NavigationItem::displayTitle() const {
  if (titleView_) {
    // The view's own text comes first, then a non-empty label among its direct children, then any
    // child with text, and last the plain title.
    std::string t = titleView_->displayText();
    if (!t.empty()) return t;
    // A title view of several parts (an activity indicator beside its text) reads as its text.
    for (auto& v : titleView_->subviews())
      if (auto* label = dynamic_cast<const Label*>(v.get()); label && !label->text().empty())
        return label->text();
    for (auto& v : titleView_->subviews())
      if (!v->displayText().empty()) return v->displayText();
  }
  return title_;
}

NavigationBar::Appearance& NavigationBar::appearance() {
  static Appearance a;
  return a;
}

NavigationBar::NavigationBar() : View(Rect(0, 0, 320, 44)) {}

std::optional<Color> NavigationBar::barTintColor() const {
  return barTint_ ? barTint_ : appearance().barTintColor;
}

std::optional<Color> NavigationBar::titleTextColor() const {
  return titleColor_ ? titleColor_ : appearance().titleTextColor;
}

// The metrics must match exactly, in the bar's own map and then in the appearance's; with neither,
// the result is null.
ImageRef NavigationBar::backgroundImage(BarMetrics m) const {
  if (auto it = backgrounds_.find(static_cast<int>(m)); it != backgrounds_.end()) return it->second;
  auto& a = appearance().backgroundImages;
  if (auto it = a.find(static_cast<int>(m)); it != a.end()) return it->second;
  return nullptr;
}

// Null erases the entry instead of storing it: a stored null would be found first and hide the
// appearance's picture.
void NavigationBar::setBackgroundImage(ImageRef img, BarMetrics m) {
  if (img)
    backgrounds_[static_cast<int>(m)] = std::move(img);
  else
    backgrounds_.erase(static_cast<int>(m));
}

void NavigationBar::pushNavigationItem(std::shared_ptr<NavigationItem> item, bool) {
  if (item) items_.push_back(std::move(item));
}

void NavigationBar::popNavigationItem(bool) {
  if (!items_.empty()) items_.pop_back();
}

}  // namespace lumo::platform
