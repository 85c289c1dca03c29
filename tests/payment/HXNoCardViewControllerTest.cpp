// The quick card payment form: its checks in order, the encrypted card text (the only place the
// card number and password go), the one-block limit, the amount with its fen, the grouped card
// number, and the typed secrets wiped once handed over.
#include <gtest/gtest.h>

#include "foundation/protocol/Deployment.h"
#include "foundation/records/ModelRQOrder.h"
#include "payment/HXNoCardViewController.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/UI.h"
#include "support/AppTest.h"
#include "support/ProtocolEnvironment.h"

namespace lumo {
namespace {

using namespace lumo::platform;

// Drives the form as a user would, typing into named fields and tapping pay, and looks at three
// outcomes: the notice shown, the values given to the form's callback, and the text left in the
// fields. SetUp installs the public half of a test key pair, so opened() can decrypt the card text
// with the private half and compare it in plain form. Handed-over values pile up in one list per
// test, which lets a test prove that a refused or repeated tap added nothing.
constexpr const char* kHolderMobile = "13800138000";
constexpr const char* kHolderIdentity = "11010119900307123X";
// Nineteen digits, so the grouped display ends in a short group, "678". This length also enters
// the byte count of the block limit test.
constexpr const char* kQuickPan = "6222600110012345678";

struct HandedOver {
  std::string cardInfo, cardNo, password;
};

class HXNoCardViewControllerTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    auto deployment = testing::testDeployment();
    deployment.noCardPayKey = testing::testKeys().card.publicPem;
    Deployment::install(deployment);
    // The amount is in fen: 1050 is shown as "10.50元".
    ModelRQOrder::shareModelOrder()->orderAmount = 1050;
    form = std::make_shared<HXNoCardViewController>();
    form->setHxNoCardPayInfo([this](const std::string& info, const std::string& no, const std::string& pwd) {
      handed.push_back({info, no, pwd});
    });
    window = showInStack(form);
  }

  // Types the fields in the order given, then ends editing so that no field keeps the keyboard
  // when pay is tapped. A failed ASSERT leaves only this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE.
  void fill(const std::vector<std::pair<std::string, std::string>>& fields) {
    for (const auto& [outlet, text] : fields) {
      auto typed = driver.type(outlet, text);
      ASSERT_TRUE(typed) << outlet << ": " << typed.error;
    }
    ASSERT_TRUE(driver.endEditing());
  }
  // Taps pay; the notice it shows ("" when none).
  std::string pay() {
    // Notices accumulate over a test, so the count taken before the tap tells a new notice from an
    // old one, even when both have the same text.
    const size_t before = shortMessages().size();
    EXPECT_TRUE(driver.tap("nextBtn"));
    auto notices = shortMessages();
    return notices.size() > before ? notices.back() : std::string();
  }
  // Segment positions and card type values differ: segment 1 is the debit card with value 1, while
  // segment 0 is the credit card with value 2.
  void chooseDebit() {
    auto* segments = dynamic_cast<SegmentedControl*>(driver.find("cardType"));
    ASSERT_NE(segments, nullptr);
    ASSERT_TRUE(segments->userSelectSegment(1));
  }
  // Undoes the form's two steps, Base64 outside and RSA inside. If either fails the marker text
  // comes back, so the test reports a mismatch instead of reading an empty optional.
  static std::string opened(const std::string& cardInfo) {
    auto block = crypto::base64Decode(cardInfo);
    auto plain =
        block ? crypto::rsaPrivateDecrypt(testing::testKeys().card.privatePem, *block) : std::nullopt;
    return plain ? std::string(plain->begin(), plain->end()) : std::string("(unreadable)");
  }

  std::shared_ptr<HXNoCardViewController> form;
  std::shared_ptr<Window> window;
  std::vector<HandedOver> handed;
};

TEST_F(HXNoCardViewControllerTest, ChecksTheEntriesInOrderAndHandsNothingOverOnAFailure) {
  struct Case {
    const char* name;
    bool debit;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string notice;
  };
  const std::vector<std::pair<std::string, std::string>> holder = {
      {"teleNo", kHolderMobile}, {"name", "张三"}, {"identification", kHolderIdentity}};
  // Appends to a copy, so holder stays as it is for the next row: with one card number added, a
  // row has four fields.
  auto with = [&](std::vector<std::pair<std::string, std::string>> more) {
    auto all = holder;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The rows up to the password one fill in progressively more, so the notice moves on to the next
  // missing entry; a name of two spaces counts as missing. The last three rows have no empty debit
  // field and fail on the form of a single value.
  const Case cases[] = {
      {"nothing typed", false, {}, "请输入持卡人手机号"},
      {"no name", false, {{"teleNo", kHolderMobile}}, "请输入持卡人姓名"},
      {"blank name", false, {{"teleNo", kHolderMobile}, {"name", "  "}}, "请输入持卡人姓名"},
      {"no identity", false, {{"teleNo", kHolderMobile}, {"name", "张三"}}, "请输入持卡人身份证号"},
      {"no card", false, holder, "请输入银行卡号"},
      {"credit: no CVN2", false, with({{"cardNo", kQuickPan}}), "请输入卡背面的三位安全码"},
      {"credit: no validity", false, with({{"cardNo", kQuickPan}, {"CVN2", "123"}}),
       "请输入有效期（年年月月）"},
      {"debit: no password", true, with({{"cardNo", kQuickPan}}), "请输入银行卡密码"},
      {"ten-digit mobile",
       true,
       {{"teleNo", "1380013800"},
        {"name", "张三"},
        {"identification", kHolderIdentity},
        {"cardNo", kQuickPan},
        {"password", "123456"}},
       HXNoCardViewController::kPhoneRefused},
      {"17-character identity",
       true,
       {{"teleNo", kHolderMobile},
        {"name", "张三"},
        {"identification", "11010119900307123"},
        {"cardNo", kQuickPan},
        {"password", "123456"}},
       HXNoCardViewController::kIdentityRefused},
      {"letter in the card", true, with({{"cardNo", "62226001a0012345678"}, {"password", "123456"}}),
       HXNoCardViewController::kCardNoRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new form for each row keeps typed text and the chosen card kind from leaking into the next
    // one. It starts on the credit card, so only debit rows switch.
    form = std::make_shared<HXNoCardViewController>();
    form->setHxNoCardPayInfo([this](const std::string& i, const std::string& n, const std::string& p) {
      handed.push_back({i, n, p});
    });
    window = showInStack(form);
    if (c.debit) {
      ASSERT_NO_FATAL_FAILURE(chooseDebit());
    }
    ASSERT_NO_FATAL_FAILURE(fill(c.fields));
    EXPECT_EQ(pay(), c.notice);
  }
  EXPECT_TRUE(handed.empty());
}

TEST_F(HXNoCardViewControllerTest, AValidEntryLeavesOnlyInsideTheEncryptedCardTextAndOnce) {
  EXPECT_EQ(form->money()->text(), "10.50元");
  EXPECT_EQ(form->cardTypeValue(), 2);
  // Credit card first: seven parts, the card number without its spaces; a lower-case x passes.
  ASSERT_NO_FATAL_FAILURE(fill({{"teleNo", kHolderMobile},
                                {"name", "张三"},
                                {"identification", "11010119900307123x"},
                                {"cardNo", kQuickPan},
                                {"CVN2", "123"},
                                {"validity", "3012"}}));
  // The display holds 19 digits and four spaces; the decrypted text below must hold the digits
  // alone.
  EXPECT_EQ(form->field("cardNo")->text(), "6222 6001 1001 2345 678");
  EXPECT_EQ(pay(), "");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(opened(handed[0].cardInfo),
            std::string(kHolderMobile) + "|张三|11010119900307123x|2|" + kQuickPan + "|123|3012");
  EXPECT_EQ(handed[0].cardNo, kQuickPan);
  EXPECT_EQ(handed[0].password, "");
  // What was typed of the card is gone: a second tap hands nothing over.
  for (const char* outlet : {"identification", "cardNo", "CVN2", "validity", "password"})
    EXPECT_EQ(form->field(outlet)->text(), "") << outlet;
  // The mobile number and the name are not wiped, so the first entry found missing is the identity
  // number.
  EXPECT_EQ(pay(), "请输入持卡人身份证号");
  EXPECT_EQ(handed.size(), 1u);

  // Debit card: six parts with the password; equal entries encrypt differently every time.
  ASSERT_NO_FATAL_FAILURE(chooseDebit());
  EXPECT_EQ(form->cardTypeValue(), 1);
  EXPECT_TRUE(form->field("CVN2")->isHidden());
  // Only the wiped entries are typed again; the mobile number and name are still there from the
  // credit card round. Two equal rounds give two card texts to compare.
  for (int i = 0; i < 2; ++i) {
    ASSERT_NO_FATAL_FAILURE(
        fill({{"identification", kHolderIdentity}, {"cardNo", kQuickPan}, {"password", "123456"}}));
    EXPECT_EQ(pay(), "");
  }
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_EQ(opened(handed[1].cardInfo),
            std::string(kHolderMobile) + "|张三|" + kHolderIdentity + "|1|" + kQuickPan + "|123456");
  // Equal card texts would let anyone holding two of them see that the same card and password were
  // entered, without decrypting either.
  EXPECT_NE(handed[1].cardInfo, handed[2].cardInfo);
  // Even for a debit card the separate password value is empty: the password travels only as the
  // sixth part of the encrypted text.
  EXPECT_EQ(handed[1].password, "");
}

TEST_F(HXNoCardViewControllerTest, ACardTextLongerThanOneKeyBlockSendsNothing) {
  ASSERT_NO_FATAL_FAILURE(chooseDebit());
  // 11 + 1 + name + 1 + 18 + 3 + 19 + 1 + 6 bytes: a name of 58 bytes makes 118.
  const std::string longName(58, 'A');
  ASSERT_NO_FATAL_FAILURE(fill({{"teleNo", kHolderMobile},
                                {"name", longName},
                                {"identification", kHolderIdentity},
                                {"cardNo", kQuickPan},
                                {"password", "123456"}}));
  // The sum is 11 + 1 + 58 + 1 + 18 + 3 + 19 + 1 + 6 = 118, where the 3 is the card type between
  // its two separators.
  EXPECT_EQ(pay(), HXNoCardViewController::kCardTextTooLong);
  EXPECT_TRUE(handed.empty());
  // One byte less fits.
  ASSERT_TRUE(driver.clearText("name"));
  // Only the name is typed again, because a refused tap wipes nothing. With 57 bytes the text
  // comes to 117, exactly the limit, which is itself still accepted.
  ASSERT_NO_FATAL_FAILURE(fill({{"name", longName.substr(1)}}));
  EXPECT_EQ(pay(), "");
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_EQ(opened(handed[0].cardInfo).size(), HXNoCardViewController::kMaxCardTextBytes);
}

TEST_F(HXNoCardViewControllerTest, TheCardNumberGoesInGroupsOfFourUpToTwentyDigits) {
  // The driver reports success although the field refuses the last digit, so the text has to be
  // checked as well. A space goes in when a key follows a whole group, which gives 20 digits and
  // five spaces here.
  auto typed = driver.type("cardNo", "123456789012345678901");
  ASSERT_TRUE(typed) << typed.error;
  // The 21st digit is refused; the space that went in before it stays (harmless: spaces go).
  EXPECT_EQ(form->field("cardNo")->text(), "1234 5678 9012 3456 7890 ");
  // The check accepts the grouping spaces, the trailing one included, but not a hyphen.
  EXPECT_TRUE(HXNoCardViewController::decimalCheck(form->field("cardNo")->text()));
  EXPECT_FALSE(HXNoCardViewController::decimalCheck("1234-5678"));
  // Deleting never regroups.
  auto* field = form->field("cardNo");
  // The first deletion takes the trailing space and the second the digit 0, leaving a last group
  // of three.
  ASSERT_TRUE(field->deleteBackward());
  ASSERT_TRUE(field->deleteBackward());
  EXPECT_EQ(field->text(), "1234 5678 9012 3456 789");
  // The return key after a whole group leaves its space too, and folds the keyboard.
  field->setText("1234 5678 9012 3456");
  ASSERT_TRUE(driver.type("cardNo", "\n"));
  EXPECT_EQ(field->text(), "1234 5678 9012 3456 ");
  EXPECT_FALSE(field->isFirstResponder());
}

// The card kind shows its own fields; what was typed in the hidden ones stays for a switch back.
TEST_F(HXNoCardViewControllerTest, SwitchingTheCardKindKeepsWhatWasTyped) {
  ASSERT_NO_FATAL_FAILURE(fill({{"CVN2", "123"}, {"validity", "3012"}}));
  ASSERT_NO_FATAL_FAILURE(chooseDebit());
  ASSERT_NO_FATAL_FAILURE(fill({{"password", "123456"}}));
  auto* segments = dynamic_cast<SegmentedControl*>(driver.find("cardType"));
  ASSERT_NE(segments, nullptr);
  // Back to the credit card. Unlike a successful payment, which empties these fields, a switch
  // only hides them, so the password typed for the debit card survives as well.
  ASSERT_TRUE(segments->userSelectSegment(0));
  EXPECT_EQ(form->cardTypeValue(), 2);
  EXPECT_TRUE(form->field("password")->isHidden());
  EXPECT_FALSE(form->field("validity")->isHidden());
  EXPECT_EQ(form->field("CVN2")->text(), "123");
  EXPECT_EQ(form->field("validity")->text(), "3012");
  EXPECT_EQ(form->field("password")->text(), "123456");
}

TEST_F(HXNoCardViewControllerTest, ATouchOutsideTheFieldsFoldsTheKeyboard) {
  auto* name = form->field("name");
  ASSERT_TRUE(driver.tap(*name));
  // Without this check the final expectation would also pass if the field had never taken the
  // keyboard.
  ASSERT_TRUE(name->isFirstResponder());
  ASSERT_TRUE(driver.tap("money"));
  EXPECT_FALSE(name->isFirstResponder());
}

}  // namespace
}  // namespace lumo
