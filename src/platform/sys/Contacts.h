#pragma once
// Stand-in for the phone's address book and its person picker.
//
// The device side (ContactsDevice) holds the people, the authorisation status and how the user
// answers the access question; tests script it. An AddressBook handle reads the people; its access
// question is answered on another thread than the one that asks, as on the phone. The person
// picker is a screen listing the people: a row pick (or pickPerson) reports that person to the
// delegate, the cancel item reports a cancel.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Weak.h"

namespace lumo::platform {

// Label of a phone number filed as the mobile number.
inline constexpr const char* kPhoneMobileLabel = "_$!<Mobile>!$_";
inline constexpr const char* kPhoneHomeLabel = "_$!<Home>!$_";
inline constexpr const char* kPhoneWorkLabel = "_$!<Work>!$_";

struct ContactPhone {
  std::string label;
  std::string number;
};

struct ContactPerson {
  std::optional<std::string> firstName, middleName, lastName;
  std::vector<ContactPhone> phones;  // as stored, every label
};

enum class ContactsAuthorization { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };

// The device's address book, scripted by tests. Reset with the environment.
class ContactsDevice {
 public:
  static void setPeople(std::vector<ContactPerson> people);
  static std::vector<ContactPerson> people();
  static ContactsAuthorization authorization();
  static void setAuthorization(ContactsAuthorization status);
  // What the user answers when asked for access (the status becomes Authorized or Denied).
  static void setUserGrants(bool grants);
  // The answer arrives this long after the question (platform clock), on another thread.
  static void setAnswerDelay(Duration delay);
  // The question is never answered (the user leaves the dialog open).
  static void setNeverAnswers(bool never);
  // Whether the platform hands out an address-book handle at all.
  static void setHandleAvailable(bool available);
  static bool handleAvailable();
  // Number of access questions asked so far.
  static int accessRequests();
  static void reset();
};

class AddressBook {
 public:
  // A handle on the address book, or null when the platform gives none.
  static std::shared_ptr<AddressBook> create();
  static ContactsAuthorization authorizationStatus();

  // Asks the user for access (once: later calls answer with the settled status). `answer` runs on
  // a thread other than the caller's.
  void requestAccess(std::function<void(bool granted)> answer);
  // The people, empty unless access is authorised.
  std::vector<ContactPerson> allPeople() const;
  int64_t peopleCount() const { return static_cast<int64_t>(allPeople().size()); }
};

class PeoplePicker;

// Every operation is optional.
class PeoplePickerDelegate : public Weakable {
 public:
  virtual ~PeoplePickerDelegate() = default;
  virtual void peoplePickerNavigationControllerDidCancel(PeoplePicker&) {}
  // Older systems: whether the picker goes on to show the person's details.
  virtual bool peoplePickerShouldContinueAfterSelectingPerson(PeoplePicker&, const ContactPerson&) {
    return true;
  }
  // Newer systems: the person picked.
  virtual void peoplePickerDidSelectPerson(PeoplePicker&, const ContactPerson&) {}
  virtual bool peoplePickerShouldContinueAfterSelectingPersonProperty(PeoplePicker&, const ContactPerson&,
                                                                      int) {
    return true;
  }
  virtual void peoplePickerDidSelectPersonProperty(PeoplePicker&, const ContactPerson&, int) {}
};

// The person picker screen: a table of the address book's people and a cancel item.
class PeoplePicker : public ViewController, public TableViewDataSource, public TableViewDelegate {
 public:
  PeoplePicker();
  PeoplePickerDelegate* peoplePickerDelegate() const { return delegate_.get(); }
  void setPeoplePickerDelegate(PeoplePickerDelegate* d) { delegate_.reset(d); }

  const std::vector<ContactPerson>& people() const { return people_; }
  // The user picks person `index` (false when there is none) or cancels.
  bool pickPerson(size_t index);
  void cancel();

  // "first middle last" for the picker's rows.
  static std::string displayName(const ContactPerson& person);

  void viewDidLoad() override;
  int tableView_numberOfRowsInSection(TableView&, int section) override;
  TableViewCellRef tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) override;

 private:
  WeakRef<PeoplePickerDelegate> delegate_;
  std::vector<ContactPerson> people_;
  std::shared_ptr<TableView> table_;
};

}  // namespace lumo::platform
