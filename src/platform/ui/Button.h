/*
 * Keeps what a button shows for each control state and answers for the present one. Setters write
 * one state's entry; the current getters pass state() to the per-state getters, so a change of
 * state needs no copying or refresh here. The title label supplies the font for measuring, while
 * the title text itself stays in the button's own map.
 */
#pragma once
// A button: per-state titles, title colours and pictures, selected and enabled, actions for
// touch down and touch up inside (see Control).
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Control.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"

namespace lumo::platform {

enum class ButtonType { Custom, RoundedRect, DetailDisclosure, InfoLight, InfoDark, ContactAdd, System };

class Button : public Control {
 public:
  explicit Button(ButtonType type = ButtonType::Custom);
  explicit Button(Rect frame, ButtonType type = ButtonType::Custom);
  static std::shared_ptr<Button> withType(ButtonType type) { return std::make_shared<Button>(type); }

  ButtonType buttonType() const { return type_; }

  // Nullopt, or null for pictures, removes the state's entry, which lets the fallback value show
  // again.
  void setTitle(std::optional<std::string> title, unsigned state = StateNormal);
  std::optional<std::string> titleForState(unsigned state) const;
  void setTitleColor(std::optional<Color> c, unsigned state = StateNormal);
  // Can be empty: the constructor sets a colour for the normal state, but that entry can be
  // removed as well.
  std::optional<Color> titleColorForState(unsigned state) const;
  void setImage(ImageRef img, unsigned state = StateNormal);
  ImageRef imageForState(unsigned state) const;
  void setBackgroundImage(ImageRef img, unsigned state = StateNormal);
  ImageRef backgroundImageForState(unsigned state) const;

  // What the button shows in its present state (falls back to the normal state's value).
  std::string currentTitle() const;
  std::optional<Color> currentTitleColor() const { return titleColorForState(state()); }
  ImageRef currentImage() const { return imageForState(state()); }
  ImageRef currentBackgroundImage() const { return backgroundImageForState(state()); }

  // The title label (font, alignment, background of the title).
  Label& titleLabel() { return *titleLabel_; }
  // Its font feeds titleRectForContentRect() and sizeThatFits(), so changing it changes both
  // results.
  const Label& titleLabel() const { return *titleLabel_; }

  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets e) { contentInsets_ = e; }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets e) { titleInsets_ = e; }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets e) { imageInsets_ = e; }
  bool adjustsImageWhenHighlighted() const { return adjustsHighlighted_; }
  void setAdjustsImageWhenHighlighted(bool a) { adjustsHighlighted_ = a; }
  bool showsTouchWhenHighlighted() const { return showsTouch_; }
  void setShowsTouchWhenHighlighted(bool s) { showsTouch_ = s; }

  // Layout of the content: subclasses place picture and title themselves.
  Rect contentRectForBounds(Rect bounds) const { return insetRect(bounds, contentInsets_); }
  // An override also moves the title, because the default titleRectForContentRect() starts from
  // this rectangle's width.
  virtual Rect imageRectForContentRect(Rect content) const;
  virtual Rect titleRectForContentRect(Rect content) const;

  Size sizeThatFits(Size s) const override;
  std::string kind() const override { return "button"; }
  std::string displayText() const override;

 private:
  // Defined in the source file, which works because it is private and used only there.
  template <class T>
  static std::optional<T> lookup(const std::map<unsigned, T>& m, unsigned state);

  ButtonType type_;
  // Keys are state bits, possibly several combined; a missing key means "fall back", not "empty".
  std::map<unsigned, std::string> titles_;
  std::map<unsigned, Color> titleColors_;
  std::map<unsigned, ImageRef> images_;
  std::map<unsigned, ImageRef> backgrounds_;
  std::shared_ptr<Label> titleLabel_;
  // The content insets shrink the area shared by picture and title and count in sizeThatFits();
  // the other two adjust one rectangle each and do not count there.
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsHighlighted_ = true, showsTouch_ = false;
};

}  // namespace lumo::platform
