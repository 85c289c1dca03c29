#pragma once
// The headless view: a node of the view tree that holds its state (frame, tag, hidden, alpha,
// colours, outlet name, subviews). Nothing is drawn; tests and the terminal read the state.
//
// Views are always made with std::make_shared (or View::make) and owned by their superview;
// the superview pointer is a plain back pointer cleared when the view is removed.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace lumo::platform {

class Window;
class ViewController;

enum class ContentMode {
  ScaleToFill,
  ScaleAspectFit,
  ScaleAspectFill,
  Redraw,
  Center,
  Top,
  Bottom,
  Left,
  Right
};

// Autoresizing flags (combine with |).
enum AutoresizingMask : unsigned {
  AutoresizingNone = 0,
  FlexibleLeftMargin = 1,
  FlexibleWidth = 2,
  FlexibleRightMargin = 4,
  FlexibleTopMargin = 8,
  FlexibleHeight = 16,
  FlexibleBottomMargin = 32,
};

// How an animation's values move between start and end.
enum class AnimationCurve { EaseInOut, EaseIn, EaseOut, Linear };

class View : public std::enable_shared_from_this<View> {
 public:
  View() = default;
  explicit View(Rect frame) : frame_(frame) {}
  virtual ~View();
  View(const View&) = delete;
  View& operator=(const View&) = delete;

  template <class T = View, class... A>
  static std::shared_ptr<T> make(A&&... args) {
    return std::make_shared<T>(std::forward<A>(args)...);
  }

  // Geometry.
  Rect frame() const { return frame_; }
  virtual void setFrame(Rect f);
  Rect bounds() const { return Rect(0, 0, frame_.width(), frame_.height()); }
  Point center() const { return {frame_.midX(), frame_.midY()}; }
  void setCenter(Point c);
  unsigned autoresizingMask() const { return autoresizing_; }
  void setAutoresizingMask(unsigned m) { autoresizing_ = m; }
  Transform transform() const { return transform_; }
  void setTransform(Transform t) { transform_ = t; }

  // Appearance.
  int tag() const { return tag_; }
  void setTag(int t) { tag_ = t; }
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool h) { hidden_ = h; }
  double alpha() const { return alpha_; }
  void setAlpha(double a) { alpha_ = a; }
  const std::optional<Color>& backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> c) { background_ = c; }
  // What a screen reader says for the view (pictures are shown by it where they have one).
  const std::string& accessibilityLabel() const { return accessibilityLabel_; }
  void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
  // A background picture repeated as a pattern (the platform's pattern colour).
  const ImageRef& backgroundPattern() const { return backgroundPattern_; }
  void setBackgroundPattern(ImageRef pattern) { backgroundPattern_ = std::move(pattern); }
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; }
  bool clipsToBounds() const { return masksToBounds_; }
  void setClipsToBounds(bool m) { masksToBounds_ = m; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { borderWidth_ = w; }
  const std::optional<Color>& borderColor() const { return borderColor_; }
  void setBorderColor(std::optional<Color> c) { borderColor_ = c; }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m) { contentMode_ = m; }
  bool isUserInteractionEnabled() const { return interaction_; }
  void setUserInteractionEnabled(bool e) { interaction_ = e; }
  bool isMultipleTouchEnabled() const { return multipleTouch_; }
  void setMultipleTouchEnabled(bool e) { multipleTouch_ = e; }
  std::optional<Color> tintColor() const { return tint_; }
  void setTintColor(std::optional<Color> c) { tint_ = c; }

  // The name a screen gives the view (its outlet), used to find it.
  const std::string& outletName() const { return outlet_; }
  void setOutletName(std::string n) { outlet_ = std::move(n); }

  // Hierarchy.
  View* superview() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  void addSubview(std::shared_ptr<View> v);
  void insertSubview(std::shared_ptr<View> v, size_t index);
  void insertSubviewBelow(std::shared_ptr<View> v, const View* sibling);
  void insertSubviewAbove(std::shared_ptr<View> v, const View* sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const View* v);
  void sendSubviewToBack(const View* v);
  bool isDescendantOf(const View* v) const;
  // This view or the first descendant (depth first) with the tag / outlet name.
  View* viewWithTag(int tag);
  View* findOutlet(const std::string& name);
  std::shared_ptr<View> sharedSelf() { return shared_from_this(); }
  // The window at the root of the tree, if any.
  Window* window() const;
  // The controller whose main view this is (null for other views).
  ViewController* viewController() const { return controller_; }
  void setViewController(ViewController* vc) { controller_ = vc; }
  // The nearest controller up the tree.
  ViewController* owningController() const;

  // Hidden, transparent or outside a window: not on screen.
  bool isVisible() const;
  bool isEffectivelyInteractive() const;

  // Layout.
  virtual void layoutSubviews() {}
  void setNeedsLayout() { needsLayout_ = true; }
  void layoutIfNeeded();
  virtual Size sizeThatFits(Size s) const { return frame_.size; }
  void sizeToFit();
  // Drawing: drawRect runs when the view enters a window and on setNeedsDisplay while it is in
  // one (nothing is painted; subclasses use it as the platform's drawing hook).
  void setNeedsDisplay();
  virtual void drawRect(Rect) {}

  // First responder (text input). Only views that take text can become it.
  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder() { return false; }
  bool resignFirstResponder() { return resignResponder(false); }
  // Gives up the first responder; `force` skips the delegate's consent.
  virtual bool resignResponder(bool force) { return true; }
  bool isFirstResponder() const;
  // Makes the first responder inside this view resign; with `force` even against its delegate.
  bool endEditing(bool force);

  // Touch handling, as the platform's responder chain: a view that does not handle a touch
  // passes it to its superview (the default). Controls handle their own touches.
  virtual void touchesBegan() {
    if (superview_) superview_->touchesBegan();
  }
  virtual void touchesEnded() {
    if (superview_) superview_->touchesEnded();
  }
  // Tap handlers stand for the platform's tap gesture recognisers: a tap inside the view (not on
  // a control or an editable text area) runs the handlers of the nearest view that has some,
  // instead of the touches.
  void addTapHandler(std::function<void(View&)> handler) { tapHandlers_.push_back(std::move(handler)); }
  void removeTapHandlers() { tapHandlers_.clear(); }
  bool hasTapHandler() const { return !tapHandlers_.empty(); }
  // Whether a tap here does something of its own (drivers prefer such views).
  virtual bool respondsToTap() const { return hasTapHandler(); }
  // Whether this view keeps a tap from the tap handlers above it, as controls do.
  virtual bool keepsTapFromGestures() const { return false; }
  // A finger lands on this view and lifts.
  void tap();

  // For the terminal and the driver: a short kind name ("label", "button" ...) and the text the
  // view shows (empty for plain views).
  virtual std::string kind() const { return "view"; }
  virtual std::string displayText() const { return {}; }

  // Animations finish at once: `animations` runs now, the animation is recorded (its duration and
  // timing curve, at the platform clock's time), then `completion(true)` runs. The platform's
  // default curve is ease-in-out.
  static void animate(double duration, const std::function<void()>& animations,
                      const std::function<void(bool)>& completion = {}, double delay = 0);
  static void animate(double duration, AnimationCurve curve, const std::function<void()>& animations,
                      const std::function<void(bool)>& completion = {});

  // A push transition of the view's layer (the new content slides in from one side), added under
  // `key`: it finishes at once like the animations above and is recorded with its duration, side
  // and timing (the platform's default timing).
  void addPushTransition(double duration, bool fromLeft, const std::string& key);

  // Hooks when the view moves.
  virtual void didMoveToSuperview() {}
  virtual void didMoveToWindow() {}

 protected:
  void notifyMovedToWindow();

 private:
  void detachChild(const View* v);

  Rect frame_;
  unsigned autoresizing_ = 0;
  Transform transform_;
  int tag_ = 0;
  bool hidden_ = false;
  double alpha_ = 1;
  std::optional<Color> background_;
  ImageRef backgroundPattern_;
  std::string accessibilityLabel_;
  double cornerRadius_ = 0;
  bool masksToBounds_ = false;
  double borderWidth_ = 0;
  std::optional<Color> borderColor_;
  bool opaque_ = true;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  bool interaction_ = true;
  bool multipleTouch_ = false;
  std::optional<Color> tint_;
  std::string outlet_;
  View* superview_ = nullptr;
  std::vector<std::shared_ptr<View>> subviews_;
  ViewController* controller_ = nullptr;
  bool needsLayout_ = false;
  std::vector<std::function<void(View&)>> tapHandlers_;
};

using ViewRef = std::shared_ptr<View>;

}  // namespace lumo::platform
