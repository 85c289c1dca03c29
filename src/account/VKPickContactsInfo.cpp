/*
 * Presents a person picker on the key window's root screen and turns the chosen person into a
 * joined name and a cleaned mobile number. The entry points store their callback before the picker
 * appears, and both selection reports end in deliver. Cancelling only closes the picker, so a
 * stored callback stays set.
 */
#include "account/VKPickContactsInfo.h"

#include "platform/ui/Window.h"

namespace lumo {

using platform::ContactPerson;

namespace {

// The text to remove must not be empty: find would match it at the same position forever.
void removeAll(std::string& text, const std::string& what) {
  for (size_t pos = text.find(what); pos != std::string::npos; pos = text.find(what, pos))
    text.erase(pos, what.size());
}

platform::ViewController* rootScreen() {
  auto* window = platform::Window::keyWindow();
  return window ? window->rootViewController().get() : nullptr;
}

}  // namespace

std::string VKPickContactsInfo::personName(const ContactPerson& person) {
  return person.firstName.value_or("") + person.middleName.value_or("") + person.lastName.value_or("");
}

// Punctuation goes first so that a prefix split by it is still found: "+86 (10) 12-34" becomes
// "+86101234", then "101234".
std::string VKPickContactsInfo::cleanPhoneNumber(std::string number) {
  for (const char* what : {"(", ")", " ", "-", "+86", "17951"}) removeAll(number, what);
  return number;
}

void VKPickContactsInfo::pickContactsPhone(PickCallback callback) {
  pickContactsPhone_ = std::move(callback);
  showPicker();
}

void VKPickContactsInfo::pickContactsList(PickCallback callback) {
  pickContacts_ = std::move(callback);
  showPicker();
}

void VKPickContactsInfo::showPicker() {
  auto picker = std::make_shared<platform::PeoplePicker>();
  picker->setPeoplePickerDelegate(this);
  // No key window yet: nothing to present on, and a null root would crash.
  if (auto* root = rootScreen()) root->presentViewController(picker, true);
}

void VKPickContactsInfo::dismissPicker() {
  // No key window: nothing to dismiss from, and a null root would crash.
  if (auto* root = rootScreen()) root->dismissViewControllerAnimated(true);
}

void VKPickContactsInfo::peoplePickerNavigationControllerDidCancel(platform::PeoplePicker&) {
  dismissPicker();
}

bool VKPickContactsInfo::peoplePickerShouldContinueAfterSelectingPerson(platform::PeoplePicker&,
                                                                        const ContactPerson& person) {
  // Returning false below stops the picker from going on to the person's details. If both
  // selection reports arrive for one pick, the second finds the phone callback already taken.
  deliver(person);
  return false;
}

void VKPickContactsInfo::peoplePickerDidSelectPerson(platform::PeoplePicker&, const ContactPerson& person) {
  deliver(person);
}

void VKPickContactsInfo::deliver(const ContactPerson& person) {
  dismissPicker();
  std::string name = personName(person);
  const std::string* mobile = nullptr;
  for (const auto& phone : person.phones)
    if (phone.label == platform::kPhoneMobileLabel) {
      mobile = &phone.number;
      break;
    }
  // Without a number labelled mobile the picker is already closed and the phone callback stays
  // stored for a later pick.
  if (!mobile) return;
  std::string number = cleanPhoneNumber(*mobile);
  // The callback may release this object: take it out first.
  auto callback = std::move(pickContactsPhone_);
  // A moved-from std::function has an unspecified value; clearing it makes hasPhoneCallback report
  // false.
  pickContactsPhone_ = nullptr;
  if (callback) callback(name, number);
}

}  // namespace lumo
