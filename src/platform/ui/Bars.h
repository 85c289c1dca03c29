/*
 * Holds the state of bars and their items and leaves drawing to whoever reads it. A navigation
 * item carries the title and the left and right button items of one screen; a navigation bar keeps
 * a stack of such items, while a toolbar keeps a flat list of button items. Items and views are
 * shared by pointer, so a change made to an item is seen through each bar that holds it. The
 * setters only store, and texts, colours and pictures are worked out when asked for.
 */
#pragma once
// Bar button items, navigation items, the navigation bar and the toolbar.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Image.h"
#include "platform/ui/Text.h"
#include "platform/ui/View.h"

namespace lumo::platform {

enum class BarButtonItemStyle { Plain, Bordered, Done };
// The values run from 0 without gaps and index the name table in systemName(), so a new entry
// needs its name at the same position there.
enum class BarButtonSystemItem {
  Done,
  Cancel,
  Edit,
  Save,
  Add,
  FlexibleSpace,
  FixedSpace,
  Compose,
  Reply,
  Action,
  Organize,
  Bookmarks,
  Search,
  Refresh,
  Stop,
  Camera,
  Trash,
  Play,
  Pause,
  Rewind,
  FastForward,
  Undo,
  Redo,
};

// Meant to be owned by a shared_ptr, since tap() locks a reference to itself while the handler
// runs. Title, picture, system item and custom view can be set side by side; displayTitle()
// settles which one is read.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
 public:
  using Action = std::function<void(BarButtonItem&)>;

  BarButtonItem() = default;
  BarButtonItem(std::string title, BarButtonItemStyle style, Action action = {});
  BarButtonItem(ImageRef image, BarButtonItemStyle style, Action action = {});
  BarButtonItem(BarButtonSystemItem item, Action action = {});
  explicit BarButtonItem(std::shared_ptr<View> customView);
  virtual ~BarButtonItem() = default;

  const std::string& title() const { return title_; }
  // A title set here wins over the system item's: a Done item given "OK" shows "OK", and an empty
  // string brings back "完成".
  void setTitle(std::string t) { title_ = std::move(t); }
  const ImageRef& image() const { return image_; }
  void setImage(ImageRef i) { image_ = std::move(i); }
  const ImageRef& landscapeImagePhone() const { return landscapeImage_; }
  void setLandscapeImagePhone(ImageRef i) { landscapeImage_ = std::move(i); }
  BarButtonItemStyle style() const { return style_; }
  void setStyle(BarButtonItemStyle s) { style_ = s; }
  // Set by the constructor alone; there is no setter, so an item stays the system item it was made
  // as.
  const std::optional<BarButtonSystemItem>& systemItem() const { return system_; }
  const std::shared_ptr<View>& customView() const { return customView_; }
  void setCustomView(std::shared_ptr<View> v) { customView_ = std::move(v); }
  double width() const { return width_; }
  void setWidth(double w) { width_ = w; }
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c) { tint_ = c; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  EdgeInsets imageInsets() const { return imageInsets_; }
  void setImageInsets(EdgeInsets e) { imageInsets_ = e; }
  // A reference to the stored function, which setAction() replaces; copy it before calling it if
  // the handler may do that.
  const Action& action() const { return action_; }
  void setAction(Action a) { action_ = std::move(a); }

  // The title the bar shows: the title, the system item's title ("完成", "取消" ...), the
  // custom view's text, or the picture's name.
  std::string displayTitle() const;
  // The system item's title in the platform's Chinese texts, empty for spaces; also its
  // English name for matching ("Done", "Cancel" ...).
  static std::string systemTitle(BarButtonSystemItem item);
  // Names the spaces too, where systemTitle() gives an empty string: FixedSpace returns
  // "FixedSpace".
  static std::string systemName(BarButtonSystemItem item);
  bool isSpace() const;
  // A tap: the custom view's tap (a button's touch events), else the action.
  bool tap();

 private:
  std::string title_;
  ImageRef image_, landscapeImage_;
  BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
  std::optional<BarButtonSystemItem> system_;
  std::shared_ptr<View> customView_;
  double width_ = 0;
  std::optional<Color> tint_;
  // When false, tap() returns false at once: no event is recorded and neither the custom view nor
  // the action runs.
  bool enabled_ = true;
  int tag_ = 0;
  EdgeInsets imageInsets_;
  // May be empty; tap() then returns false unless the custom view takes the tap.
  Action action_;
};

using BarButtonItemRef = std::shared_ptr<BarButtonItem>;

class NavigationItem {
 public:
  const std::string& title() const { return title_; }
  void setTitle(std::string t) { title_ = std::move(t); }
  const std::shared_ptr<View>& titleView() const { return titleView_; }
  void setTitleView(std::shared_ptr<View> v) { titleView_ = std::move(v); }
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string p) { prompt_ = std::move(p); }
  bool hidesBackButton() const { return hidesBack_; }
  void setHidesBackButton(bool h, bool animated = false) { hidesBack_ = h; }
  const BarButtonItemRef& backBarButtonItem() const { return backItem_; }
  void setBackBarButtonItem(BarButtonItemRef i) { backItem_ = std::move(i); }

  // The first entry of the list, or null when it is empty. The single setter replaces the whole
  // list, so setting one item after a list of three leaves one.
  BarButtonItemRef leftBarButtonItem() const { return left_.empty() ? nullptr : left_.front(); }
  void setLeftBarButtonItem(BarButtonItemRef i, bool animated = false);
  const std::vector<BarButtonItemRef>& leftBarButtonItems() const { return left_; }
  // Stores the list as given, null entries included, whereas the single setter turns null into an
  // empty list.
  void setLeftBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false) {
    left_ = std::move(items);
  }
  BarButtonItemRef rightBarButtonItem() const { return right_.empty() ? nullptr : right_.front(); }
  void setRightBarButtonItem(BarButtonItemRef i, bool animated = false);
  const std::vector<BarButtonItemRef>& rightBarButtonItems() const { return right_; }
  void setRightBarButtonItems(std::vector<BarButtonItemRef> items, bool animated = false) {
    right_ = std::move(items);
  }

  // The title the bar shows: the title view's text (or that of its first subview with text),
  // else the title.
  std::string displayTitle() const;

 private:
  std::string title_, prompt_;
  std::shared_ptr<View> titleView_;
  bool hidesBack_ = false;
  BarButtonItemRef backItem_;
  std::vector<BarButtonItemRef> left_, right_;
};

enum class BarStyle { Default, Black, BlackTranslucent };
enum class BarMetrics { Default = 0, LandscapePhone = 1 };

class NavigationBar : public View {
 public:
  // Appearance shared by every bar (the platform's appearance proxy).
  struct Appearance {
    std::map<int, ImageRef> backgroundImages;  // by bar metrics
    std::optional<Color> barTintColor, tintColor, titleTextColor;
  };
  // One instance, made on first use and handed out by reference: writing to it changes what each
  // bar without a value of its own reports.
  static Appearance& appearance();

  NavigationBar();

  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s) { barStyle_ = s; }
  std::optional<Color> barTintColor() const;
  // An empty value clears the bar's own colour, and barTintColor() reports the appearance's again.
  void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
  std::optional<Color> titleTextColor() const;
  void setTitleTextColor(std::optional<Color> c) { titleColor_ = c; }
  ImageRef backgroundImage(BarMetrics m = BarMetrics::Default) const;
  void setBackgroundImage(ImageRef img, BarMetrics m = BarMetrics::Default);

  // The bar's own items when it stands alone (a bar inside a picker or a page); a bar of a
  // navigation controller shows the stack's items instead.
  const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
  // Null is ignored, so topItem() gives null only for an empty stack.
  void pushNavigationItem(std::shared_ptr<NavigationItem> item, bool animated = false);
  // Does nothing on an empty stack, and may remove the last item.
  void popNavigationItem(bool animated = false);
  std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }

  std::string kind() const override { return "navbar"; }

 private:
  bool translucent_ = true;
  BarStyle barStyle_ = BarStyle::Default;
  // Empty means "not set here": the getters then ask the appearance.
  std::optional<Color> barTint_, titleColor_;
  std::map<int, ImageRef> backgrounds_;
  // The back of the vector is the top of the stack: after pushing A and B, topItem() is B, and
  // after a pop it is A.
  std::vector<std::shared_ptr<NavigationItem>> items_;
};

class Toolbar : public View {
 public:
  // Needed beside the using line below, because inherited constructors do not include the base's
  // default one.
  Toolbar() : View(Rect(0, 0, 320, 44)) {}
  using View::View;
  const std::vector<BarButtonItemRef>& items() const { return items_; }
  void setItems(std::vector<BarButtonItemRef> items, bool animated = false) { items_ = std::move(items); }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  BarStyle barStyle() const { return barStyle_; }
  void setBarStyle(BarStyle s) { barStyle_ = s; }
  // The toolbar's own value alone; unlike the navigation bar, it does not fall back to a shared
  // appearance.
  std::optional<Color> barTintColor() const { return barTint_; }
  void setBarTintColor(std::optional<Color> c) { barTint_ = c; }
  std::string kind() const override { return "toolbar"; }

 private:
  std::vector<BarButtonItemRef> items_;
  bool translucent_ = false;
  BarStyle barStyle_ = BarStyle::Default;
  std::optional<Color> barTint_;
};

}  // namespace lumo::platform
