#pragma once
// Windows (the key window and additional ones), the main screen, orientation and status bar.
#include <memory>
#include <vector>

#include "platform/ui/UiState.h"
#include "platform/ui/View.h"

namespace lumo::platform {

class ViewController;

class Window : public View {
 public:
  explicit Window(Rect frame);
  Window();
  ~Window() override;

  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  // Replaces the root screen; its view fills the window and, when the window shows, it appears.
  void setRootViewController(std::shared_ptr<ViewController> vc);
  // Shows the window and makes it the key window.
  void makeKeyAndVisible();
  void makeKeyWindow();
  bool isKeyWindow() const;
  void setHidden(bool h) override;
  double windowLevel() const { return level_; }
  void setWindowLevel(double l) { level_ = l; }
  // Takes the window off the screen (and out of the window list).
  void close();

  // The screen in front: the root, then what it presents, then the top of a navigation stack.
  ViewController* topViewController() const;

  static Window* keyWindow();
  static std::shared_ptr<Window> keyWindowRef();
  // The windows on screen, in the order they appeared.
  static std::vector<std::shared_ptr<Window>> windows();

  std::string kind() const override { return "window"; }

 private:
  void registerShown();
  std::shared_ptr<ViewController> root_;
  double level_ = 0;
};

class Screen {
 public:
  // The main screen's bounds (from the device values: 320 x 568 by default) and scale.
  static Rect bounds();
  static double scale();
  // The screen's current mode in pixels (bounds times scale): 640 x 1136 for a 4-inch retina
  // screen, the default.
  static Size currentModeSize();
  // The bounds less the 20-point status bar (when shown).
  static Rect applicationFrame();
  // The present interface orientation.
  static InterfaceOrientation orientation();
  // The device turns: the top screen is asked whether it rotates; true when it did.
  static bool rotate(InterfaceOrientation o);
};

enum class StatusBarStyle { Default = 0, LightContent = 1, BlackOpaque = 2 };

class StatusBar {
 public:
  static StatusBarStyle style();
  static void setStyle(StatusBarStyle s, bool animated = false);
  static bool isHidden();
  static void setHidden(bool h, bool animated = false);
  // The spinning network activity indicator in the status bar.
  static bool isNetworkActivityIndicatorVisible();
  static void setNetworkActivityIndicatorVisible(bool visible);
};

}  // namespace lumo::platform
