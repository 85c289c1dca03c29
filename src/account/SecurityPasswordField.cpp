#include "account/SecurityPasswordField.h"

#include <algorithm>
#include <utility>

#include "foundation/services/Utilities.h"
#include "platform/core/NotificationCenter.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardView.h"

namespace lumo {

using platform::Button;
using platform::Color;
using platform::Font;
using platform::Image;
using platform::ImageView;
using platform::Rect;
using platform::View;

namespace {

constexpr double kKeyboardWidth = 320, kKeyboardHeight = 216;
const Color kKeyTitle = Color::rgb255(76, 76, 76);
const Color kKeyTitlePressed = Color::rgb255(173, 173, 173);

std::vector<std::string> splitComma(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    out.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// ASCII case change (the letter pad holds only Latin letters).
std::string withCase(std::string text, bool upper) {
  for (char& c : text) {
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Drops the last character (a whole UTF-8 sequence).
std::string withoutLastCharacter(const std::string& text) {
  if (text.empty()) return text;
  size_t end = text.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void collectButtons(View& root, std::vector<Button*>& out) {
  if (auto* b = dynamic_cast<Button*>(&root)) out.push_back(b);
  for (auto& sub : root.subviews()) collectButtons(*sub, out);
}

// A finger on the key and off it again.
void press(Button& key) {
  key.touchesBegan();
  key.touchesEnded();
}

}  // namespace

SecurityPasswordField::~SecurityPasswordField() {
  if (subscribed_) platform::NotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<Button> SecurityPasswordField::makeKey(const std::string& title, Rect frame, bool letterPad) {
  auto key = std::make_shared<Button>(frame);
  key->setBackgroundImage(Image::named("kb_unit_bg.png")->stretchable(letterPad ? 1 : 14, 20));
  key->setTitle(title);
  key->titleLabel().setFont(Font::system(16));
  key->setTitleColor(kKeyTitle, platform::StateNormal);
  key->setTitleColor(kKeyTitlePressed, platform::StateHighlighted);
  key->setTag(kCharacterKeyTag);
  key->addTarget(
      platform::TouchUpInside, [this](platform::Control& c) { keyClicked(static_cast<Button&>(c)); }, this);
  return key;
}

// The digit and sign pads' grid: keys 66 x 41, rows of at most four from y = 12, 10 apart; the
// delete key takes the last two places of the third row.
void SecurityPasswordField::addPadKeys(View& pad, const std::vector<std::string>& titles) {
  for (size_t i = 0; i < titles.size() && i < 10; ++i) {
    double x = 10 + static_cast<double>(i % 4) * (66 + 10);
    double y = 12 + static_cast<double>(i / 4) * (41 + 10);
    pad.addSubview(makeKey(titles[i], Rect(x, y, 66, 41), false));
  }
  auto del = makeKey("清除", Rect(162, 114, 142, 41), false);
  del->setTag(kDeleteTag);
  pad.addSubview(del);
}

std::shared_ptr<View> SecurityPasswordField::buildKeyboard() {
  auto keyboard = std::make_shared<platform::KeyboardView>(Rect(0, 0, kKeyboardWidth, kKeyboardHeight));
  keyboard->setOutletName("secureKeyboard");
  // The stand-in platform draws no pattern pictures: a plain keyboard grey stands under the pattern.
  keyboard->setBackgroundColor(Color::rgb255(210, 213, 219));
  keyboard->setBackgroundPattern(Image::named("kb_bg.png"));

  btnSection_ = std::make_shared<View>(Rect(0, 0, 320, 170));
  returnSection_ = std::make_shared<View>(Rect(250, 170, 70, 46));
  segSection_ = std::make_shared<View>(Rect(0, 170, 250, 41));

  auto confirm = std::make_shared<Button>(Rect(0, 0, 64, 41));
  confirm->setBackgroundImage(Image::named("enter_07.png"), platform::StateNormal);
  confirm->setBackgroundImage(Image::named("enter_feedback_07"), platform::StateHighlighted);
  confirm->setTitle("确定");
  confirm->titleLabel().setFont(Font::system(14));
  confirm->setTitleColor(Color::white(), platform::StateNormal);
  confirm->setTitleColor(Color::black(), platform::StateHighlighted);
  confirm->setTag(kConfirmTag);
  confirm->addTarget(
      platform::TouchUpInside, [this](platform::Control& c) { keyClicked(static_cast<Button&>(c)); }, this);
  returnSection_->addSubview(confirm);

  // Digits in a fresh random order (unbiased shuffle over the secure random source).
  numbersPad_ = std::make_shared<View>(btnSection_->bounds());
  numbersPad_->setTag(kNumbersPadTag);
  addPadKeys(*numbersPad_, Shuffling::shuffledArray(splitComma("1,2,3,4,5,6,7,8,9,0")));
  btnSection_->addSubview(numbersPad_);

  signsPad_ = std::make_shared<View>(btnSection_->bounds());
  signsPad_->setTag(kSignsPadTag);
  signsPad_->setHidden(true);
  std::vector<std::string> signs;
  for (const char* row : {"!,@,#,%", "^,&,*,(", "),?"})
    for (auto& s : splitComma(row)) signs.push_back(s);
  addPadKeys(*signsPad_, signs);
  btnSection_->addSubview(signsPad_);

  charactersPad_ = std::make_shared<View>(btnSection_->bounds());
  charactersPad_->setTag(kCharactersPadTag);
  charactersPad_->setHidden(true);
  auto letterRow = [&](const std::string& row, double x, double y) {
    for (auto& letter : splitComma(row)) {
      charactersPad_->addSubview(makeKey(letter, Rect(x, y, 27, 39), true));
      x += 27 + 4;
    }
    return x;
  };
  letterRow("q,w,e,r,t,y,u,i,o,p", 6, 12);
  letterRow("a,s,d,f,g,h,j,k,l", 20, 61);
  auto shift = makeKey("", Rect(6, 110, 42, 39), true);
  shift->setTag(kShiftTag);
  shift->setImage(Image::named("shift.png"), platform::StateNormal);
  shift->setImage(Image::named("shift_on.png"), platform::StateSelected);
  charactersPad_->addSubview(shift);
  letterRow("z,x,c,v,b,n,m", 52, 110);
  auto del = makeKey("清除", Rect(269, 110, 44.5, 39), true);
  del->setTag(kDeleteTag);
  charactersPad_->addSubview(del);
  btnSection_->addSubview(charactersPad_);

  auto strip = std::make_shared<ImageView>(Image::named("kb_mode_bg.png"));
  strip->setFrame(Rect(10, 0, 225, 41));
  segSection_->addSubview(strip);
  for (auto [x, tag] : {std::pair{85.0, kFirstSeparatorTag}, std::pair{160.0, kSecondSeparatorTag}}) {
    auto sep = std::make_shared<ImageView>(Image::named("kb_mode_sep.png"));
    sep->setFrame(Rect(x, 0, 1, 41));
    sep->setTag(tag);
    segSection_->addSubview(sep);
  }
  struct PadButton {
    double x;
    const char* title;
    int tag;
    const char* selected;
  };
  for (const PadButton& p : {PadButton{10, "数字", kNumbersButtonTag, "segBtnBegin.png"},
                             PadButton{85, "字母", kCharactersButtonTag, "segBtnMid.png"},
                             PadButton{160, "符号", kSignsButtonTag, "segBtnEnd.png"}}) {
    auto b = std::make_shared<Button>(Rect(p.x, 0, 75, 41));
    b->setTitle(std::string(p.title));
    b->setTag(p.tag);
    b->setBackgroundImage(Image::named(p.selected), platform::StateSelected);
    b->titleLabel().setFont(Font::system(14));
    b->setTitleColor(kKeyTitle, platform::StateNormal);
    b->setTitleColor(kKeyTitlePressed, platform::StateHighlighted);
    b->addTarget(
        platform::TouchUpInside, [this](platform::Control& c) { changeSegment(static_cast<Button&>(c)); },
        this);
    segSection_->addSubview(b);
  }
  auto marker = std::make_shared<Button>(Rect(10, 0, 75, 41));
  marker->setBackgroundImage(Image::named("change.png"));
  marker->setTitle(std::string("数字"));
  marker->titleLabel().setFont(Font::system(14));
  marker->setTitleColor(kKeyTitlePressed, platform::StateNormal);
  marker->setTitleColor(kKeyTitlePressed, platform::StateSelected);
  marker->setTag(kMarkerTag);
  segSection_->addSubview(marker);

  keyboard->addSubview(returnSection_);
  keyboard->addSubview(btnSection_);
  keyboard->addSubview(segSection_);
  keyboard->setKeyTyper([this](const std::string& character) { return typeWithKeys(character); });
  return keyboard;
}

void SecurityPasswordField::drawRect(Rect rect) {
  // The draw that a key of this keyboard causes keeps the keyboard in use, with its pad, shift
  // state and digit order; every other draw builds a new one. (This platform redraws a field on
  // every change of its text, which would reset the pad and the shift lock after each key, where a
  // typed key leaves both as they are.)
  if (!inputView() || !keyRedraw_) setInputView(buildKeyboard());
  platform::TextField::drawRect(rect);
}

bool SecurityPasswordField::becomeFirstResponder() {
  platform::TextField::becomeFirstResponder();
  // One subscription for the field's life: one per focus would pile up observers that each resign
  // the field again at every end of editing.
  if (!subscribed_) {
    subscribed_ = true;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::kTextFieldTextDidEndEditingNotification,
        [this](const platform::Notification&) { resignFirstResponder(); },
        static_cast<const platform::TextField*>(this));
  }
  return true;
}

void SecurityPasswordField::changeSegment(Button& sender) {
  if (!btnSection_ || !segSection_) return;  // no keyboard built yet: no pads to touch (no null views)
  auto keepKeyboard = inputView();
  for (int tag : {kNumbersButtonTag, kCharactersButtonTag, kSignsButtonTag})
    if (auto* b = dynamic_cast<Button*>(segSection_->viewWithTag(tag))) b->setSelected(false);
  sender.setSelected(true);
  for (int tag : {kNumbersPadTag, kCharactersPadTag, kSignsPadTag})
    if (auto* pad = btnSection_->viewWithTag(tag)) pad->setHidden(true);
  bool first = sender.tag() == kNumbersButtonTag, second = sender.tag() == kSignsButtonTag;
  if (auto* s = segSection_->viewWithTag(kFirstSeparatorTag)) s->setHidden(!first);
  if (auto* s = segSection_->viewWithTag(kSecondSeparatorTag)) s->setHidden(!second);
  int padNumber = sender.tag() - kNumbersButtonTag;
  if (auto* pad = btnSection_->viewWithTag(kNumbersPadTag + padNumber)) pad->setHidden(false);
  if (auto* marker = dynamic_cast<Button*>(segSection_->viewWithTag(kMarkerTag))) {
    Rect f = marker->frame();
    marker->setFrame(Rect(sender.frame().x(), f.y(), f.width(), f.height()));
    marker->setTitle(sender.titleForState(platform::StateNormal));
  }
}

void SecurityPasswordField::keyClicked(Button& sender) {
  // Setting the text redraws the field, which builds a new keyboard: keep this one (and the key)
  // alive until the press is handled.
  auto keepKeyboard = inputView();
  auto keepPad = charactersPad_;
  switch (sender.tag()) {
    case kDeleteTag:
      if (!text().empty()) typeText(withoutLastCharacter(text()));
      return;
    case kConfirmTag:
      resignFirstResponder();
      return;
    case kShiftTag: {
      sender.setSelected(!sender.isSelected());
      bool upper = sender.isSelected();
      if (!keepPad) return;  // no letter pad built yet: no titles to change (no null view)
      std::vector<Button*> keys;
      collectButtons(*keepPad, keys);
      for (Button* key : keys)
        if (key->tag() == kCharacterKeyTag) key->setTitle(withCase(key->currentTitle(), upper));
      return;
    }
    default:
      typeText(text() + sender.currentTitle());
      return;
  }
}

// Keys set the text directly (no delegate is asked), but the change is announced like typing, so
// that a screen following the text (a strength display) sees every key.
void SecurityPasswordField::typeText(std::string text) {
  keyRedraw_ = true;
  setText(std::move(text));
  keyRedraw_ = false;
  sendActions(platform::EditingChanged);
  platform::NotificationCenter::defaultCenter().post(platform::kTextFieldTextDidChangeNotification,
                                                     static_cast<const platform::TextField*>(this));
}

Button* SecurityPasswordField::keyWithTitle(const std::string& title, int tag) const {
  if (!inputView()) return nullptr;
  std::vector<Button*> keys;
  collectButtons(*inputView(), keys);
  // Keys of the pad in view first, so "清除" finds the visible pad's delete key.
  std::stable_sort(keys.begin(), keys.end(), [](Button* a, Button* b) {
    auto hiddenPad = [](Button* k) { return k->superview() && k->superview()->isHidden(); };
    return !hiddenPad(a) && hiddenPad(b);
  });
  for (Button* key : keys)
    if (key->tag() == tag && key->currentTitle() == title) return key;
  return nullptr;
}

bool SecurityPasswordField::pressKey(const std::string& title) {
  if (!inputView()) return false;
  auto keepKeyboard = inputView();
  Button* key = nullptr;
  if (title == "shift") {
    key = charactersPad_ ? dynamic_cast<Button*>(charactersPad_->viewWithTag(kShiftTag)) : nullptr;
  } else if (title == "清除") {
    key = keyWithTitle(title, kDeleteTag);
  } else if (title == "确定") {
    key = keyWithTitle(title, kConfirmTag);
  } else if (title == "数字" || title == "字母" || title == "符号") {
    for (int tag : {kNumbersButtonTag, kCharactersButtonTag, kSignsButtonTag})
      if (!key) key = keyWithTitle(title, tag);
  } else {
    key = keyWithTitle(title);
  }
  if (!key) return false;
  press(*key);
  return true;
}

bool SecurityPasswordField::typeWithKeys(const std::string& character) {
  if (!inputView() || !segSection_) return false;
  auto keepKeyboard = inputView();
  const std::pair<View*, int> pads[] = {{numbersPad_.get(), kNumbersButtonTag},
                                        {charactersPad_.get(), kCharactersButtonTag},
                                        {signsPad_.get(), kSignsButtonTag}};
  for (auto [pad, padButton] : pads) {
    if (!pad) continue;
    std::vector<Button*> keys;
    collectButtons(*pad, keys);
    for (Button* key : keys) {
      if (key->tag() != kCharacterKeyTag) continue;
      const std::string title = key->currentTitle();
      // A letter of the other case is the same key with shift pressed (or released) first.
      const bool otherCase = title != character && pad == charactersPad_.get() &&
                             withCase(title, true) == withCase(character, true);
      if (title != character && !otherCase) continue;
      if (pad->isHidden())
        if (auto* b = dynamic_cast<Button*>(segSection_->viewWithTag(padButton))) press(*b);
      if (otherCase)
        if (auto* shift = dynamic_cast<Button*>(pad->viewWithTag(kShiftTag))) press(*shift);
      press(*key);
      return true;
    }
  }
  return false;
}

std::vector<std::string> SecurityPasswordField::digitOrder() const {
  std::vector<std::string> out;
  if (!numbersPad_) return out;
  for (auto& sub : numbersPad_->subviews())
    if (auto* b = dynamic_cast<Button*>(sub.get()); b && b->tag() == kCharacterKeyTag)
      out.push_back(b->currentTitle());
  return out;
}

}  // namespace lumo
