#pragma once
// The screen extension every screen of the application builds on: the navigation-bar parts (the
// title label, back buttons, a right button with two overridable hooks), a two-button alert, an
// empty-field test and a few layout shortcuts.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace lumo {

class MirelUIViewController : public platform::ViewController, public platform::AlertViewDelegate {
 public:
  explicit MirelUIViewController(std::string nibName = {});

  // Creates a screen of class T from the named layout resource (or plainly when empty), with
  // title, back button and right button (the combined initialiser).
  template <class T>
  static std::shared_ptr<T> initMirelViewControllerEX(const std::string& title,
                                                      const std::optional<std::string>& backTitle,
                                                      const std::string& nibName,
                                                      const std::optional<std::string>& rightBar) {
    auto screen = std::make_shared<T>(nibName);
    screen->applyMirelEX(title, backTitle, rightBar);
    return screen;
  }

  // The navigation item decorated instead of the screen's own (screens whose visible bar is not
  // their navigation controller's); null for the screen's own.
  virtual platform::NavigationItem* navItem() { return nullptr; }

  // Title label: white system font 20, centred in the view's width and in a 44-point bar.
  void createTitle();
  // Back button with the package picture of that name (by screen scale), else "back".
  void initBackTitle(const std::optional<std::string>& pictureName);
  // Small 20 x 17 back button with "<name>.png" and "<name>_a.png".
  void initBackItemWithImageName(const std::string& baseName);
  // Right button: "下一步" runs nextStep(), any other title showInfo(); no title adds nothing.
  void initRightBar(const std::optional<std::string>& title);
  // Pops the screen's navigation stack, animated.
  void gotoBackEx();
  // Hooks of the right button.
  virtual void showInfo() {}
  virtual void nextStep() {}

  // True for a field with no text; spaces are text.
  static bool checkEmpty(const platform::TextField& field);
  // Alert with the first text as its cancel button and the second as its other button, this
  // screen as its delegate.
  std::shared_ptr<platform::AlertView> showMessage(const std::string& message, const std::string& title,
                                                   const std::optional<std::string>& leftButtonText,
                                                   const std::optional<std::string>& rightButtonText);

  static std::shared_ptr<platform::Label> createLabel(platform::Rect frame, const std::string& text,
                                                      const std::optional<platform::Color>& textColor,
                                                      platform::Font font, bool shadow);
  static void setLabel(platform::Label& label, platform::Rect frame, const std::string& text,
                       const std::optional<platform::Color>& textColor, platform::Font font, bool shadow);
  static void setImgeButton(platform::Rect frame, platform::Button& button, const std::string& normal,
                            const std::string& highlighted, int tag, const std::optional<std::string>& title,
                            platform::Color titleColor, platform::Font font);
  static void setBackgroundImageButton(platform::Rect frame, platform::Button& button,
                                       const std::string& normal, const std::string& highlighted, int tag,
                                       const std::optional<std::string>& title, platform::Color titleColor,
                                       platform::Font font);
  static void setScrollviewProperty(platform::ScrollView& scroll, platform::Size contentSize);
  static void setTextInputProperty(platform::TextField& field, platform::BorderStyle borderStyle,
                                   const std::string& placeholder, bool secureTextEntry,
                                   platform::KeyboardType keyboardType);

  void applyMirelEX(const std::string& title, const std::optional<std::string>& backTitle,
                    const std::optional<std::string>& rightBar);

 protected:
  platform::NavigationItem& targetNavigationItem();
  // The right button of a bar, placed 12 points from the bar's right edge.
  void placeRightButton(platform::NavigationItem& item, const std::string& title, const std::string& normal,
                        const std::string& highlighted, bool next);
};

}  // namespace lumo
