#pragma once
// Shows the person picker and hands the chosen person's name and mobile number to a callback.
// The creating screen keeps the object alive while the picker is shown.
#include <functional>
#include <memory>
#include <string>

#include "platform/sys/Contacts.h"

namespace lumo {

class VKPickContactsInfo : public platform::PeoplePickerDelegate {
 public:
  using PickCallback = std::function<void(const std::string& name, const std::string& phone)>;

  void pickContactsPhone(PickCallback callback);
  void pickContactsList(PickCallback callback);

  // Picker reports.
  void peoplePickerNavigationControllerDidCancel(platform::PeoplePicker& picker) override;
  bool peoplePickerShouldContinueAfterSelectingPerson(platform::PeoplePicker& picker,
                                                      const platform::ContactPerson& person) override;
  void peoplePickerDidSelectPerson(platform::PeoplePicker& picker,
                                   const platform::ContactPerson& person) override;
  bool peoplePickerShouldContinueAfterSelectingPersonProperty(platform::PeoplePicker&,
                                                              const platform::ContactPerson&, int) override {
    return false;
  }
  void peoplePickerDidSelectPersonProperty(platform::PeoplePicker&, const platform::ContactPerson&,
                                           int) override {}

  // First, middle and last name joined without separators.
  static std::string personName(const platform::ContactPerson& person);
  // The number with "(", ")", " ", "-", "+86" and "17951" removed wherever they occur.
  static std::string cleanPhoneNumber(std::string number);

  bool hasPhoneCallback() const { return static_cast<bool>(pickContactsPhone_); }
  // The kept callbacks: the phone callback until a person is delivered, the list callback as set.
  const PickCallback& pickContactsPhone() const { return pickContactsPhone_; }
  const PickCallback& pickContacts() const { return pickContacts_; }

 private:
  void showPicker();
  void dismissPicker();
  void deliver(const platform::ContactPerson& person);

  PickCallback pickContactsPhone_;
  PickCallback pickContacts_;
};

}  // namespace lumo
