#pragma once
// The process-wide contacts reader: counts the user's contacts once per process, after asking for
// access, and stores the count with the login record.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "platform/sys/Contacts.h"

namespace lumo {

inline constexpr const char* kContactsPhonesKey = "CONTACTS_PHONES";
inline constexpr const char* kContactsNameKey = "CONTACTS_NAME";

class VKAddressBook {
 public:
  // How long the first creation waits for the user's answer to the access question before it
  // goes on without it (the question stays open; the count is then 0).
  static constexpr platform::Duration kAccessAnswerWait = platform::seconds(30);

  // The one instance, created (and the contacts counted) on first use; once only, also when
  // called from several threads.
  static std::shared_ptr<VKAddressBook> sharedVKAddressBook();
  // Whether the application may read the address book; when it may not, an alert tells the user
  // where to allow it.
  static bool checkAuthorizationStatus();

  // One contact record per person, in the given order.
  platform::Value allContactsInfo(const std::vector<platform::ContactPerson>& people) const;
  // {"CONTACTS_PHONES": [numbers as stored], "CONTACTS_NAME": first name then last name}.
  platform::Value readContactAtIndex(const platform::ContactPerson& person) const;

  int32_t peopleCount() const { return peopleCount_; }
  const platform::Value& contactsArray() const { return contactsArray_; }
  void setContactsArray(platform::Value list) { contactsArray_ = std::move(list); }

 private:
  // Only sharedVKAddressBook creates it: one instance, one count, per process.
  VKAddressBook();

  platform::Value contactsArray_ = platform::Value::array();
  int32_t peopleCount_ = 0;
};

}  // namespace lumo
