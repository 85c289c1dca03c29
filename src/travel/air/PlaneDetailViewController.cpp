/*
 * Runs the air order form: it shows the chosen flight from infoDic, collects one contact and the
 * passengers, sends the order and passes an accepted one on to payment. The table has the contact
 * in section 0, the passengers in section 1 and the submit button as the header of section 2. The
 * picker's role flag decides whether a traveller joins the passengers or replaces the contact.
 * Submitting checks the input first, then sets a flag that blocks further orders until the reply
 * or a failure clears it. Only a reply that passes each check in requestFinished reaches handOff.
 */
#include "travel/air/PlaneDetailViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/NavigationController.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"
#include "travel/air/AirTexts.h"
#include "travel/air/AirViews.h"
#include "travel/passengers/TravellerEntry.h"
#include "travel/train/TrainOrderTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// A missing user entry reads as empty text, so the contact can start out blank.
std::string userValue(const char* key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v ? v->asString() : std::string();
}

}  // namespace

void PlaneDetailViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单详情");
  initBackTitle(std::string("back"));
  View& v = view();
  startCity_ = addOutletLabel(v, Rect(10, 5, 100, 22), "startCity");
  endCity_ = addOutletLabel(v, Rect(210, 5, 100, 22), "endCity");
  startTime_ = addOutletLabel(v, Rect(10, 27, 100, 22), "startTime");
  endTime_ = addOutletLabel(v, Rect(210, 27, 100, 22), "endTime");
  airNameLabel_ = addOutletLabel(v, Rect(110, 5, 100, 22), "airNameLabel");
  dateLabel_ = addOutletLabel(v, Rect(110, 27, 100, 22), "dateLabel");
  ticketPriceLabel_ = addOutletLabel(v, Rect(10, 51, 150, 22), "ticketPriceLabel");
  seatLabel_ = addOutletLabel(v, Rect(160, 51, 150, 22), "seatLabel");
  jijianLabel_ = addOutletLabel(v, Rect(10, 73, 150, 22), "jijianLabel");
  ranyouLabel_ = addOutletLabel(v, Rect(160, 73, 150, 22), "ranyouLabel");
  baoxianLabel_ = addOutletLabel(v, Rect(10, 95, 300, 22), "baoxianLabel");
  // Writes into the labels through their pointers, so all of them must exist by now; infoDic must
  // have been filled by the opener before the view loads.
  initInfo();

  passengerArray_.clear();
  // The logged-in user is the contact until another is chosen. The keys name and phone are the
  // ones AirTexts::orderFields reads.
  contactDic_ = Value::dict({{"name", userValue("realName")}, {"phone", userValue("mobileNo")}});
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>("添加乘机人", BarButtonItemStyle::Plain,
                                        screenAction(this, &PlaneDetailViewController::addPassengerInfo)));

  // Starts just below the labels, the last of which ends at 95 + 22 = 117, and takes the rest of
  // the height: a view 480 high leaves 360.
  tableView_ =
      std::make_shared<TableView>(Rect(0, 120, 320, v.bounds().height() - 120), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  v.addSubview(tableView_);
}

void PlaneDetailViewController::initInfo() {
  auto r = [this](const char* key) { return infoDic.getString(key); };
  startCity_->setText(r("startCity"));
  endCity_->setText(r("endCity"));
  dateLabel_->setText(r("DATE"));
  startTime_->setText(r("GO_TIME"));
  endTime_->setText(r("TO_TIME"));
  airNameLabel_->setText(AirTexts::airName(r("FLIGHT")));
  // This is PRICE_STAND, which the order sends in its seat text; the passenger records carry
  // PRICE_SALE and PRICE_COST instead.
  ticketPriceLabel_->setText("票价：" + r("PRICE_STAND") + "元");
  seatLabel_->setText("仓位：" + r("SEAT"));
  jijianLabel_->setText("基建费：" + r("JJ") + "元");
  ranyouLabel_->setText("燃油费：" + r("RY") + "元");
  baoxianLabel_->setText("保险费：" + r("INSURE") + "元");
}

int PlaneDetailViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  if (section == 0) return 1;
  if (section == 1) return static_cast<int>(passengerArray_.size());
  // Section 2 has no rows, as it is there for its header, the submit button.
  return 0;
}

// Contact and passenger rows share one reuse identifier, so both branches must set both texts, or
// a reused cell would keep those of another row. The Value1 style supplies the detail label that
// both branches write to.
TableViewCellRef PlaneDetailViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("contact");
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "contact");
    cell->setSelectionStyle(CellSelectionStyle::None);
  }
  if (ip.section == 0) {
    cell->textLabel().setText(contactDic_.getString("name"));
    cell->detailTextLabel()->setText(contactDic_.getString("phone"));
  } else {
    // The index is not checked here: it relies on the table being reloaded after each change to
    // the passenger list.
    const Value& p = passengerArray_[static_cast<size_t>(ip.row)];
    cell->textLabel().setText(p.getString("CNAME"));
    // Identity numbers are shown masked, as in the passenger book and its picker.
    cell->detailTextLabel()->setText(TravellerEntry::maskedPid(p.getString("PID")));
  }
  return cell;
}

std::optional<std::string> PlaneDetailViewController::tableView_titleForHeaderInSection(TableView&,
                                                                                        int section) {
  if (section == 0) return std::string("联系人");
  if (section == 1) return std::string("乘机人");
  return std::string();
}

std::optional<double> PlaneDetailViewController::tableView_heightForHeaderInSection(TableView&, int section) {
  return section == 2 ? 44 : 30;
}

// Only section 2 gets a view; the other two have titles. The button is built anew on each call and
// no reference is kept, so state such as the submitting flag has to live in the screen.
std::shared_ptr<View> PlaneDetailViewController::tableView_viewForHeaderInSection(TableView& table,
                                                                                  int section) {
  if (section != 2) return nullptr;
  auto submit = std::make_shared<Button>(Rect(0, 0, table.bounds().width(), table.sectionHeaderHeight()));
  submit->setOutletName("submitBtn");
  submit->setTitle(std::string("提 交"));
  submit->setTitleColor(Color::white());
  submit->titleLabel().setBackgroundColor(Color::clear());
  // Colour parts are fractions of 1, so 147 / 255.0 gives about 0.58; with the integer 255 the
  // division would give 0.
  submit->setBackgroundColor(Color::rgb(0, 147 / 255.0, 1.0));
  submit->addTarget(TouchUpInside, screenAction(this, &PlaneDetailViewController::submitOrderAction), this);
  return submit;
}

void PlaneDetailViewController::tableView_commitEditingStyle_forRowAtIndexPath(TableView& table,
                                                                               CellEditingStyle style,
                                                                               IndexPath ip) {
  if (ip.section != 1 || style != CellEditingStyle::Delete) return;
  // Erasing past the end is undefined behaviour. With two passengers, rows 0 and 1 pass and row 2
  // is ignored.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= passengerArray_.size()) return;
  passengerArray_.erase(passengerArray_.begin() + ip.row);
  // Must follow the erase, because the reload asks for the row count again.
  table.reloadSections({1}, RowAnimation::Automatic);
}

// Only the contact row opens the picker; taps on passengers do nothing.
void PlaneDetailViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 0) openPicker(false);
}

void PlaneDetailViewController::addPassengerInfo() {
  openPicker(true);
}

// The role and the delegate are set before the push, so they are in place when the picker appears.
// The delegate comes from shared_from_this, so this form must itself be owned by a shared_ptr.
void PlaneDetailViewController::openPicker(bool passengers) {
  auto picker = std::make_shared<PassengerViewController>();
  picker->isPassnager = passengers;
  picker->delegate = std::static_pointer_cast<PlaneDetailViewController>(shared_from_this());
  if (auto* nav = navigationController()) nav->pushViewController(picker, true);
}

void PlaneDetailViewController::passengerViewController_didSelectContact(PassengerViewController& picker,
                                                                         const Value& traveller) {
  if (picker.isPassnager) {
    // Both refusals return before the reload, since the list has not changed; a traveller already
    // listed is passed over without a message.
    switch (AirTexts::addPassenger(passengerArray_, traveller)) {
      case AirTexts::Added::AlreadyListed:
        return;
      case AirTexts::Added::TooMany:
        showErrorMsg(AirTexts::kTooManyPassengers);
        return;
      case AirTexts::Added::Added:
        break;
    }
  } else {
    // Translates the traveller's keys into those of the contact. Only these two texts are kept, so
    // later edits to the traveller do not reach the contact.
    contactDic_["name"] = traveller.getString("CNAME");
    contactDic_["phone"] = traveller.getString("MOBILENO");
  }
  if (tableView_) tableView_->reloadData();
}

void PlaneDetailViewController::submitOrderAction() {
  // One order request at a time: a second tap while it runs does nothing.
  if (submitting_) return;
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("ZERAMakeAirOrder"))) return;
  if (passengerArray_.empty()) {
    showErrorMsg(AirTexts::kNoPassenger);
    return;
  }
  auto fields =
      AirTexts::orderFields(OrderFormViewController::loggedInMobile(), infoDic, contactDic_, passengerArray_);
  // The variant holds text only when the order was refused, so the request may be taken from it
  // below.
  if (auto* refused = std::get_if<std::string>(&fields)) {
    showErrorMsg(*refused);
    return;
  }
  // Set only once the checks have passed, so a refused order leaves the button usable. From here
  // requestFinished or requestFailed has to clear it.
  submitting_ = true;
  PyConn::AsyncRequest(requestDelegate(), std::get<Value>(fields));
}

// Without this reset, a failed request would block the submit button for as long as the screen
// lives.
void PlaneDetailViewController::requestFailed(const PyRequestRef&) {
  submitting_ = false;
}

void PlaneDetailViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  if (!reply) {
    submitting_ = false;
    showErrorMsg(kNetworkErrorText);
    return;
  }
  // Replies to other requests leave the submitting flag alone, as the order may still be running.
  if (reply->getString("application") != "ZERAMakeAirOrder") return;
  submitting_ = false;
  if (reply->getString("respCode") != "0000") {
    showErrorMsg(reply->getString("respDesc"));
    return;
  }
  const Value& bean = (*reply)["resultBean"];
  // Success is told on two levels: respCode covers the request, RESULT the order itself. A reply
  // with respCode 0000 and a RESULT other than 0 therefore still ends here, with the text from MSG
  // in an alert.
  if (bean.getString("RESULT") != "0") {
    MsgHelp::alertTitle("提示", bean.getString("MSG"));
    return;
  }
  const std::string orderId = bean.getString("ORDERID");
  const auto amount = TrainOrderTexts::amountFen(bean.getString("AMOUNT"));
  // An accepted reply without an order id or a positive amount would start a payment of nothing.
  if (orderId.empty() || !amount) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  handOff(orderId, *amount);
}

// The record is filled completely before goOrderView opens the payment. The air order's id travels
// in orderDesc and the user's mobile number in orderRemark; the amount is passed on as it was
// parsed. payTypeDics offers two ways to pay, by account or by card.
void PlaneDetailViewController::handOff(const std::string& orderId, int64_t amountFen) {
  // A fresh order record: nothing of an earlier payment reaches this one.
  auto order = OrderFormViewController::handOffOrder();
  order->merchantName = "机票支付";
  order->merchantId = kAirMerchantId;
  order->productId = "0000000000";
  order->orderAmount = amountFen;
  order->orderDesc = orderId;
  order->orderRemark = OrderFormViewController::loggedInMobile();
  order->needHandsign = false;
  order->payTypeDics = Value::dict({{"0000001", "账户支付"}, {"0000000", "刷卡支付"}});
  goOrderView();
}

}  // namespace lumo
