/*
 * Scripts an address book held in process memory and shows it in a picker screen. One DeviceState
 * behind one mutex holds the people, the access status and the scripted answer; the setters write
 * it and AddressBook reads it. An access question settles the status first and reports through the
 * global queue afterwards. The picker copies the authorised people when its view loads, and its
 * rows and picks work from that copy.
 */
#include "platform/sys/Contacts.h"

#include <cstdlib>
#include <mutex>

#include "platform/core/Device.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Singletons.h"
#include "platform/ui/Bars.h"
#include "platform/ui/TableViewCell.h"

namespace lumo::platform {

namespace {

struct DeviceState {
  std::vector<ContactPerson> people;
  ContactsAuthorization status = ContactsAuthorization::NotDetermined;
  bool grants = true;
  Duration delay{0};
  bool never = false;
  bool handle = true;
  int requests = 0;
};

// Allocated once and never freed, so threads still running while the process exits find a live
// mutex.
std::mutex& deviceMutex() {
  static auto* m = new std::mutex;
  return *m;
}

// Callers hold deviceMutex(). The reset registered on first use takes that same non-recursive
// mutex, so it must not run while the lock is held.
DeviceState& device() {
  static auto* state = [] {
    auto* s = new DeviceState;
    Singletons::registerReset("ContactsDevice", [] { ContactsDevice::reset(); });
    return s;
  }();
  return *state;
}

}  // namespace

void ContactsDevice::setPeople(std::vector<ContactPerson> people) {
  std::lock_guard lock(deviceMutex());
  device().people = std::move(people);
}
std::vector<ContactPerson> ContactsDevice::people() {
  std::lock_guard lock(deviceMutex());
  return device().people;
}
ContactsAuthorization ContactsDevice::authorization() {
  std::lock_guard lock(deviceMutex());
  return device().status;
}
void ContactsDevice::setAuthorization(ContactsAuthorization status) {
  std::lock_guard lock(deviceMutex());
  device().status = status;
}
void ContactsDevice::setUserGrants(bool grants) {
  std::lock_guard lock(deviceMutex());
  device().grants = grants;
}
void ContactsDevice::setAnswerDelay(Duration delay) {
  std::lock_guard lock(deviceMutex());
  device().delay = delay;
}
void ContactsDevice::setNeverAnswers(bool never) {
  std::lock_guard lock(deviceMutex());
  device().never = never;
}
void ContactsDevice::setHandleAvailable(bool available) {
  std::lock_guard lock(deviceMutex());
  device().handle = available;
}
bool ContactsDevice::handleAvailable() {
  std::lock_guard lock(deviceMutex());
  return device().handle;
}
int ContactsDevice::accessRequests() {
  std::lock_guard lock(deviceMutex());
  return device().requests;
}
void ContactsDevice::reset() {
  std::lock_guard lock(deviceMutex());
  device() = DeviceState{};
}

std::shared_ptr<AddressBook> AddressBook::create() {
  if (!ContactsDevice::handleAvailable()) return nullptr;
  return std::make_shared<AddressBook>();
}

ContactsAuthorization AddressBook::authorizationStatus() {
  return ContactsDevice::authorization();
}

// The status is settled when the question is asked, not when the answer arrives: with grants false
// and a two-second delay, allPeople() sees Denied at once and `answer(false)` runs two seconds
// later. Once settled, further calls are neither counted nor delayed.
void AddressBook::requestAccess(std::function<void(bool granted)> answer) {
  bool granted = false, never = false;
  Duration delay{0};
  {
    std::lock_guard lock(deviceMutex());
    DeviceState& d = device();
    if (d.status == ContactsAuthorization::NotDetermined) {
      ++d.requests;
      never = d.never;
      delay = d.delay;
      // An unanswered question leaves the status NotDetermined, so the next call asks and counts
      // again.
      if (!never) d.status = d.grants ? ContactsAuthorization::Authorized : ContactsAuthorization::Denied;
    }
    granted = d.status == ContactsAuthorization::Authorized;
  }
  if (never || !answer) return;
  auto deliver = [answer = std::move(answer), granted] { answer(granted); };
  if (delay > Duration{0})
    GlobalQueue::asyncAfter(delay, std::move(deliver));
  else
    GlobalQueue::async(std::move(deliver));
}

std::vector<ContactPerson> AddressBook::allPeople() const {
  std::lock_guard lock(deviceMutex());
  if (device().status != ContactsAuthorization::Authorized) return {};
  return device().people;
}

PeoplePicker::PeoplePicker() : ViewController("ABPeoplePickerNavigationController") {}

// Unset and empty parts add no space: "Ann", unset, "Lee" gives "Ann Lee", and no parts at all
// give "".
std::string PeoplePicker::displayName(const ContactPerson& person) {
  std::string out;
  for (const auto* part : {&person.firstName, &person.middleName, &person.lastName}) {
    if (!*part || (*part)->empty()) continue;
    if (!out.empty()) out += ' ';
    out += **part;
  }
  return out;
}

void PeoplePicker::viewDidLoad() {
  ViewController::viewDidLoad();
  setTitle("所有联系人");
  // The rows are a snapshot, taken before reloadData() asks for their number; people set after
  // loading do not appear.
  people_ = AddressBook().allPeople();
  table_ = std::make_shared<TableView>(view().bounds());
  table_->setOutletName("peopleTable");
  table_->setDataSource(this);
  table_->setDelegate(this);
  view().addSubview(table_);
  table_->reloadData();
  navigationItem().setRightBarButtonItem(
      std::make_shared<BarButtonItem>(BarButtonSystemItem::Cancel, [this](BarButtonItem&) { cancel(); }));
}

int PeoplePicker::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(people_.size());
}

TableViewCellRef PeoplePicker::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  auto cell = std::make_shared<TableViewCell>();
  if (ip.row >= 0 && static_cast<size_t>(ip.row) < people_.size())
    cell->textLabel().setText(displayName(people_[static_cast<size_t>(ip.row)]));
  return cell;
}

void PeoplePicker::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.row >= 0) pickPerson(static_cast<size_t>(ip.row));
}

bool PeoplePicker::pickPerson(size_t index) {
  // people_ is filled by viewDidLoad(), so a pick on an unloaded screen would otherwise find no
  // one.
  if (!isViewLoaded()) view();
  if (index >= people_.size()) return false;
  ContactPerson person = people_[index];
  // Holds the picker alive if the delegate drops its last owner during the call. The picker must
  // be owned by a shared_ptr, or shared_from_this() throws.
  auto keep = shared_from_this();
  // Systems from 8.0 on report the person; older ones ask whether to go on to its details.
  if (auto* d = delegate_.get()) {
    // Compared as a number: "10.3.1" reads as 10.3 and counts as newer than 8.0, which a text
    // comparison would get wrong.
    if (std::atof(Device::values().systemVersion.c_str()) >= 8.0)
      d->peoplePickerDidSelectPerson(*this, person);
    else
      d->peoplePickerShouldContinueAfterSelectingPerson(*this, person);
  }
  return true;
}

void PeoplePicker::cancel() {
  auto keep = shared_from_this();
  if (auto* d = delegate_.get()) d->peoplePickerNavigationControllerDidCancel(*this);
}

}  // namespace lumo::platform
