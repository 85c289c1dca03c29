// The card and account-balance payments through the screens, as a user makes them, against the
// sandbox: home → "刷卡收款" → order → chooser → swipe → PIN → signature → "交易成功", and every way
// such a payment can stop without charging anything (or charging twice).
#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/records/TransLogo.h"
#include "payment/AccountPaymentViewController.h"
#include "payment/POSAudioManager.h"
#include "payment/PaymentViewController.h"
#include "payment/RQPOSManager.h"
#include "platform/crypto/Crypto.h"
#include "platform/sys/Contacts.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using testing::PaymentE2E;
using testing::ScriptedReaderAdapter;

TEST_F(PaymentE2E, ACardPaymentFromTheHomeScreenToTheResult) {
  ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm("12.34"));
  const std::string id = orderId();
  ASSERT_FALSE(id.empty());
  EXPECT_TRUE(driver.screenContains("￥12.34"));
  EXPECT_TRUE(driver.screenContains("刷卡支付"));  // the one pay type is chosen already

  ASSERT_NO_FATAL_FAILURE(pickTheSwipeReader());
  ASSERT_NO_FATAL_FAILURE(startRead());
  // The reader got the order id in its encoding and the order's serial as its random number.
  EXPECT_EQ(reader_->lastOrderId, AudioBaseManager::encodeOrderId(id));
  const std::string serial = ModelRQOrder::shareModelOrder()->transLogo.value_or("");
  EXPECT_EQ(reader_->lastRandom, serial);

  reader_->cardRead(cardData());
  idle();
  ASSERT_NO_FATAL_FAILURE(typePin());
  EXPECT_EQ(driver.navigationStack().back(), "RequestOrderViewController");
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(alertTexts(), std::vector<std::string>{"交易成功/交易成功"});
  EXPECT_EQ(operationsSent().back(), "TorvaCardPay");
  EXPECT_EQ(sent("UserSignatureUpload"), 1u);
  EXPECT_EQ(lastField("TorvaCardPay", "transLogNo"), serial);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(id), 1u);
  EXPECT_FALSE(orderScreen()->holdsCardData());
  // The outcome of an order is told once, whoever reports it again.
  orderScreen()->paySucceed(false, "交易失败");
  EXPECT_EQ(driver.alerts().size(), 1u);

  {
    auto r_ = driver.press("确定");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  ASSERT_NO_FATAL_FAILURE(finishSlip());
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
  EXPECT_TRUE(ModelRQOrder::shareModelOrder()->hasClear());
}

// Each way a card payment stops: the read ends, no payment is sent, and the order screen takes
// "下一步" again (a new read with a new serial).
TEST_F(PaymentE2E, ACardPaymentThatStopsChargesNothingAndCanStartOver) {
  struct Case {
    const char* name;
    std::function<void(PaymentE2E&)> stop;
    const char* alert;  // what the user is told, once
  } cases[] = {
      {"Cancel on the swipe screen",
       [](PaymentE2E& t) {
         {
           auto r_ = t.driver.tap("取消");
           ASSERT_TRUE(r_.ok) << r_.error << "\n" << t.driver.screenText();
         }
       },
       "提示/已取消"},
      {"Cancel on the PIN screen",
       [](PaymentE2E& t) {
         t.reader_->cardRead(t.cardData());
         t.idle();
         {
           auto r_ = t.driver.tap("取消");
           ASSERT_TRUE(r_.ok) << r_.error << "\n" << t.driver.screenText();
         }
       },
       "提示/已取消"},
      {"the signature refused",
       [](PaymentE2E& t) {
         t.reader_->cardRead(t.cardData());
         t.idle();
         ASSERT_NO_FATAL_FAILURE(t.typePin());
         {
           auto r_ = t.driver.tap("取消");
           ASSERT_TRUE(r_.ok) << r_.error << "\n" << t.driver.screenText();
         }  // on the signature pad
       },
       nullptr},
      {"no card in 17.5 s",
       [](PaymentE2E& t) {
         // The reader gives up after its time-out and says so.
         RunLoop::main().postDelayed(seconds(17.5),
                                     [&t] { t.reader_->didPOSStateTypeChange(2, "超时，请重试"); });
         t.driver.advance(17.4);
         EXPECT_TRUE(t.driver.alerts().empty());
         t.driver.advance(0.1);
       },
       "提示/超时，请重试"},
      {"the reader pulled out",
       [](PaymentE2E& t) {
         t.route_->unplug();
         t.idle();
       },
       "提示/已取消"},
  };
  ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
  ASSERT_NO_FATAL_FAILURE(pickTheSwipeReader());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    route_->plug();
    idle();
    const size_t reads = reader_->count("getCardData");
    ASSERT_NO_FATAL_FAILURE(startRead());
    ASSERT_NO_FATAL_FAILURE(c.stop(*this));
    idle();
    // Whatever the reader still says about this read changes nothing.
    reader_->cardRead(cardData(), "000000");
    idle();
    EXPECT_EQ(driver.navigationStack().back(), "RequestOrderViewController");
    EXPECT_EQ(alertTexts(), c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
    if (c.alert) driver.press("知道了");
    EXPECT_EQ(sent("TorvaCardPay"), 0u);
    EXPECT_EQ(sent("UserSignatureUpload"), 0u);
    EXPECT_FALSE(orderScreen()->holdsCardData());
    EXPECT_EQ(reader_->count("getCardData"), reads + 1);
  }
  // And the next attempt pays.
  route_->plug();
  idle();
  ASSERT_NO_FATAL_FAILURE(startRead());
  reader_->cardRead(cardData());
  idle();
  ASSERT_NO_FATAL_FAILURE(typePin());
  ASSERT_NO_FATAL_FAILURE(sign());
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); }));
  EXPECT_EQ(driver.alerts().front().title, "交易成功");
  EXPECT_EQ(paymentCount(), 1u);
}

// The order screen's pay types: none chosen, the balance check (an amount equal to the balance
// passes, one fen more does not), a code without a road, and the terminal-collection footer.
TEST_F(PaymentE2E, TheOrderScreenStartsOnlyTheRoadItsPayTypeAllows) {
  const int64_t cash = sandbox_->store().accounts().balance(testing::kDemoMobile)->cashAvailable;
  struct Case {
    const char* name;
    const char* merchant;
    Value payTypes;
    int64_t amount;
    const char* alert;       // nullptr: none
    const char* nextScreen;  // what "下一步" leads to
  } cases[] = {
      {"no pay type", "0002000002", Value::dict(), 100, "提示/请先选择支付方式",
       "RequestOrderViewController"},
      {"balance too low", "0002000002", Value::dict({{"0000001", "账户支付"}}), cash + 1, "提示/账户余额不足",
       "RequestOrderViewController"},
      {"balance just enough", "0002000002", Value::dict({{"0000001", "账户支付"}}), cash, nullptr,
       "AccountPayViewController"},
      {"a code without a road", "0011000001", Value::dict({{"0000004", "其他"}}), 100, nullptr,
       "RequestOrderViewController"},
  };
  auto* nav = app_->navigationController();
  auto* home = dynamic_cast<Model6ViewController*>(nav->viewControllers().front().get());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto order = ModelRQOrder::beginHandOff();
    order->orderType = 1;
    order->merchantId = c.merchant;
    order->merchantName = c.name;
    order->productId = "0000000000";
    order->orderDesc = testing::kDemoMobile;  // the payee of a collection
    order->orderAmount = c.amount;
    order->payTypeDics = c.payTypes;
    home->goOrderView();
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr || !driver.alerts().empty(); }));
    ASSERT_NE(orderScreen(), nullptr) << driver.screenText();
    idle();
    EXPECT_EQ(driver.screenContains("便民缴费刷满30万"), std::string(c.merchant) == "0011000001");
    {
      auto r_ = driver.tap("下一步");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    idle();
    EXPECT_EQ(alertTexts(), c.alert ? std::vector<std::string>{c.alert} : std::vector<std::string>{});
    EXPECT_EQ(driver.navigationStack().back(), c.nextScreen);
    if (c.alert) driver.press("知道了");
    nav->popToRootViewControllerAnimated(false);
    idle();
  }
}

TEST_F(PaymentE2E, NextStepTappedTwiceStartsOneRead) {
  ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
  ASSERT_NO_FATAL_FAILURE(pickTheSwipeReader());
  reader_->onGetCardData = nullptr;  // the reader has not asked for the card yet
  // Serials are handed out in order: the one taken here and the one after the taps tell how many
  // the taps took.
  const int64_t before = std::stoll(TransLogo::getTransLogo());
  {
    auto r_ = driver.tap("下一步");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.tap("下一步");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  EXPECT_EQ(reader_->count("getCardData"), 1u);
  EXPECT_EQ(std::stoll(TransLogo::getTransLogo()), before + 2);
}

// A payment whose reply does not come: no failure is told (the payment has not failed yet), the
// server is asked about the order (which it never paid: "未扣款"), and starting over pays once.
TEST_F(PaymentE2E, APaymentWithoutAReplyCanBeStartedOverAndPaysOnce) {
  struct Case {
    sandbox::FaultKind fault;
    const char* notice;
  } cases[] = {{sandbox::FaultKind::NoReply, "网络连接失败"},
               {sandbox::FaultKind::Unreadable, "网络错误，请稍后重试"}};
  size_t paidBefore = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(sandbox::faultKindName(c.fault));
    ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
    if (!POSAudioManager::sharedPOSAudioManager()->detected()) {
      ASSERT_NO_FATAL_FAILURE(pickTheSwipeReader());
    }
    sandbox::Fault fault;
    fault.operation = "TorvaCardPay";
    fault.kind = c.fault;
    fault.count = 1;
    sandbox_->faults().add(fault);
    for (int attempt = 0; attempt < 2; ++attempt) {
      ASSERT_NO_FATAL_FAILURE(startRead());
      reader_->cardRead(cardData());
      idle();
      ASSERT_NO_FATAL_FAILURE(typePin());
      ASSERT_NO_FATAL_FAILURE(sign());
      ASSERT_TRUE(
          waitFor([&] { return sent("TorvaCardPay") == static_cast<size_t>(attempt + 1) + paidBefore; }));
      idle();
      if (attempt == 0) {
        // Nothing is known of the payment: the server is asked about the order, which it never
        // paid, and the user is told so before starting over.
        EXPECT_TRUE(driver.alerts().empty());
        EXPECT_FALSE(driver.screenContains(c.notice)) << driver.screenText();
        EXPECT_TRUE(driver.screenContains(PayOutcomeEnquiry::kConfirmingText)) << driver.screenText();
        ASSERT_TRUE(runLink([&] { return !driver.alerts().empty(); }, 10)) << driver.screenText();
        EXPECT_EQ(alertTexts(), std::vector<std::string>{std::string("提示/") + PayOutcomeEnquiry::kNotPaidText});
        EXPECT_FALSE(driver.screenContains(RequestOrderViewController::kPaying));
        EXPECT_FALSE(driver.screenContains(PayOutcomeEnquiry::kConfirmingText));
        EXPECT_EQ(paymentCount(), 0u);
        ASSERT_TRUE(driver.press("确定").ok);
        driver.advance(3);  // the notice goes
      }
    }
    EXPECT_EQ(driver.alerts().front().title, "交易成功");
    EXPECT_EQ(paymentCount(), 1u);
    driver.press("确定");
    idle();
    ASSERT_NO_FATAL_FAILURE(finishSlip());
    paidBefore = sent("TorvaCardPay");
  }
}

TEST_F(PaymentE2E, LeavingTheOrderScreenCancelsItsRead) {
  ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
  ASSERT_NO_FATAL_FAILURE(pickTheSwipeReader());
  reader_->onGetCardData = nullptr;  // no state yet: the order screen is still on top
  {
    auto r_ = driver.tap("下一步");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  {
    auto r_ = driver.back();
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  EXPECT_EQ(reader_->count("stopSwipe"), 1u);
  reader_->cardRead(cardData());
  idle();
  EXPECT_EQ(app_->window()->rootViewController()->presentedViewController(), nullptr);  // no PIN screen
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_EQ(sent("TorvaCardPay"), 0u);
}

TEST_F(PaymentE2E, AFormsHandOffStartsFromAClearOrder) {
  auto order = ModelRQOrder::shareModelOrder();
  order->orderType = 2;
  order->c2corderid = "C2C-1";
  order->cardPayType = "9";
  order->blesstype = "08";
  order->viewController = std::make_shared<PyConnDelegate>();
  order->payTypeDics = Value::dict({{"0000001", "账户支付"}, {"0000000", "刷卡支付"}});
  ASSERT_NO_FATAL_FAILURE(orderFromPaymentForm());
  EXPECT_EQ(order->orderType, 1u);
  EXPECT_FALSE(order->c2corderid);
  EXPECT_FALSE(order->cardPayType);
  EXPECT_FALSE(order->blesstype);
  EXPECT_FALSE(order->viewController);
  EXPECT_EQ(order->payTypeDics, Value::dict({{"0000000", "刷卡支付"}}));
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0002000002"));
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(testing::kDemoMobile));
  EXPECT_EQ(order->orderRemark, std::optional<std::string>("备注"));
  EXPECT_TRUE(order->needHandsign);
  EXPECT_EQ(order->orderAmount, 1234);
}

TEST_F(PaymentE2E, AnAccountBalancePaymentWithPasswordAndSmsCode) {
  sandbox::UserRecord payee;
  payee.mobile = "13900139000";
  payee.realName = "李四";
  ASSERT_TRUE(sandbox_->store().accounts().createUser(payee, "Payee#123", 1000, sandbox::Balance{}));
  const auto before = sandbox_->store().accounts().balance(testing::kDemoMobile).value_or(sandbox::Balance{});
  ASSERT_NO_FATAL_FAILURE(openApp("AccountPaymentViewController"));
  {
    auto r_ = driver.type("recvPhoneTxt", payee.mobile);
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.type("recvPhoneTxt2", payee.mobile);
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.type("moneyTxt", "5");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.endEditing();
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  {
    auto r_ = driver.tap("nextBtn");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.press("确定");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; }));
  idle();
  {
    auto r_ = driver.tap("下一步");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  ASSERT_EQ(driver.topScreen()->title(), "账户支付") << driver.screenText();
  {
    auto r_ = driver.tap("nextBtn");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  EXPECT_TRUE(driver.screenContains("请输入账户密码"));  // the empty password's placeholder
  driver.advance(3);
  {
    auto r_ = driver.type("psdInputTextField", testing::kDemoPassword);
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.tap("获取短信验证码");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  driver.advance(1.5);  // the "发送成功" notice goes
  {
    auto r_ = driver.type("smsCodeTextField", testing::kSmsCode);
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.tap("nextBtn");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(driver.alerts().back().title, "交易成功") << driver.alerts().back().message;
  const auto after = sandbox_->store().accounts().balance(testing::kDemoMobile).value_or(sandbox::Balance{});
  EXPECT_LT(after.available, before.available);
  {
    auto r_ = driver.press("确定");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});
}

// A lookup reply shows only while it answers the number typed now.
TEST_F(PaymentE2E, APayeeLookupReplyAboutAnOldNumberIsNotShown) {
  ASSERT_NO_FATAL_FAILURE(openApp("AccountPaymentViewController"));
  auto* form = dynamic_cast<AccountPaymentViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  {
    auto r_ = driver.type("recvPhoneTxt", "13900139000");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.type("recvPhoneTxt2", "13900139000");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.endEditing();
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }  // the lookup of 13900139000 goes out
  form->recvPhoneTxt()->setText(testing::kDemoMobile);
  form->recvPhoneTxt2()->setText(testing::kDemoMobile);
  idle();
  EXPECT_EQ(form->receiveName()->text(), "");
  EXPECT_FALSE(driver.screenContains("用户不存在"));
  {
    auto r_ = driver.type("recvPhoneTxt2", "");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }  // editing the second field again
  {
    auto r_ = driver.endEditing();
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  EXPECT_NE(form->receiveName()->text(), "");
  EXPECT_NE(form->receiveName()->text(), "--");
}

TEST_F(PaymentE2E, APickedContactFillsBothNumbersAndIsLookedUp) {
  ContactsDevice::setAuthorization(ContactsAuthorization::Authorized);
  ContactPerson person;
  person.lastName = "张";
  person.phones = {{kPhoneMobileLabel, "+86 138-0013-8000"}};
  ContactsDevice::setPeople({person});
  ASSERT_NO_FATAL_FAILURE(openApp("AccountPaymentViewController"));
  auto* form = dynamic_cast<AccountPaymentViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  const size_t lookupsBefore = sent("UserInfoQuery");  // the home screen reads the user's record too
  {
    auto r_ = driver.tap("pickAb");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  {
    auto r_ = driver.selectRow(0, 0);
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  idle();
  EXPECT_EQ(form->recvPhoneTxt()->text(), testing::kDemoMobile);
  EXPECT_EQ(form->recvPhoneTxt2()->text(), testing::kDemoMobile);
  EXPECT_EQ(sent("UserInfoQuery"), lookupsBefore + 1);
  EXPECT_NE(form->receiveName()->text(), "");
}

TEST_F(PaymentE2E, TheFormsCheckTheirFieldsInOrder) {
  ASSERT_NO_FATAL_FAILURE(openApp("刷卡收款"));
  auto* form = dynamic_cast<PaymentViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  struct Case {
    const char* first;
    const char* second;
    const char* yuan;
    const char* toast;
  } cases[] = {
      {"", "", "", "请输入收款人手机号码!"},
      {"1234", "1234", "", "请输入正确的手机号！"},
      {"13800138000", "13800138001", "", "两次输入的手机号不一致！"},
      {"13800138000", "13800138000", "", "请输入正确的金额!"},
      {"13800138000", "13800138000", "10", "请选择付款用途！"},
  };
  for (const auto& c : cases) {
    form->recvPhoneTxt()->setText(c.first);
    form->recvPhoneTxt2()->setText(c.second);
    form->moneyTxt()->setText(c.yuan);
    {
      auto r_ = driver.tap("nextBtn");
      ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
    }
    EXPECT_TRUE(driver.screenContains(c.toast)) << c.toast << "\n" << driver.screenText();
    EXPECT_TRUE(driver.alerts().empty());
    driver.advance(3);
  }
  // A twelfth character does not go into a number field.
  form->recvPhoneTxt()->setText("");
  {
    auto r_ = driver.type("recvPhoneTxt", "138001380001");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  EXPECT_EQ(form->recvPhoneTxt()->text(), "13800138000");
  // An amount over 50000 yuan cannot be typed: typed at once it is refused whole, key by key the
  // key past the limit.
  form->moneyTxt()->setText("");
  {
    auto r_ = driver.type("moneyTxt", "500001");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  EXPECT_EQ(form->moneyTxt()->text(), "");
  {
    auto r_ = driver.typeKeys("moneyTxt", "500001");
    ASSERT_TRUE(r_.ok) << r_.error << "\n" << driver.screenText();
  }
  EXPECT_EQ(form->moneyTxt()->text(), "50000");
  idle();
  EXPECT_EQ(sent("RequestOrder"), 0u);
}

}  // namespace
}  // namespace lumo
