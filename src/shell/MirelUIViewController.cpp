/*
 * Dresses a screen's navigation bar and styles the labels, buttons, scroll views and text fields
 * that screens lay out by hand. The bar helpers build a button, bind it to a method of this screen
 * through screenAction, and put it on a navigation item, which is the state they share. Back
 * buttons all end in gotoBackEx, while right buttons end in one of two virtual hooks, chosen by
 * comparing the title with kNextStepTitle. applyMirelEX does title, back and right button in one
 * call, and createTitle reads the title, so that has to be set first. The remaining helpers keep
 * nothing on the screen and only change the control they are given.
 */
#include "shell/MirelUIViewController.h"

#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"
#include "shell/ImageUtils.h"
#include "shell/JXLabel.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

MirelUIViewController::MirelUIViewController(std::string nibName) : ViewController(std::move(nibName)) {}

// An override of navItem() wins over the screen's own item. Within this class initRightBar asks
// here, while the title and back button helpers and applyMirelEX write to navigationItem()
// directly.
NavigationItem& MirelUIViewController::targetNavigationItem() {
  if (auto* item = navItem()) return *item;
  return navigationItem();
}

void MirelUIViewController::createTitle() {
  // Without a title the present title view stays as it is.
  if (title().empty()) return;
  Size s = TextMetrics::measure(title(), Font::boldSystem(20));
  double width = view().frame().width();
  // Half of the leftover space goes on each side: an 80 x 24 title in a 320-point view gets x =
  // 120 and y = 10. The frame is computed once, from the width the view has now.
  auto label = std::make_shared<Label>(Rect((width - s.width) / 2, (44 - s.height) / 2, s.width, s.height));
  label->setTextColor(Color::white());
  label->setBackgroundColor(Color::clear());
  label->setFont(Font::system(20));
  label->setText(title());
  navigationItem().setTitleView(label);
}

void MirelUIViewController::gotoBackEx() {
  // Outside a navigation stack a tap does nothing. The pop may release the stack's hold on this
  // screen, so no member should be touched after it.
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void MirelUIViewController::initBackTitle(const std::optional<std::string>& pictureName) {
  ImageRef picture = pictureName ? UIImageSize::imageName(*pictureName) : nullptr;
  // Reached both when no name was given and when the name led to no picture, so the button has a
  // picture to show in either case.
  if (!picture) picture = Image::named("back");
  auto item = std::make_shared<VKBarButtonItem>(picture, BarButtonItemStyle::Plain,
                                                screenAction(this, &MirelUIViewController::gotoBackEx));
  setLeftItem(navigationItem(), item);
}

void MirelUIViewController::initBackItemWithImageName(const std::string& baseName) {
  auto button = std::make_shared<Button>(Rect(0, 0, 20, 17), ButtonType::Custom);
  button->setBackgroundImage(Image::named(baseName + ".png"));
  button->setBackgroundImage(Image::named(baseName + "_a.png"), StateHighlighted);
  button->addTarget(TouchUpInside, screenAction(this, &MirelUIViewController::gotoBackEx));
  auto space = std::make_shared<BarButtonItem>(BarButtonSystemItem::FixedSpace);
  space->setWidth(8);
  space->setStyle(BarButtonItemStyle::Done);
  // Items run from the left edge inwards, so the 8-point space comes first and moves the button to
  // the right. The call replaces whatever left items the screen had.
  navigationItem().setLeftBarButtonItems({space, std::make_shared<VKBarButtonItem>(button)});
}

void MirelUIViewController::placeRightButton(NavigationItem& item, const std::string& title,
                                             const std::string& normal, const std::string& highlighted,
                                             bool next) {
  auto picture = Image::named(normal);
  // A screen not yet in a navigation controller has no bar to measure: a 44-point bar as wide as
  // the screen stands in, as a zero bar would place the button left of the bar and above it.
  Rect bar(0, 0, Screen::bounds().width(), 44);
  if (auto* nav = navigationController()) bar = nav->navigationBar().frame();
  // The normal picture sets the button's size and place: 50 x 30 in a 320 x 44 bar gives x = 320 -
  // 12 - 50 = 258 and y = 7. The highlighted picture is drawn in the same frame, so it should have
  // the same size.
  Size ps = picture->size();
  auto button = std::make_shared<Button>(
      Rect(bar.width() - 12 - ps.width, (bar.height() - ps.height) / 2, ps.width, ps.height),
      ButtonType::Custom);
  button->setTitle(title);
  button->titleLabel().setFont(Font::boldSystem(12));
  button->setTitleColor(Color::white());
  button->setBackgroundImage(picture);
  button->setBackgroundImage(Image::named(highlighted), StateHighlighted);
  // Fires as soon as the finger lands, unlike the back buttons, which wait for its release. Both
  // hooks are virtual, so the pointer to the base method still runs a subclass's override.
  button->addTarget(TouchDown, screenAction(this, next ? &MirelUIViewController::nextStep
                                                       : &MirelUIViewController::showInfo));
  item.setRightBarButtonItem(std::make_shared<BarButtonItem>(button));
}

void MirelUIViewController::initRightBar(const std::optional<std::string>& title) {
  auto& item = targetNavigationItem();
  // No title leaves an existing right button in place. An empty text still counts as a title and
  // gives a button that runs showInfo().
  if (!title) return;
  if (*title == kNextStepTitle)
    placeRightButton(item, kNextStepTitle, "v2_right_item.png", "v2_right_item_selected.png", true);
  else
    placeRightButton(item, *title, "button_right.png", "button_right_selected.png", false);
}

void MirelUIViewController::applyMirelEX(const std::string& title,
                                         const std::optional<std::string>& backTitle,
                                         const std::optional<std::string>& rightBar) {
  setTitle(title);
  if (backTitle) {
    std::string text = UtilsUI::shortBackTitle(*backTitle);
    Size s = TextMetrics::measure(text, Font::system(12), Size{320, 480});
    // The insets below use 15 + 8 = 23 of the 25 added points, so a text measured 30 wide gets a
    // 55-point button with 32 points for its title.
    auto button = std::make_shared<Button>(Rect(0, 0, s.width + 25, 29), ButtonType::Custom);
    button->setTitle(text);
    button->setTitleEdgeInsets(EdgeInsets{0, 15, 0, 8});
    button->titleLabel().setTextAlignment(TextAlignment::Center);
    button->titleLabel().setFont(Font::boldSystem(12));
    button->setTitleColor(Color::white());
    // The left 15 points keep their shape and the picture stretches beyond them, which matches the
    // title's left inset of 15.
    button->setBackgroundImage(Image::named("back.png")->stretchable(15, 0));
    button->setBackgroundImage(Image::named("back-feedback.png")->stretchable(15, 0), StateHighlighted);
    button->addTarget(TouchUpInside, screenAction(this, &MirelUIViewController::gotoBackEx));
    auto item = std::make_shared<VKBarButtonItem>(button);
    setLeftItem(navigationItem(), item);
    item->setStyle(BarButtonItemStyle::Done);
  } else {
    // Without this the navigation controller would show its own back button.
    navigationItem().setHidesBackButton(true);
  }
  if (rightBar) {
    if (*rightBar == kNextStepTitle)
      placeRightButton(navigationItem(), kNextStepTitle, "v2_right_item.png", "v2_right_item_selected.png",
                       true);
    else
      placeRightButton(navigationItem(), *rightBar, "v2_right_add_normal.png", "v2_right_add_selected.png",
                       false);
  }
}

bool MirelUIViewController::checkEmpty(const TextField& field) {
  return field.text().empty();
}

std::shared_ptr<AlertView> MirelUIViewController::showMessage(
    const std::string& message, const std::string& title, const std::optional<std::string>& leftButtonText,
    const std::optional<std::string>& rightButtonText) {
  std::vector<std::string> others;
  if (rightButtonText) others.push_back(*rightButtonText);
  auto alert = AlertView::make(title, message, this, leftButtonText, others);
  // The alert is already showing when the caller receives it, so the returned pointer is for later
  // use, such as recognising it in a delegate call.
  alert->show();
  return alert;
}

std::shared_ptr<Label> MirelUIViewController::createLabel(Rect frame, const std::string& text,
                                                          const std::optional<Color>& textColor, Font font,
                                                          bool shadow) {
  auto label = std::make_shared<JXLabel>(frame);
  setLabel(*label, frame, text, textColor, font, shadow);
  return label;
}

void MirelUIViewController::setLabel(Label& label, Rect frame, const std::string& text,
                                     const std::optional<Color>& textColor, Font font, bool shadow) {
  label.setFrame(frame);
  label.setText(text);
  label.setFont(font);
  // No colour keeps the one the label has. Likewise, passing false for the shadow leaves an
  // earlier shadow on a reused label.
  if (textColor) label.setTextColor(*textColor);
  label.setBackgroundColor(Color::clear());
  if (shadow) {
    label.setShadowColor(Color::white());
    label.setShadowOffset(Size{0, 2});
  }
}

namespace {
void setButton(Rect frame, Button& button, const std::string& normal, const std::string& highlighted, int tag,
               const std::optional<std::string>& title, Color titleColor, Font font, bool background) {
  button.setFrame(frame);
  button.setTag(tag);
  // A background picture fills the button's frame behind the title, while an image takes up room
  // beside it.
  if (background) {
    button.setBackgroundImage(Image::named(normal));
    button.setBackgroundImage(Image::named(highlighted), StateHighlighted);
  } else {
    button.setImage(Image::named(normal));
    button.setImage(Image::named(highlighted), StateHighlighted);
  }
  // Without a title the colour and font are ignored, and a reused button keeps its old title.
  if (title) {
    button.setTitle(*title);
    button.titleLabel().setBackgroundColor(Color::clear());
    button.setTitleColor(titleColor);
    button.titleLabel().setFont(font);
  }
}
}  // namespace

void MirelUIViewController::setImgeButton(Rect frame, Button& button, const std::string& normal,
                                          const std::string& highlighted, int tag,
                                          const std::optional<std::string>& title, Color titleColor,
                                          Font font) {
  // Passes true, so the pictures go in as backgrounds and the title is drawn over them.
  setButton(frame, button, normal, highlighted, tag, title, titleColor, font, true);
}

void MirelUIViewController::setBackgroundImageButton(Rect frame, Button& button, const std::string& normal,
                                                     const std::string& highlighted, int tag,
                                                     const std::optional<std::string>& title,
                                                     Color titleColor, Font font) {
  // Passes false, so the pictures go in as the button's image, next to the title.
  setButton(frame, button, normal, highlighted, tag, title, titleColor, font, false);
}

void MirelUIViewController::setScrollviewProperty(ScrollView& scroll, Size contentSize) {
  // Once a subview has started tracking a touch, dragging that finger no longer scrolls.
  scroll.setCanCancelContentTouches(false);
  scroll.setClipsToBounds(true);
  scroll.setIndicatorStyle(ScrollIndicatorStyle::White);
  scroll.setBackgroundColor(Color::clear());
  scroll.setBouncesZoom(true);
  scroll.setScrollEnabled(true);
  scroll.setContentSize(contentSize);
}

void MirelUIViewController::setTextInputProperty(TextField& field, BorderStyle borderStyle,
                                                 const std::string& placeholder, bool secureTextEntry,
                                                 KeyboardType keyboardType) {
  field.setBorderStyle(borderStyle);
  field.setPlaceholder(placeholder);
  field.setSecureTextEntry(secureTextEntry);
  field.setKeyboardType(keyboardType);
  field.setFont(Font::system(14));
  field.setBackgroundColor(Color::clear());
  // This only changes the key's caption; closing the keyboard is left to whoever handles the
  // field's return key.
  field.setReturnKeyType(ReturnKeyType::Done);
  field.setClearButtonMode(ViewMode::WhileEditing);
  field.setContentVerticalAlignment(VerticalAlignment::Center);
}

}  // namespace lumo
