/*
 * Counts the device's contacts once, when the shared object is first built, and stores the number
 * in ModelUserInfo. It also checks contacts permission, showing an alert when it is lacking, and
 * turns contact records passed in by the caller into Value data.
 */
#include "account/VKAddressBook.h"

#include <cstdlib>
#include <mutex>

#include "account/AccountTexts.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Bundle.h"
#include "platform/core/Condition.h"
#include "platform/core/Device.h"
#include "platform/core/Singletons.h"

namespace lumo {

using platform::AddressBook;
using platform::ContactPerson;
using platform::Value;

namespace {

struct Shared {
  std::mutex mutex;
  std::shared_ptr<VKAddressBook> instance;
};

// The holder is never deleted, so it stays usable during program exit. The reset hook calls
// shared() itself, so it must run only after this initialiser has returned.
Shared& shared() {
  static auto* s = [] {
    auto* made = new Shared;
    platform::Singletons::registerReset("VKAddressBook", [] {
      std::lock_guard lock(shared().mutex);
      shared().instance.reset();
    });
    return made;
  }();
  return *s;
}

// atof stops at the second dot, so "10.3.1" gives 10.3; text without a leading number gives 0 and
// takes the branches for systems before 6.0.
double systemVersion() {
  return std::atof(platform::Device::values().systemVersion.c_str());
}

}  // namespace

VKAddressBook::VKAddressBook() {
  std::shared_ptr<AddressBook> book;
  if (systemVersion() >= 6.0) {
    book = AddressBook::create();
    if (book) {
      // The answer arrives on another thread. Bounded wait: a question left unanswered would
      // otherwise freeze the main thread, and the first login screen with it, for good.
      auto answered = std::make_shared<platform::Event>();
      // The callback shares ownership of the event because the answer may come after the wait has
      // timed out and the constructor has returned.
      book->requestAccess([answered](bool) { answered->signal(); });
      answered->waitFor(kAccessAnswerWait);
    }
  } else {
    book = AddressBook::create();
  }
  if (!book) return;
  peopleCount_ = static_cast<int32_t>(book->peopleCount());
  ModelUserInfo::setContacts(peopleCount_);
}

// The lock is held through construction, including the wait for the access answer, so other
// callers block until then instead of building a second object.
std::shared_ptr<VKAddressBook> VKAddressBook::sharedVKAddressBook() {
  std::lock_guard lock(shared().mutex);
  if (!shared().instance) shared().instance = std::shared_ptr<VKAddressBook>(new VKAddressBook);
  return shared().instance;
}

bool VKAddressBook::checkAuthorizationStatus() {
  if (systemVersion() < 6.0) return true;
  if (AddressBook::authorizationStatus() == platform::ContactsAuthorization::Authorized) return true;
  std::string name = platform::Bundle::displayName();
  UiHooks::current().showAlert("请打开该" + name + "的通讯录服务",
                               "位于：【设置】-【隐私】-【通讯录】-【" + name + "】", kMsgHelpButton);
  return false;
}

Value VKAddressBook::allContactsInfo(const std::vector<ContactPerson>& people) const {
  Value list = Value::array();
  for (const auto& person : people) list.push(readContactAtIndex(person));
  return list;
}

// Names are joined without a space and a missing part counts as empty: "Li" and "Ming" give
// "LiMing".
Value VKAddressBook::readContactAtIndex(const ContactPerson& person) const {
  Value phones = Value::array();
  for (const auto& phone : person.phones) phones.push(phone.number);
  return Value::dict({{kContactsPhonesKey, phones},
                      {kContactsNameKey, person.firstName.value_or("") + person.lastName.value_or("")}});
}

}  // namespace lumo
