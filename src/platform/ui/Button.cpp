/*
 * Resolves a button's per-state values and lays out its picture and title. Each kind of value sits
 * in a map keyed by state bits, and a single lookup serves them all, so titles, colours and
 * pictures fall back in the same way. Layout puts the picture first and gives the title the room
 * that is left.
 */
#include "platform/ui/Button.h"

namespace lumo::platform {

Button::Button(ButtonType type) : type_(type), titleLabel_(std::make_shared<Label>()) {
  titleLabel_->setFont(Font::system(type == ButtonType::Custom ? 18 : 15));
  titleLabel_->setTextAlignment(TextAlignment::Center);
  // 122 / 255.0 must stay a floating-point division (about 0.48); with integers it would be 0.
  if (type == ButtonType::System || type == ButtonType::RoundedRect)
    titleColors_[StateNormal] = Color::rgb(0, 122 / 255.0, 1);
  else
    titleColors_[StateNormal] = Color::white();
}

Button::Button(Rect frame, ButtonType type) : Button(type) {
  setFrame(frame);
}

template <class T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) {
  // Example: for selected and highlighted together, the exact pair is tried first, then selected,
  // then highlighted, then normal. Disabled is skipped, as its bit is not in the state.
  if (auto it = m.find(state); it != m.end()) return it->second;
  // Combined states fall back to their single parts, then to the normal state.
  for (unsigned part : {StateDisabled, StateSelected, StateHighlighted})
    if ((state & part) && state != part)
      if (auto it = m.find(part); it != m.end()) return it->second;
  if (auto it = m.find(StateNormal); it != m.end()) return it->second;
  return std::nullopt;
}

// An empty string is a stored title and stops the fallback; nullopt removes the entry, so the
// state falls back again.
void Button::setTitle(std::optional<std::string> title, unsigned state) {
  if (title)
    titles_[state] = *title;
  else
    titles_.erase(state);
}

std::optional<std::string> Button::titleForState(unsigned state) const {
  return lookup(titles_, state);
}

void Button::setTitleColor(std::optional<Color> c, unsigned state) {
  if (c)
    titleColors_[state] = *c;
  else
    titleColors_.erase(state);
}

std::optional<Color> Button::titleColorForState(unsigned state) const {
  return lookup(titleColors_, state);
}

void Button::setImage(ImageRef img, unsigned state) {
  if (img)
    images_[state] = std::move(img);
  else
    images_.erase(state);
}

ImageRef Button::imageForState(unsigned state) const {
  return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImage(ImageRef img, unsigned state) {
  if (img)
    backgrounds_[state] = std::move(img);
  else
    backgrounds_.erase(state);
}

ImageRef Button::backgroundImageForState(unsigned state) const {
  return lookup(backgrounds_, state).value_or(nullptr);
}

std::string Button::currentTitle() const {
  return titleForState(state()).value_or("");
}

Rect Button::imageRectForContentRect(Rect content) const {
  auto img = currentImage();
  // No picture takes no width, so the title starts at the content's left edge.
  if (!img) return Rect(content.x(), content.y(), 0, 0);
  Size s = img->size();
  Rect r(content.x(), content.midY() - s.height / 2, s.width, s.height);
  return insetRect(r, imageInsets_);
}

Rect Button::titleRectForContentRect(Rect content) const {
  Size t = TextMetrics::measure(currentTitle(), titleLabel_->font());
  Rect img = imageRectForContentRect(content);
  double x = content.x() + img.width();
  // The title gets at most the room right of the picture: with content 100 wide, a picture of 20
  // and text of 120, it is 80 wide. The outer max keeps the width from going negative when the
  // picture fills the content.
  Rect r(x, content.midY() - t.height / 2, std::max(0.0, std::min(t.width, content.maxX() - x)), t.height);
  return insetRect(r, titleInsets_);
}

// Ignores the size offered. A 60x18 title, a 20x24 picture and content insets of 5 on each side
// give 90x34.
Size Button::sizeThatFits(Size) const {
  Size t = TextMetrics::measure(currentTitle(), titleLabel_->font());
  Size i = currentImage() ? currentImage()->size() : Size{};
  return {t.width + i.width + contentInsets_.left + contentInsets_.right,
          std::max(t.height, i.height) + contentInsets_.top + contentInsets_.bottom};
}

std::string Button::displayText() const {
  std::string t = currentTitle();
  if (!t.empty()) return t;
  if (auto img = currentImage()) return img->describe();
  if (auto bg = currentBackgroundImage()) return bg->describe();
  return {};
}

}  // namespace lumo::platform
