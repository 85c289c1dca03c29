#pragma once
// The payment order screen: every order of the system is paid here. It shows the order, the
// user's account and available balance, lets the user pick one pay type of the order's table and,
// on "下一步", starts that pay type's road: the card read (swipe screen, PIN, signature, then
// "TorvaCardPay"), the account-balance payment ("TorvaAcctPay"), the wallet and card-not-present
// roads. It reports the outcome (reader, application, result alert, the screen the order returns
// to, the receipt) and, when the result alert is closed, returns to that screen and clears the
// order.
//
// One road runs at a time: "下一步" does nothing while a read or a payment runs. Card data and the
// PIN are kept only until they are sent, or until the road is abandoned, and then wiped. Leaving
// the screen cancels its read. The outcome of an order is reported once.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/protocol/PyConn.h"
#include "payment/PayOutcomeEnquiry.h"
#include "payment/ReaderRoadOwner.h"
#include "payment/SignatureViewController.h"
#include "platform/core/Value.h"
#include "platform/media/Bitmap.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"
#include "shell/OrderPayReceiver.h"
#include "shell/lists/CustomPickerView.h"
#include "shell/lists/PickerShadowView.h"

namespace lumo {

class SwipeViewController;
class ModelRQOrder;

// A card-not-present quick-payment form hands back (enciphered card text, card number without
// blanks, password typed).
class HXNoCardPayForm {
 public:
  using PayInfo = std::function<void(const std::string& cardInfo, const std::string& cardNo,
                                     const std::string& password)>;
  virtual ~HXNoCardPayForm() = default;
  virtual void setHxNoCardPayInfo(PayInfo info) = 0;
};

// The card-not-present web payment page reports its result (success, message).
class NoCardPayPage {
 public:
  using PayResult = std::function<void(bool succeeded, const std::string& message)>;
  virtual ~NoCardPayPage() = default;
  virtual void getPayResult(PayResult result) = 0;
};

// The gift-card record screen takes the record of a bought card ("bizTrackNo", "ysdate",
// "ystime", "sign").
class CardRecordScreen {
 public:
  virtual ~CardRecordScreen() = default;
  virtual void setProduct(const platform::Value& record) = 0;
};

class RequestOrderViewController : public LumoViewController,
                                   public platform::TableViewDataSource,
                                   public platform::TableViewDelegate,
                                   public CustomPickerViewDelegate,
                                   public signatureViewDelegate,
                                   public ReaderRoadOwner::Road {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  static constexpr const char* kChoosePayType = "请先选择支付方式";
  static constexpr const char* kBalanceTooLow = "账户余额不足";
  static constexpr const char* kPaying = "正在支付，请稍候...";
  static constexpr const char* kSucceededTitle = "交易成功";
  static constexpr const char* kFailedTitle = "交易失败";
  static constexpr const char* kTerminalCollectionMerchant = "0011000001";
  static constexpr const char* kGiftCardMerchant = "0012000001";

  // What the screen is doing. Confirming: a payment's answer was lost or unclear, and the server
  // is being asked what became of the order.
  enum class Phase { Idle, Reading, Signing, Uploading, Paying, Confirming, Result };

  RequestOrderViewController();
  ~RequestOrderViewController() override;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void leftAction();
  // "下一步" in the navigation bar.
  void rightAction() { nextStep(); }
  void nextStep() override;
  void showPickerView();

  // Roads.
  void showSwipeView();
  void showAccountPayView();
  void showAlipayPayView();
  void showNoCardPayView();
  void showHXNoCardCode();

  // Signature and payment.
  void showSignatureView();
  void signatureViewDidGetImage(const platform::media::Bitmap& image) override;
  void signatureViewDidCancel() override;
  void uploadSignImage();
  void startPayAction();

  // Replies.
  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;
  void handleTorvaCardPay(const platform::Value& reply);
  void handleUserSignatureUpload(const platform::Value& reply);
  void handleTorvaAcctPay(const platform::Value& reply);
  void handleNoCardPay(const platform::Value& reply);
  void handleNoCardNC0002(const platform::Value& reply);
  void handleHXNoCardNC0002(const platform::Value& reply);
  void handleOFKMOrderDetailInfo(const std::string& printInfo);
  // The bought gift cards a receipt of serial, date and time ("S#yyyyMMdd#HHmmss") names, marked
  // as opened by the payment; none for a receipt of fewer than three parts.
  static std::optional<platform::Value> boughtCardsRecord(const std::string& printInfo);
  // The outcome report, once per order.
  void paySucceed(bool succeeded, const std::string& msg);
  void alertView_clickedButtonAtIndex(platform::AlertView& alert, int index) override;

  // The card road, for its one owner (ReaderRoadOwner): where it is, and its end before the pay
  // request leaves when the reader that read the card is lost.
  ReaderRoadOwner::Moment roadMoment() const override;
  void endBeforeSending(const std::string& text) override;

  // Table.
  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView&,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView&, platform::IndexPath ip) override;
  std::optional<double> tableView_heightForFooterInSection(platform::TableView&, int) override;
  std::shared_ptr<platform::View> tableView_viewForFooterInSection(platform::TableView&, int) override;

  // Picker.
  std::string customPickerViewTitle(CustomPickerView&) override { return "支付方式"; }
  platform::Value customPickerSourceArray(CustomPickerView&) override;
  std::optional<bool> customPickerViewItemIsIncrease(CustomPickerView&) override { return true; }
  std::optional<std::string> customPickerViewKey(CustomPickerView&, int) override { return payTypeCode_; }
  void customPickerView(CustomPickerView&, const std::vector<std::string>& keys,
                        const std::vector<platform::Value>& values) override;
  void customPickerViewHide(CustomPickerView&) override;

  // Fields.
  const platform::Value& listArray() const { return listArray_; }
  const std::string& payTypeCode() const { return payTypeCode_; }
  const std::string& printInfo() const { return printInfo_; }
  const std::string& encryTrack() const { return encryTrack_; }
  const std::string& password() const { return password_; }
  const std::optional<platform::media::Bitmap>& sigImage() const { return sigImage_; }
  PickerShadowView* pickerShadowView() const { return pickerShadowView_.get(); }
  bool holdsCardData() const { return !encryTrack_.empty() || !password_.empty(); }
  Phase phase() const { return phase_; }
  platform::TableView* tableView() const { return tableView_.get(); }

  static platform::Value mutableDictionary(const std::string& title, const std::string& content);
  // The sales slip's table rows: the print items its header does not show.
  static std::vector<std::pair<std::string, std::string>> slipRows(const std::string& printInfo);
  // "signPicAscii" (the PNG as upper-case hexadecimal) and "picSign" (its MD5, upper-case
  // hexadecimal) of a signature upload.
  static std::pair<std::string, std::string> signatureFields(const platform::Bytes& png);
  // The slip items of a card payment made from what the phone knows of the order (its serial,
  // merchant, number and amount, and now as the time), for a payment confirmed without them.
  static std::string slipFromOrder(const ModelRQOrder& order);
  // "￥" and the amount in fen as yuan with two decimals.
  static std::string yuanText(int64_t fen);
  // The pay types an order offers: its own table, joined by the deployment's extra ones only
  // when the table already offers a choice (a one-entry table starts its road at once).
  static platform::Value offeredPayTypes(const platform::Value& table,
                                         const std::map<std::string, std::string>& extras);
  // Adds the current order's merchant extra fields to a payment request ("TorvaCardPay" when
  // `cardPay`, else "TorvaAcctPay"); a card payment also carries the order's card pay type and
  // person-to-person order id when it has them.
  static void addMerchantExtras(platform::Value& params, bool cardPay);

 private:
  class ReadGuard;
  void setRow(int row, const std::string& content);
  // The read this screen started ended, however it ended (callbacks called or dropped).
  void readEnded(uint64_t token);
  // Whether a reply under `application` is the answer the running upload or payment waits for.
  bool answersStep(const std::string& application) const;
  void readState(uint64_t token, const std::string& message, int state);
  void readResult(uint64_t token, std::string cardData, std::optional<std::string> pin, bool ok);
  // Ends the running road: overlay gone, secrets wiped, "下一步" free again.
  void endRoad();
  void wipeSecrets();
  bool isInNavigationStack() const;
  void popBackHere(bool animated);
  // The decisions both payment replies share: a gift-card receipt, success or failure.
  void handlePayReply(const platform::Value& reply, bool cardPay);
  // Remembers the current order when `request` is a card or account payment that left the
  // phone and got no readable answer.
  void noteUnansweredPayment(const PyRequest& request);
  // A pay request ended without a plain answer: the server is asked about the order before
  // anything else is offered.
  void confirmOutcome(const std::string& payOperation);
  void outcomeConfirmed(const PayOutcomeReport& report);
  bool tradeSwitchSkips(const std::string& operation) const;
  void send(const platform::Value& params);
  void showPayingOverlay();
  void hidePayingOverlay();

  platform::Value listArray_ = platform::Value::array();
  std::shared_ptr<PickerShadowView> pickerShadowView_;
  std::string payTypeCode_;
  std::optional<platform::media::Bitmap> sigImage_;
  // After a successful card payment: the slip follows "交易成功", with this signature.
  bool slipPending_ = false;
  bool slipShown_ = false;  // the sales slip was opened over this screen
  std::weak_ptr<SignatureViewController> signatureScreen_;
  std::optional<platform::media::Bitmap> slipSign_;
  std::string encryTrack_;
  std::string password_;
  std::shared_ptr<platform::TableView> tableView_;
  std::string printInfo_;

  Phase phase_ = Phase::Idle;
  uint64_t readToken_ = 0;
  std::weak_ptr<SwipeViewController> swipeScreen_;  // held by the read's states callback
  std::shared_ptr<platform::ProgressOverlay> payingOverlay_;
  std::optional<std::string> reportedOrderId_;
  // The order whose card or account payment was sent and never answered (the connection failed
  // or the reply could not be read): the money may have moved.
  std::optional<std::string> unansweredPayOrderId_;
  // While Confirming: the enquiry and the pay operation whose answer it stands for.
  std::shared_ptr<PayOutcomeEnquiry> enquiry_;
  std::string confirmingOperation_;
};

}  // namespace lumo
