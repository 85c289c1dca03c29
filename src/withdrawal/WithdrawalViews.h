#pragma once
// Small builders for the withdrawal screens' views (these screens lay themselves out in code) and
// the card-number texts they share.
#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/KeyboardAvoidingScrollView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/View.h"
#include "platform/ui/ViewController.h"

namespace lumo::withdrawal {

std::shared_ptr<platform::Label> addLabel(platform::View& parent, const std::string& outlet,
                                          platform::Rect frame, const std::string& text = {});
// A rounded field on a white background.
template <class Field = platform::TextField>
std::shared_ptr<Field> addField(platform::View& parent, const std::string& outlet,
                                const std::string& placeholder, platform::Rect frame) {
  auto field = std::make_shared<Field>(frame);
  field->setOutletName(outlet);
  field->setPlaceholder(placeholder);
  field->setBorderStyle(platform::BorderStyle::RoundedRect);
  field->setBackgroundColor(platform::Color::white());
  parent.addSubview(field);
  return field;
}
// A main button: the application's flat colour and corner radius 2.
std::shared_ptr<platform::Button> addMainButton(platform::View& parent, const std::string& outlet,
                                                const std::string& title, platform::Rect frame);
// A form's keyboard-avoiding scroll view over the whole of `root` (following its size); the form's
// views go inside it.
std::shared_ptr<platform::KeyboardAvoidingScrollView> addFormScroll(platform::View& root,
                                                                    const std::string& outlet);
// The scroll view's content: as wide as the view, down to 10 points below its lowest subview.
void fitFormContent(platform::ScrollView& scroll);
// A plain button with a title (picker openers, links).
std::shared_ptr<platform::Button> addButton(platform::View& parent, const std::string& outlet,
                                            const std::string& title, platform::Rect frame);

// The return key of a form's field: `next` takes the focus 0.1 s later, unless `screen` is gone by
// then (the wait belongs to the screen and ends with it).
void focusAfterReturn(platform::ViewController& screen, platform::TextField& next);

// A text cut from the left into groups of four, one space between groups ("1234 5678 9").
std::string groupedByFour(const std::string& text);
// A card number as the settlement card screens show it: a space after every full group of four,
// so a 16-digit number ends in a space and a 19-digit one in its group of three.
std::string handleCardNo(const std::string& number);
// The text without spaces.
std::string withoutBlanks(const std::string& text);
// Empty or only white space.
bool isBlank(const std::string& text);
// A text of the login record ("" when absent).
std::string loginRecordText(const std::string& key);

}  // namespace lumo::withdrawal
