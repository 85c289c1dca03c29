// The settlement card form's card number checks, the details screen's picture buttons and its edit
// before and after the card has come, and the card tile's tap, long press and remove button.
#include <gtest/gtest.h>

#include "foundation/records/ModelUserInfo.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "support/AppTest.h"
#include "withdrawal/BankCardAddViewController.h"
#include "withdrawal/BankCardInfoViewController.h"
#include "withdrawal/BankCardUpdateViewController.h"
#include "withdrawal/CardCell.h"
#include "withdrawal/WithdrawalViews.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// The tests below repeat this card's index "3", its 19-digit number and its branch id as literals,
// so a change here has to be made there too. The branch id differs from the bank id "622260",
// which lets a test tell which of the two a form posted as "bankId".
constexpr const char* kCard =
    R"({"respCode":"0000","resultBean":[{"cardIdx":"3","name":"林演示","accountNo":"6222600110012345678",)"
    R"("bankId":"622260","bankName":"交通银行","bankProvince":"上海市","bankProvinceId":"31","bankCity":"上海市",)"
    R"("bankCityId":"3100","branchBankName":"交通银行上海市徐汇支行","branchBankId":"301290000007"}]})";

class SettlementCardTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useOperator();
    // The phone number here is what the change form shows even when no card came. The real name
    // equals the holder in kCard.
    ModelUserInfo::setUserInfoDic(Value::dict(
        {{"mobileNo", "13800138000"}, {"token", "t"}, {"userType", "00"}, {"realName", "林演示"}}));
  }
  // The reply for "GetBankCardList2" has to be set before this call, because showing the screen
  // sends the request. It returns without waiting, so a test that needs the card waits for the
  // post and idles first.
  std::shared_ptr<BankCardInfoViewController> details() {
    auto screen = std::make_shared<BankCardInfoViewController>();
    showInStack(screen);
    return screen;
  }
  // Gives nullptr when another kind of screen is on top, so callers assert on it before use. The
  // pointer does not own the form.
  BankCardUpdateViewController* changeForm() {
    return dynamic_cast<BankCardUpdateViewController*>(driver.topScreen());
  }
  // The outlet must be one the driver finds as a TextField, since the result is dereferenced at
  // once.
  std::string field(const char* outlet) { return driver.findAs<TextField>(outlet)->text(); }
};

// The number is checked as the field shows it: typed digits fall into groups of four, and the
// grouping spaces count towards the twelve characters and must match in the confirmation too.
TEST_F(SettlementCardTest, TheCardNumberIsCheckedAsShownGroupingSpacesIncluded) {
  // A refusal is enough here, as the test looks at what was posted and not at what the form does
  // with the answer.
  operatorFake.reply("BankCardBind", R"({"respCode":"0066","respDesc":"卡号有误"})");
  const struct {
    const char* number;
    const char* confirm;
    bool set;             // the two texts set as they stand instead of typed
    const char* message;  // the refusal, or nullptr: sent
    const char* accountNo;
  } cases[] = {
      {"", "", false, "银行卡号不得为空", nullptr},
      {"123456789", "123456789", false, "请输入正确卡号", nullptr},  // "1234 5678 9": 11
      {"1234567890", "1234567890", false, nullptr, "1234567890"},    // "1234 5678 90": 12
      {"6222600110012345678", "6222600110012345678", false, nullptr, "6222600110012345678"},
      {"12345678901", "12345678901", true, "请输入正确卡号", nullptr},  // 11 digits, no spaces
      {"123456789012", "123456789012", true, nullptr, "123456789012"},  // 12 without spaces
      {"1234 5678 90", "1234567890", true, "两次卡号不一致", nullptr},  // same digits
      {"1234567890", "1234567891", false, "两次卡号不一致", nullptr},
  };
  for (const auto& c : cases) {
    UiHooks::current().clearEffects();
    auto form = std::make_shared<BankCardAddViewController>();
    showInStack(form);
    idle();
    // With bank, province, city and branch filled in, the number is the check left to fail. The
    // province goes in before the city and branch, the order a user needs on the change form,
    // where a new province empties both.
    form->setTheBank(Value::dict({{"bankName", "交通银行"}, {"bankId", "622260"}}));
    form->setTheProvince(Value::dict({{"provinceName", "上海市"}, {"provinceCode", "31"}}));
    form->setTheCity(Value::dict({{"cityName", "上海市"}, {"cityCode", "3100"}}));
    form->setTheBankBranch(Value::dict({{"bankName", "交通银行上海市徐汇支行"}, {"bankId", "301290000007"}}));
    for (const auto& [outlet, text] :
         {std::pair{"cardNoTextField", c.number}, {"cardNoConfirmTextField", c.confirm}}) {
      // setText bypasses the grouping that typing applies. Set as it stands, "12345678901" has 11
      // characters and is refused; typed, it would become "1234 5678 901", 13 characters, and be
      // long enough. Empty text is not typed at all.
      if (c.set) {
        driver.findAs<TextField>(outlet)->setText(text);
      } else if (*text) {
        ASSERT_TRUE(driver.type(outlet, text).ok) << outlet;
      }
    }
    // The fake keeps the posts of earlier cases, so the checks below compare with this count and
    // not with zero or one.
    const size_t before = operatorFake.postedTexts("BankCardBind").size();
    ASSERT_TRUE(driver.tap("saveBtn").ok);
    // Reading the messages before idle() also keeps the fake's own refusal, which arrives later,
    // from being taken for a check of the form.
    const auto messages = shortMessages();  // a refusal comes at once, before anything is sent
    idle();
    if (c.message) {
      EXPECT_EQ(messages, std::vector<std::string>{c.message}) << c.number << " / " << c.confirm;
      EXPECT_EQ(operatorFake.postedTexts("BankCardBind").size(), before) << c.number;
      continue;
    }
    // An unexpected refusal is reported with its text and the loop goes on, instead of waiting for
    // a post that will not come. The ASSERT lines, by contrast, end the whole test.
    if (!messages.empty()) {
      ADD_FAILURE() << c.number << " / " << c.confirm << " refused: " << messages.back();
      continue;
    }
    ASSERT_TRUE(waitForPosts("BankCardBind", before + 1)) << c.number << " / " << c.confirm;
    const std::string posted = operatorFake.postedTexts("BankCardBind").back();
    // The spaces count for the length check but are not sent: "1234 5678 90" goes out as
    // "1234567890". The "bankId" posted is the branch's, not the "622260" of the bank picked
    // above.
    EXPECT_EQ(testing::fieldOf(posted, "accountNo"), c.accountNo);
    EXPECT_EQ(testing::fieldOf(posted, "bankId"), "301290000007");
  }
}

// Save names the first missing field: the holder before the number, then bank, province, city and
// branch in that order, and sends nothing.
TEST_F(SettlementCardTest, SaveNamesTheFirstMissingField) {
  const struct {
    const char* holder;
    bool bank, province, city, branch;  // picked
    const char* message;
  } cases[] = {
      {"", true, true, true, true, "银行账户名称不得为空"},
      {"林演示", false, false, false, false, "收款银行不得为空"},
      {"林演示", true, false, false, false, "收款银行省份不得为空"},
      {"林演示", true, true, false, false, "收款银行城市不得为空"},
      {"林演示", true, true, true, false, "开户行网点名称不得为空"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    UiHooks::current().clearEffects();
    auto form = std::make_shared<BankCardAddViewController>();
    showInStack(form);
    idle();
    form->cardNameTextField()->setText(c.holder);
    // The case without a holder leaves the number empty too, so its message shows that the holder
    // is checked first. The number used otherwise is shown as "1234 5678 90", just the twelve
    // characters required.
    if (*c.holder) {
      ASSERT_TRUE(driver.type("cardNoTextField", "1234567890").ok);
      ASSERT_TRUE(driver.type("cardNoConfirmTextField", "1234567890").ok);
    }
    // In the cases with a holder, everything after the first missing pick is missing as well.
    // Being told of the bank when all four are absent is what proves the order.
    if (c.bank) form->setTheBank(Value::dict({{"bankName", "交通银行"}, {"bankId", "622260"}}));
    if (c.province) form->setTheProvince(Value::dict({{"provinceName", "上海市"}, {"provinceCode", "31"}}));
    if (c.city) form->setTheCity(Value::dict({{"cityName", "上海市"}, {"cityCode", "3100"}}));
    if (c.branch)
      form->setTheBankBranch(Value::dict({{"bankName", "交通银行上海市徐汇支行"}, {"bankId", "301290000007"}}));
    ASSERT_TRUE(driver.tap("saveBtn").ok);
    // Comparing the whole list also proves that Save stops at the first missing field and does not
    // report the later ones.
    EXPECT_EQ(shortMessages(), std::vector<std::string>{c.message});
    idle();
  }
  EXPECT_TRUE(operatorFake.postedTexts("BankCardBind").empty());
}

TEST_F(SettlementCardTest, TheBarButtonsArePicturesAfterTheirSpaces) {
  operatorFake.reply("GetBankCardList2", kCard);
  auto screen = details();
  const struct {
    std::vector<BarButtonItemRef> items;
    const char* picture;
    Size size;
    double space;
  } sides[] = {{screen->navigationItem().leftBarButtonItems(), "back5", {20, 17}, 8},
               {screen->navigationItem().rightBarButtonItems(), "edit", {20, 20}, 10}};
  for (const auto& side : sides) {
    // Both items are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(side.items.size(), 2u) << side.picture;
    EXPECT_TRUE(side.items[0]->isSpace());
    EXPECT_EQ(side.items[0]->width(), side.space);
    auto* button = dynamic_cast<Button*>(side.items[1]->customView().get());
    ASSERT_NE(button, nullptr) << side.picture;
    EXPECT_EQ(button->frame().size, side.size);
    EXPECT_EQ(button->backgroundImageForState(StateNormal)->name(), std::string(side.picture) + ".png");
    EXPECT_EQ(button->backgroundImageForState(StateHighlighted)->name(),
              std::string(side.picture) + "_a.png");
  }
  // The names compared above do not show that the pictures exist, so the edit pictures are looked
  // up as well.
  EXPECT_TRUE(Image::named("edit.png")->found());
  EXPECT_TRUE(Image::named("edit_a.png")->found());
  EXPECT_EQ(driver.findBarItem("编辑"), nullptr);
}

// No card came (a refused or an empty reply; the busy overlay keeps the finger off while the
// reply is awaited): edit opens the change form empty.
TEST_F(SettlementCardTest, EditBeforeACardHasComeOpensAnEmptyChangeForm) {
  for (const char* reply :
       {R"({"respCode":"0066","respDesc":"查询失败"})", R"({"respCode":"0000","resultBean":[]})"}) {
    operatorFake.reply("GetBankCardList2", reply);
    auto screen = details();
    ASSERT_TRUE(waitForPosts("GetBankCardList2", operatorFake.postedOf("GetBankCardList2").size()));
    idle();
    // The edit button is a picture without a title, so the driver finds it by the picture's name.
    ASSERT_TRUE(driver.tap("edit.png").ok) << reply;
    idle();
    auto* form = changeForm();
    ASSERT_NE(form, nullptr) << driver.screenText();
    // The holder field is empty although the login record has a real name: the change form takes
    // the holder from the card alone, and only the phone from the login record.
    for (const char* outlet : {"cardNameTextField", "bankTextField", "provinceTextField", "cityTextField",
                               "bankBranchTextField", "cardNoTextField", "cardNoConfirmTextField"})
      EXPECT_EQ(field(outlet), "") << outlet;
    EXPECT_EQ(field("phoneTextField"), "13800138000");
  }
}

TEST_F(SettlementCardTest, EditAfterTheCardHasComeOpensTheChangeFormWithIt) {
  operatorFake.reply("GetBankCardList2", kCard);
  auto screen = details();
  ASSERT_TRUE(waitForPosts("GetBankCardList2", 1));
  idle();
  ASSERT_TRUE(driver.tap("edit.png").ok);
  idle();
  ASSERT_NE(changeForm(), nullptr) << driver.screenText();
  EXPECT_EQ(field("cardNameTextField"), "林演示");
  EXPECT_EQ(field("bankBranchTextField"), "交通银行上海市徐汇支行");
  // The branch id is not among the texts shown, so it is read from the form itself.
  EXPECT_EQ(changeForm()->branchId(), "301290000007");
  EXPECT_EQ(field("cardNoTextField"), "6222 6001 1001 2345 678");
}

// A change sends the card's index and the branch it already had unless a branch is picked again;
// a new province empties city and branch, so the branch must be picked again after the city.
TEST_F(SettlementCardTest, AChangeKeepsTheCardsBranchUntilANewProvinceEmptiesIt) {
  operatorFake.reply("GetBankCardList2", kCard);
  operatorFake.reply("BankCardBind", R"({"respCode":"0000"})");
  const struct {
    bool newProvince;
    const char* message;  // the refusal, or nullptr: sent
  } cases[] = {{false, nullptr}, {true, "开户行网点名称不得为空"}};
  for (const auto& c : cases) {
    UiHooks::current().clearEffects();
    auto screen = details();
    ASSERT_TRUE(waitForPosts("GetBankCardList2", operatorFake.postedOf("GetBankCardList2").size()));
    idle();
    ASSERT_TRUE(driver.tap("edit.png").ok);
    idle();
    auto* form = changeForm();
    ASSERT_NE(form, nullptr) << driver.screenText();
    // Only the holder is edited, so the number, index and branch posted further down must come
    // from the card the form was opened with.
    form->cardNameTextField()->setText("林新名");
    if (c.newProvince) {
      form->setTheProvince(Value::dict({{"provinceName", "北京市"}, {"provinceCode", "11"}}));
      EXPECT_EQ(field("cityTextField"), "");
      EXPECT_EQ(field("bankBranchTextField"), "");
      // The city is picked again so that the branch is the one thing missing; Save would otherwise
      // stop at the city, which is checked earlier.
      form->setTheCity(Value::dict({{"cityName", "北京市"}, {"cityCode", "1100"}}));
    }
    const size_t before = operatorFake.postedTexts("BankCardBind").size();
    ASSERT_TRUE(driver.tap("saveBtn").ok);
    const auto messages = shortMessages();
    idle();
    if (c.message) {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
      EXPECT_EQ(operatorFake.postedTexts("BankCardBind").size(), before);
      continue;
    }
    ASSERT_TRUE(waitForPosts("BankCardBind", before + 1));
    const std::string posted = operatorFake.postedTexts("BankCardBind").back();
    EXPECT_EQ(testing::fieldOf(posted, "bankId"), "301290000007");
    EXPECT_EQ(testing::fieldOf(posted, "cardIdx"), "3");
    // The field shows "6222 6001 1001 2345 678", and the spaces are taken out again before
    // sending.
    EXPECT_EQ(testing::fieldOf(posted, "accountNo"), "6222600110012345678");
  }
}

// The space follows the fourth digit of a group even when nothing comes after it: 16 digits give
// 20 characters, the last one a space. Three digits get none.
TEST_F(SettlementCardTest, ACardNumberIsShownWithASpaceAfterEveryFullGroup) {
  const struct {
    const char *number, *shown;
  } cases[] = {{"6222600110012345", "6222 6001 1001 2345 "},
               {"6222600110012345678", "6222 6001 1001 2345 678"},
               {"12345678", "1234 5678 "},
               {"123", "123"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(withdrawal::handleCardNo(c.number), c.shown) << c.number;
}

// A card number read by the reader fills the card forms in groups of four, no space at the end.
TEST_F(SettlementCardTest, AReadCardNumberIsGroupedByFourWithNothingAtTheEnd) {
  // Here a space comes only before a digit that starts a new group, so "1234" stays as it is and
  // "12345" becomes "1234 5". A 19-digit number looks the same under both groupings; 16 digits
  // tell them apart.
  const struct {
    const char *number, *shown;
  } cases[] = {{"6222600110012345", "6222 6001 1001 2345"},
               {"6222600110012345678", "6222 6001 1001 2345 678"},
               {"1234", "1234"},
               {"12345", "1234 5"},
               {"123", "123"}};
  for (const auto& c : cases) EXPECT_EQ(withdrawal::groupedByFour(c.number), c.shown) << c.number;
}

// Records what the tile reports, so a test can check both the value and how often it came. The
// test keeps ownership and hands the tile a plain pointer.
class Owner : public CardCellDelegate {
 public:
  void collectionView_didSelectItemAtIndexPath(CardCell&, int index) override { chosen.push_back(index); }
  void remove(CardCell& cell) override { removed.push_back(cell.tag()); }
  std::vector<int> chosen, removed;
};

TEST_F(SettlementCardTest, TheCardTileChoosesEntersRemoveModeOnALongPressAndRemoves) {
  auto cell = std::make_shared<CardCell>();
  Owner owner;
  cell->setParentView(&owner);
  cell->setTag(4);
  // The centre lies at 100 + 150 / 2 = 175, and the shake expected below runs from 170 to 180,
  // five points to either side. Changing this frame changes those numbers.
  cell->setFrame(Rect(100, 0, 150, 100));
  ModelBankCard card;
  card.cardUserName = "林演示";
  card.cardCardNo = "6222600110012345678";
  card.bankId = "622260";
  cell->setcardInfo(card);
  EXPECT_EQ(cell->nameLbl()->text(), "林演示");
  EXPECT_EQ(cell->cardNoLbl()->text(), "6222****5678");
  EXPECT_EQ(cell->bankIconImg()->image()->name(), "bank_622260.jpg");
  EXPECT_EQ(cell->bankIconImg()->frame().width(), 60);
  // A bank id without a picture of its own falls back to the default icon.
  card.bankId = "999999";
  cell->setICon(card);
  EXPECT_EQ(cell->bankIconImg()->image()->name(), "bank_default.jpg");
  EXPECT_TRUE(cell->removeBtn()->isHidden());

  cell->tap();
  EXPECT_EQ(owner.chosen, std::vector<int>{4});

  // Removal not allowed, or a press let go too soon: nothing.
  cell->fingerDown();
  // Longer than the one second a long press takes, so it is the missing permission that stops
  // remove mode and not the time.
  driver.advance(1.5);
  cell->fingerUp();
  EXPECT_FALSE(cell->inRemove());
  cell->setEnableRemove(true);
  cell->fingerDown();
  // Let go just short of a second. The further second afterwards would reveal a press timer that
  // kept running after the finger was lifted.
  driver.advance(0.9);
  cell->fingerUp();
  driver.advance(1);
  EXPECT_FALSE(cell->inRemove());

  // Held for a second: remove mode, and the tile shakes about its centre.
  cell->fingerDown();
  driver.advance(1.0);
  cell->fingerUp();
  EXPECT_TRUE(cell->inRemove());
  EXPECT_FALSE(cell->removeBtn()->isHidden());
  EXPECT_FALSE(cell->removeBtnMock()->isHidden());
  // The shake's values are read through this result, so the test must stop here if there is none.
  ASSERT_TRUE(cell->shake());
  EXPECT_EQ(cell->shake()->key, "position");
  EXPECT_EQ(cell->shake()->fromX, 170);
  EXPECT_EQ(cell->shake()->toX, 180);
  EXPECT_EQ(cell->shake()->repeatCount, 4);
  EXPECT_TRUE(cell->shake()->autoreverses);

  cell->removeBtn()->tap();
  EXPECT_EQ(owner.removed, std::vector<int>{4});
  // A tap in remove mode leaves it without choosing.
  cell->tap();
  EXPECT_FALSE(cell->inRemove());
  EXPECT_TRUE(cell->removeBtn()->isHidden());
  // Still a single 4 from the first tap. Had the remove button already ended remove mode, the tap
  // after it would have chosen the tile and added a second one.
  EXPECT_EQ(owner.chosen, std::vector<int>{4});
}

}  // namespace
}  // namespace lumo
