#pragma once
// A password field with its own on-screen keyboard (digits, letters, signs) in place of the
// system keyboard. The ten digit keys stand in a new random order each time the keyboard is built,
// which happens every time the field draws itself, except for the redraw that follows a typed key
// (the keyboard in use stays, with its pad and shift state). The field's text is the plain
// password; the field keeps no other copy and sends nothing anywhere.
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace lumo {

class SecurityPasswordField : public platform::TextField {
 public:
  // Tags of the keyboard's views.
  static constexpr int kCharacterKeyTag = 10;
  static constexpr int kNumbersPadTag = 101;
  static constexpr int kCharactersPadTag = 102;
  static constexpr int kSignsPadTag = 103;
  static constexpr int kNumbersButtonTag = 201;
  static constexpr int kCharactersButtonTag = 202;
  static constexpr int kSignsButtonTag = 203;
  static constexpr int kMarkerTag = 300;
  static constexpr int kFirstSeparatorTag = 501;
  static constexpr int kSecondSeparatorTag = 502;
  static constexpr int kShiftTag = 990;
  static constexpr int kConfirmTag = 998;
  static constexpr int kDeleteTag = 999;

  using platform::TextField::TextField;
  ~SecurityPasswordField() override;

  // Builds the secure keyboard and installs it as the input view.
  void drawRect(platform::Rect rect) override;
  bool becomeFirstResponder() override;

  // A pad button was pressed: shows its pad.
  void changeSegment(platform::Button& sender);
  // A key of the keyboard was pressed.
  void keyClicked(platform::Button& sender);

  // The keyboard's parts (null before the first build).
  platform::View* numbersPad() const { return numbersPad_.get(); }
  platform::View* charactersPad() const { return charactersPad_.get(); }
  platform::View* signsPad() const { return signsPad_.get(); }
  platform::View* segSection() const { return segSection_.get(); }
  platform::View* returnSection() const { return returnSection_.get(); }
  platform::View* btnSection() const { return btnSection_.get(); }
  // The key view of the keyboard with that title and tag (null when none).
  platform::Button* keyWithTitle(const std::string& title, int tag = kCharacterKeyTag) const;
  // Presses the key whose title reads `title` (tag 10 keys, then the control keys by title, e.g.
  // "清除", "确定"; "shift" presses the shift key); false when there is none.
  bool pressKey(const std::string& title);
  // Types one character as a person would: shows the pad that holds its key, sets the case with
  // the shift key when a letter's case differs, presses the key. False when no key types it (the
  // keyboard's answer to a character typed at the terminal).
  bool typeWithKeys(const std::string& character);
  // The digit keys' titles, row by row.
  std::vector<std::string> digitOrder() const;

 private:
  std::shared_ptr<platform::View> buildKeyboard();
  std::shared_ptr<platform::Button> makeKey(const std::string& title, platform::Rect frame, bool letterPad);
  void addPadKeys(platform::View& pad, const std::vector<std::string>& titles);
  void typeText(std::string text);

  std::shared_ptr<platform::View> numbersPad_, charactersPad_, signsPad_, segSection_, returnSection_,
      btnSection_;
  bool keyRedraw_ = false;  // set while a key of this keyboard changes the text
  bool subscribed_ = false;
};

}  // namespace lumo
