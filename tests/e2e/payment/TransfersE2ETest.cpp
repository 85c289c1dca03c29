// A transfer to a bank card end to end: the payee card read with the simulated swipe reader, the
// amount, the confirmation, the card payment, the sales slip saved to the album, and the trade
// record of the transfer with its detail; the reader and card then show as bound.
#include <filesystem>

#include "e2e/payment/PaymentTestSupport.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "payment/OrderReceiptViewController.h"
#include "payment/PayDeviceViewController.h"
#include "payment/PaymentTexts.h"
#include "payment/TradeRecordViewController.h"
#include "payment/TransViewController.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo {
namespace {

using namespace lumo::platform;

class TransfersE2E : public testing::SwipeReaderE2E {
 protected:
  void ok(const DriverResult& r) { ASSERT_TRUE(r.ok) << r.error << "\n" << driver.screenText(); }
};

TEST_F(TransfersE2E, AnAtmTransferWithTheCardReadByTheReaderEndsInTheRecordsAndTheAlbum) {
  const std::string pan = file_->card("good")->pan;
  ASSERT_NO_FATAL_FAILURE(openApp("TransViewController"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("ATM转账")));
  idle();
  ASSERT_EQ(driver.topScreen()->title(), "ATM转账");

  // The payee card read with the reader fills both card rows.
  ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ok(driver.tap("cardSwipe")); }));
  ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
  ASSERT_TRUE(runLink([&] { return driver.topScreen()->title() == "ATM转账" && driver.screenContains(pan.substr(0, 4)); }))
      << driver.screenText();
  auto* form = dynamic_cast<SuperTransViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->listArray()[0].getString("content"), pan);
  EXPECT_EQ(form->listArray()[1].getString("content"), pan);
  EXPECT_EQ(form->textViewOfRow(1)->text(), SuperTransViewController::perForthAddWhiteSpace2(pan));

  ASSERT_NO_FATAL_FAILURE(ok(driver.type("转账金额", "12.5\n")));
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
  ASSERT_EQ(alertTexts(), std::vector<std::string>{"友情提醒/您确定向银行卡卡号为：【" + pan + "】转账【￥12.50元】吗？"});
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  EXPECT_EQ(sent("RequestOrder"), 1u);

  // The card payment.
  ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ok(driver.tap("下一步")); }));
  ASSERT_NO_FATAL_FAILURE(payWithTheGoodCard());
  ASSERT_EQ(driver.alerts().front().title, "交易成功") << driver.alerts().front().message;
  EXPECT_EQ(paymentCount(), 1u);

  // "交易成功" → the slip → "保存": the album holds the picture; back at the root.
  ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
  idle();
  auto slip = std::dynamic_pointer_cast<OrderReceiptViewController>(driver.topScreen()->shared_from_this());
  ASSERT_NE(slip, nullptr) << driver.screenText();
  EXPECT_EQ(slip->labelNamed("transAmountLabel")->text(), "12.50");
  EXPECT_EQ(slip->labelNamed("paymentAccountLabel")->text(), pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4));
  EXPECT_EQ(slip->labelNamed("transTypeLabel")->text(), "转账");
  EXPECT_EQ(driver.screenText().find(pan), std::string::npos);
  ASSERT_NO_FATAL_FAILURE(ok(driver.tap("保存")));
  idle();
  const std::string saved = slip->savedPath();
  ASSERT_FALSE(saved.empty());
  EXPECT_TRUE(media::decodeImageFile(saved));
  EXPECT_EQ(driver.navigationStack(), std::vector<std::string>{"Model6ViewController"});

  // The records: the transfer first, money out; its detail's eleven rows.
  ASSERT_NO_FATAL_FAILURE(openApp("TradeRecordViewController"));
  idle();
  auto* records = dynamic_cast<TradeRecordViewController*>(driver.topScreen());
  ASSERT_NE(records, nullptr);
  ASSERT_FALSE(records->listArray.empty()) << driver.screenText();
  EXPECT_EQ(records->listArray[0].getString("transName"), "转账");
  EXPECT_TRUE(driver.screenContains("-12.50元")) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(0, 0)));
  idle();
  auto* detail = dynamic_cast<TradeRecordDetailViewController*>(driver.topScreen());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->rows().size(), 11u);
  EXPECT_EQ(driver.screenText().find(pan), std::string::npos) << "no full card number on screen";

  // My card reader: the reader paid with and the masked card.
  const std::string masked = pan.substr(0, 6) + std::string(pan.size() - 10, '*') + pan.substr(pan.size() - 4);
  ASSERT_NO_FATAL_FAILURE(openApp("UserSwipeCardController"));
  ASSERT_TRUE(waitFor([&] { return driver.screenContains(masked); })) << driver.screenText();
  EXPECT_TRUE(driver.screenContains(file_->reader("swipe")->serial)) << driver.screenText();

  // Nothing of the card reached the sandbox's log.
  for (const auto& e : sandbox_->requestLog().entries())
    for (const auto& [k, v] : e.fields) EXPECT_EQ(v.find(pan), std::string::npos) << e.operation << " " << k;
}

// Backing out of the order screen and confirming again hands a new order over each time.
TEST_F(TransfersE2E, ConfirmedAgainAfterBackingOutTheFormOrdersAgain) {
  const std::string pan = file_->card("good")->pan;
  ASSERT_NO_FATAL_FAILURE(openApp("TransViewController"));
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRowWithText("ATM转账")));
  idle();
  ASSERT_NO_FATAL_FAILURE(startReadWith([&] { ok(driver.tap("cardSwipe")); }));
  ASSERT_EQ(swipeReader_->swipe("good"), sim::SimSwipeReader::Outcome::Sent);
  ASSERT_TRUE(runLink([&] {
    return driver.topScreen()->title() == "ATM转账" && driver.screenContains(pan.substr(0, 4));
  })) << driver.screenText();
  ASSERT_NO_FATAL_FAILURE(ok(driver.type("转账金额", "8\n")));
  for (size_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
    ASSERT_FALSE(driver.alerts().empty()) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.press("确定")));
    ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
    idle();
    EXPECT_EQ(sent("RequestOrder"), round);
    ASSERT_NO_FATAL_FAILURE(ok(driver.back()));
    idle();
    ASSERT_EQ(driver.topScreen()->title(), "ATM转账") << driver.screenText();
  }
}

// A chip reader hands only a masked number: the form keeps its card rows empty and says how to get
// the whole number.
class TransfersWithAChipReaderE2E : public testing::PaymentE2E {};

TEST_F(TransfersWithAChipReaderE2E, AMaskedCardNumberIsRefusedWithHowToGetTheWholeOne) {
  reader_->onGetCardNo = [](testing::ScriptedReaderAdapter& a) {
    a.waitForCard();
    a.didGetCardNo("6222 60** **** ***5 678");
  };
  ASSERT_NO_FATAL_FAILURE(openApp("TransViewController"));
  ASSERT_TRUE(driver.selectRowWithText("ATM转账").ok) << driver.screenText();
  idle();
  route_->plug();
  ASSERT_TRUE(driver.tap("cardSwipe").ok) << driver.screenText();
  idle();
  if (driver.topScreen()->className() == "SelectPOSViewController") {  // the reader picked first
    ASSERT_TRUE(driver.selectRow(1, 0).ok) << driver.screenText();
    idle();
    ASSERT_TRUE(driver.tap("cardSwipe").ok) << driver.screenText();
  }
  ASSERT_TRUE(waitFor([&] { return !driver.alerts().empty(); })) << driver.screenText();
  idle();
  EXPECT_EQ(alertTexts().back(), std::string("提示/") + kMaskedCardNumberText);
  EXPECT_EQ(driver.topScreen()->title(), "ATM转账");
  auto* form = dynamic_cast<SuperTransViewController*>(driver.topScreen());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->listArray()[0].getString("content"), "");
  EXPECT_EQ(form->listArray()[1].getString("content"), "");
}

// Terminal collection: the reader's serial, the booking of its terminal, and "确 定" orders the
// booked amount; an unknown terminal's description closes the screen.
TEST_F(TransfersE2E, TheReadersTerminalShowsItsBookingAndOrdersIt) {
  ASSERT_NO_FATAL_FAILURE(openApp("PayDeviceViewController"));
  if (driver.topScreen()->className() == "SelectPOSViewController") {
    ASSERT_TRUE(driver.selectRow(1, 0).ok) << driver.screenText();
    ASSERT_TRUE(runLink([&] {
      return app_->window()->rootViewController()->presentedViewController() == nullptr;
    })) << driver.screenText();
    ASSERT_NO_FATAL_FAILURE(ok(driver.tap("付款")));
  }
  auto* screen = dynamic_cast<PayDeviceViewController*>(driver.topScreen());
  ASSERT_NE(screen, nullptr) << driver.screenText();
  ASSERT_TRUE(runLink([&] { return driver.screenContains("￥25.50元"); }, 10))
      << driver.screenText() << "serial: " << screen->listArray()[0].getString("content") << " sent "
      << sent("RQGetPsamStatus") << " alerts " << alertTexts().size();
  EXPECT_EQ(screen->listArray()[0].getString("content").size(), 16u);
  EXPECT_TRUE(driver.screenContains("沙箱服务网点")) << driver.screenText();
  // "付款" twice while the serial is read (taps that reach it past the overlay): one status request.
  const size_t asked = sent("RQGetPsamStatus");
  screen->refreshAction();
  screen->refreshAction();
  ASSERT_TRUE(runLink([&] { return sent("RQGetPsamStatus") > asked; }, 10)) << driver.screenText();
  runLink([] { return false; }, 2);
  EXPECT_EQ(sent("RQGetPsamStatus"), asked + 1);
  ASSERT_TRUE(driver.screenContains("￥25.50元")) << driver.screenText();
  auto keep = screen->shared_from_this();
  ASSERT_NO_FATAL_FAILURE(ok(driver.selectRow(1, 0)));
  ASSERT_TRUE(waitFor([&] { return orderScreen() != nullptr; })) << driver.screenText();
  idle();
  auto order = ModelRQOrder::shareModelOrder();
  EXPECT_EQ(order->merchantId, std::optional<std::string>("0009000001"));
  EXPECT_EQ(order->orderAmount, 2550);
  EXPECT_EQ(order->orderDesc, std::optional<std::string>(screen->listArray()[0].getString("content")));
}

}  // namespace
}  // namespace lumo
