/*
 * Holds a label's text and drawing attributes as stored values. The setters do no more than
 * assign, so a new text or font doesn't resize the label; a caller that wants a fitting size asks
 * sizeThatFits, which reads the text, font and line count and none of the other attributes.
 */
#pragma once
#include <optional>
#include <string>

#include "platform/ui/Text.h"
#include "platform/ui/View.h"

namespace lumo::platform {

class Label : public View {
 public:
  // Labels take no touches (a tap goes to the view beneath).
  Label() { setUserInteractionEnabled(false); }
  // Switches touches off itself, because it doesn't delegate to the default constructor.
  explicit Label(Rect frame) : View(frame) { setUserInteractionEnabled(false); }

  const std::string& text() const { return text_; }
  // Kept as given: the terminal shows it through terminalSafe.
  void setText(std::string t) { text_ = std::move(t); }
  Font font() const { return font_; }
  void setFont(Font f) { font_ = f; }
  Color textColor() const { return textColor_; }
  void setTextColor(Color c) { textColor_ = c; }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { alignment_ = a; }
  int numberOfLines() const { return lines_; }
  // Exactly 1 takes the single-line path in sizeThatFits; a negative count is measured like 0.
  void setNumberOfLines(int n) { lines_ = n; }
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  // Has no effect on measuring: sizeThatFits picks Clip or WordWrap from the line count.
  void setLineBreakMode(LineBreakMode m) { lineBreak_ = m; }
  const std::optional<Color>& shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  double minimumFontSize() const { return minFont_; }
  void setMinimumFontSize(double s) { minFont_ = s; }
  bool adjustsFontSizeToFitWidth() const { return adjusts_; }
  void setAdjustsFontSizeToFitWidth(bool a) { adjusts_ = a; }
  const std::optional<Color>& highlightedTextColor() const { return highlightedColor_; }
  void setHighlightedTextColor(std::optional<Color> c) { highlightedColor_ = c; }

  // The text measured in the label's font within `s` (width bound; lines limited by
  // numberOfLines, 0 = unlimited).
  Size sizeThatFits(Size s) const override;
  std::string kind() const override { return "label"; }
  // PickerView::titleForRow reads this when a row is supplied as a view, so a label can provide
  // the row's title.
  std::string displayText() const override { return text_; }

 private:
  std::string text_;
  Font font_ = Font::system(17);
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  int lines_ = 1;
  LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
  std::optional<Color> shadowColor_;
  Size shadowOffset_{0, -1};
  double minFont_ = 0;
  bool adjusts_ = false;
  std::optional<Color> highlightedColor_;
};

}  // namespace lumo::platform
