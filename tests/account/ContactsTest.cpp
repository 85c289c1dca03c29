// Contacts: counting once per process after the access question (answered on another thread, and
// never waited for without end), the permission alert, and the picker's person hand-over.
#include "account/VKAddressBook.h"
#include "account/VKPickContactsInfo.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/sys/Contacts.h"
#include "platform/ui/UI.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using platform::ContactPerson;
using platform::ContactsDevice;
using platform::kPhoneHomeLabel;
using platform::kPhoneMobileLabel;

// Any name part may be nullopt, which stands for a part the contact does not have, not for an
// empty text.
ContactPerson person(std::optional<std::string> first, std::optional<std::string> middle,
                     std::optional<std::string> last, std::vector<platform::ContactPhone> phones) {
  return ContactPerson{std::move(first), std::move(middle), std::move(last), std::move(phones)};
}

// Starts from the current device values and replaces only the version, so the other values a test
// relies on stay as they are.
void setSystemVersion(const std::string& version) {
  platform::DeviceValues values = platform::Device::values();
  values.systemVersion = version;
  platform::Device::override(values);
}

// Gives each test three people whose phones differ on purpose: the first has only a mobile number,
// the second only a home number, the third a home number followed by a mobile one. Tests refer to
// them by these positions, 0 to 2, so reordering them changes what the tests check.
class ContactsTest : public testing::LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    ContactsDevice::setPeople(
        {person("三", std::nullopt, "张", {{kPhoneMobileLabel, "+86 138-0013-8000"}}),
         person("四", std::nullopt, "李", {{kPhoneHomeLabel, "010-12345678"}}),
         person("Ann", "B", "Cole", {{kPhoneHomeLabel, "1"}, {kPhoneMobileLabel, "(139) 0013-9000"}})});
  }
};

TEST_F(ContactsTest, FirstUseAsksOnceCountsAndStoresTheCount) {
  auto book = VKAddressBook::sharedVKAddressBook();
  EXPECT_EQ(book->peopleCount(), 3);
  EXPECT_EQ(ModelUserInfo::contacts(), 3);
  // A second use returns the same object, and the request count of 1 below shows that it did not
  // ask again.
  EXPECT_EQ(VKAddressBook::sharedVKAddressBook(), book);
  EXPECT_EQ(ContactsDevice::accessRequests(), 1);
  EXPECT_TRUE(book->contactsArray().isArray());
  // Counting leaves the contact list itself empty, even though three people were counted.
  EXPECT_TRUE(book->contactsArray().empty());
}

TEST_F(ContactsTest, RefusedAccessOrNoHandleCountsNothing) {
  struct Case {
    const char* name;
    bool grants, handle, stored;
  };
  // Both cases count 0 but differ in what is stored: a refusal still writes the count, while a
  // missing handle leaves the key unwritten.
  const Case cases[] = {{"refused", false, true, true}, {"no handle", true, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The address book is a singleton, so without this reset the second case would get the first
    // one's object. The stored key is removed for the same reason: a value left by the refused
    // case would make the no-handle case look as if it had stored one.
    platform::Singletons::resetAll();
    platform::UserDefaults::standard().remove("contacts__");
    ContactsDevice::setPeople({person("a", std::nullopt, std::nullopt, {})});
    ContactsDevice::setUserGrants(c.grants);
    ContactsDevice::setHandleAvailable(c.handle);
    EXPECT_EQ(VKAddressBook::sharedVKAddressBook()->peopleCount(), 0);
    EXPECT_EQ(platform::UserDefaults::standard().contains("contacts__"), c.stored);
  }
}

TEST_F(ContactsTest, AnUnansweredQuestionDoesNotBlockForEver) {
  ContactsDevice::setNeverAnswers(true);
  auto started = platform::Clock::now();
  auto book = VKAddressBook::sharedVKAddressBook();
  EXPECT_EQ(book->peopleCount(), 0);
  // Exact equality works because the platform clock advances by the awaited time alone; on a real
  // clock the running time of the code would be added.
  EXPECT_EQ(platform::Clock::now() - started, VKAddressBook::kAccessAnswerWait);
}

TEST_F(ContactsTest, ALateAnswerIsAwaitedOnTheClock) {
  // The answer comes after five seconds and all three people are still counted, so
  // kAccessAnswerWait must not drop below that.
  ContactsDevice::setAnswerDelay(platform::seconds(5));
  EXPECT_EQ(VKAddressBook::sharedVKAddressBook()->peopleCount(), 3);
}

// Walks through three states: denied gives false and an alert with the display name in both title
// and text, authorized gives true, and denied on system version 5.1.1 gives true without an alert,
// since iOS before 6 has no contacts permission to check.
TEST_F(ContactsTest, PermissionCheckNamesTheApplicationTwice) {
  platform::Bundle::overrideInfo("CFBundleDisplayName", "乐付");
  ContactsDevice::setAuthorization(platform::ContactsAuthorization::Denied);
  EXPECT_FALSE(VKAddressBook::checkAuthorizationStatus());
  auto* alert = UiHooks::current().last(UiEffect::Kind::Alert);
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title, "请打开该乐付的通讯录服务");
  EXPECT_EQ(alert->text, "位于：【设置】-【隐私】-【通讯录】-【乐付】");
  ContactsDevice::setAuthorization(platform::ContactsAuthorization::Authorized);
  EXPECT_TRUE(VKAddressBook::checkAuthorizationStatus());
  setSystemVersion("5.1.1");
  ContactsDevice::setAuthorization(platform::ContactsAuthorization::Denied);
  // The alert of the first check is still recorded; without clearing it the count of 0 below would
  // fail.
  UiHooks::current().clearEffects();
  EXPECT_TRUE(VKAddressBook::checkAuthorizationStatus());
  EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::Alert), 0u);
}

// The name is the first part directly followed by the last, with no space and without the middle
// part, so the third person's "B" is missing here although the picker's hand-over includes it.
// Phones keep their stored order and separators; no cleaning happens at this stage.
TEST_F(ContactsTest, ContactRecordsJoinFirstAndLastName) {
  auto book = VKAddressBook::sharedVKAddressBook();
  auto list = book->allContactsInfo(ContactsDevice::people());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0]["CONTACTS_NAME"], platform::Value("三张"));
  EXPECT_EQ(list[2]["CONTACTS_NAME"], platform::Value("AnnCole"));
  EXPECT_EQ(list[2]["CONTACTS_PHONES"], platform::Value::array({"1", "(139) 0013-9000"}));
}

// The second case shows the order of the steps: without separators "(139) 1795 1000" is
// 13917951000, where 17951 now stands in the middle, and taking it out leaves 139 and 000. The
// last case shows that a number with nothing to remove comes back unchanged.
TEST(PhoneCleaning, SeparatorsAndPrefixesGoWhereverTheyStand) {
  const std::pair<const char*, const char*> cases[] = {{"+86 138-0013-8000", "13800138000"},
                                                       {"(139) 1795 1000", "139000"},
                                                       {"17951138 0013 8000", "13800138000"},
                                                       {"13800138000", "13800138000"}};
  for (auto [in, out] : cases) EXPECT_EQ(VKPickContactsInfo::cleanPhoneNumber(in), out) << in;
}

// Puts a root screen in a window so that the picker has something to be presented over, with
// contacts access already authorized. Each hand-over is recorded as "name/number", which lets a
// test check both the values and how many calls were made.
class PickerTest : public ContactsTest {
 protected:
  void SetUp() override {
    ContactsTest::SetUp();
    ContactsDevice::setAuthorization(platform::ContactsAuthorization::Authorized);
    root_ = std::make_shared<platform::ViewController>("RootScreen");
    window_ = platform::UiDriver::showRoot(root_, false);
    picker_ = std::make_shared<VKPickContactsInfo>();
  }
  void pick() {
    picker_->pickContactsPhone(
        [this](const std::string& n, const std::string& p) { picks_.push_back(n + "/" + p); });
  }
  // Null when nothing is presented and also when the presented screen is of another type, so
  // asserting on it checks both.
  platform::PeoplePicker* shownPicker() {
    return dynamic_cast<platform::PeoplePicker*>(root_->presentedViewController());
  }

  std::shared_ptr<platform::ViewController> root_;
  std::shared_ptr<platform::Window> window_;
  std::shared_ptr<VKPickContactsInfo> picker_;
  std::vector<std::string> picks_;
  platform::UiDriver driver;
};

// The same result is expected on iOS 7 and iOS 8, whose people pickers report a selection through
// different callbacks. Row 2 has a home number first, yet the mobile one is taken, and (139)
// 0013-9000 arrives cleaned as 13900139000.
TEST_F(PickerTest, APersonWithAMobileNumberIsHandedOverOnce) {
  for (const char* version : {"7.1", "8.4.1"}) {
    SCOPED_TRACE(version);
    setSystemVersion(version);
    // Both rounds share one fixture, so the first round's pick has to go before the exact
    // comparison below.
    picks_.clear();
    pick();
    ASSERT_TRUE(shownPicker());
    ASSERT_TRUE(driver.selectRow(0, 2));
    EXPECT_FALSE(root_->presentedViewController());
    EXPECT_EQ(picks_, std::vector<std::string>{"AnnBCole/13900139000"});
    // The callback is released once it has been called, so a later selection cannot report to it
    // again.
    EXPECT_FALSE(picker_->hasPhoneCallback());
  }
}

TEST_F(PickerTest, CancelOrAPersonWithoutMobileNumberCallsNothing) {
  pick();
  ASSERT_TRUE(shownPicker());
  // Person 1 has only a home number: the picker closes as usual, but nothing is reported and the
  // callback stays held, unlike after a hand-over.
  ASSERT_TRUE(shownPicker()->pickPerson(1));
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_TRUE(picks_.empty());
  EXPECT_TRUE(picker_->hasPhoneCallback());
  // Opens the picker a second time while the earlier callback is still held, this time to leave it
  // by cancelling.
  pick();
  ASSERT_TRUE(shownPicker());
  shownPicker()->cancel();
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_TRUE(picks_.empty());
}

TEST_F(PickerTest, TheListCallbackIsKeptButNoSelectionReportsToIt) {
  int calls = 0;
  picker_->pickContactsList([&calls](const std::string&, const std::string&) { ++calls; });
  ASSERT_TRUE(shownPicker());
  EXPECT_TRUE(picker_->pickContacts());
  // Row 0 has a mobile number, so the missing call is not due to the person chosen: a phone pick
  // of someone with such a number does report.
  ASSERT_TRUE(driver.selectRow(0, 0));
  EXPECT_FALSE(root_->presentedViewController());
  EXPECT_EQ(calls, 0);
  EXPECT_TRUE(picker_->pickContacts());
}

}  // namespace
}  // namespace lumo
