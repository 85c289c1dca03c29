#include "travel/train/TrainOrderViewController.h"

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utils.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/JXLabel.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/lists/JXTextField.h"
#include "travel/passengers/TrainPassengerCell.h"
#include "travel/passengers/TrainPassengerViewController.h"
#include "travel/train/TrainOrderTexts.h"
#include "travel/train/TrainTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {

std::string loginField(const char* key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v && v->isString() ? v->asString() : std::string();
}

std::shared_ptr<Label> orderLabel(View& parent, Rect frame, const char* outlet) {
  auto l = std::make_shared<Label>(frame);
  l->setOutletName(outlet);
  parent.addSubview(l);
  return l;
}

// The six labels of the train's heading, in the help text colour.
std::shared_ptr<Label> headingLabel(View& parent, Rect frame, const char* outlet) {
  auto l = std::make_shared<JXLabel>(frame);
  l->setOutletName(outlet);
  parent.addSubview(l);
  return l;
}

}  // namespace

void TrainOrderViewController::setTrainInfo(const Value& trainInfo) {
  trainInfo_ = trainInfo;
  outDate_ = trainInfo["outDate"].asDate().value_or(WallTime{});
  insureCost_ = trainInfo.getString("insureCost");
}

void TrainOrderViewController::setTrainInfo(const Value& train, WallTime outDate,
                                            const std::string& insureCost) {
  Value trainInfo = train.isDict() ? train : Value::dict();
  trainInfo["outDate"] = Value(outDate);
  trainInfo["insureCost"] = insureCost;
  setTrainInfo(trainInfo);
}

void TrainOrderViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单填写");
  initBackTitle(std::string("back"));
  View& v = view();
  const std::string no = trainInfo_.getString("TRAIN_NO");
  std::string shownNo = no;
  if (!no.empty() && no[0] == 'G') shownNo = no + " (高铁)";
  if (!no.empty() && no[0] == 'D') shownNo = no + " (动车)";
  headingLabel(v, Rect(10, 5, 140, 24), "trainNoLabel")->setText(shownNo);
  headingLabel(v, Rect(160, 5, 150, 24), "trainDateLabel")
      ->setText(GlobalInfo::getStringWithDate(outDate_, std::string("-")) + "    " +
                GlobalInfo::getWeekdayWithDate(outDate_).value_or(""));
  headingLabel(v, Rect(10, 30, 100, 24), "outCityLabel")->setText(trainInfo_.getString("DEP_STATION"));
  headingLabel(v, Rect(210, 30, 100, 24), "arrCityLabel")->setText(trainInfo_.getString("ARR_STATION"));
  headingLabel(v, Rect(10, 55, 100, 24), "outTimeLabel")->setText(trainInfo_.getString("GO_TIME"));
  headingLabel(v, Rect(210, 55, 100, 24), "arrTimeLabel")->setText(trainInfo_.getString("TO_TIME"));

  // The sections scroll above the bottom bar, keeping the contact field being edited above the
  // keyboard; the passenger and contact sections move down by a row for each traveller
  // (refreshViewFrame).
  const double barHeight = 120;
  scrollView_ = std::make_shared<KeyboardAvoidingScrollView>(
      Rect(0, 85, 320, std::max(0.0, v.bounds().height() - 85 - barHeight)));
  scrollView_->setOutletName("scrollView");
  seatTableView_ = std::make_shared<TableView>(Rect(0, 0, 320, 44));
  seatTableView_->setOutletName("seatTableView");
  seatTableView_->setRowHeight(44);
  seatTableView_->setScrollEnabled(false);
  passengerAddView_ = std::make_shared<View>(Rect(0, 0, 320, 104));
  passengerAddView_->setOutletName("passengerAddView");
  passengerTableView_ = std::make_shared<TableView>(Rect(0, 0, 320, 44));
  passengerTableView_->setOutletName("passengerTableView");
  passengerTableView_->setScrollEnabled(false);
  passengerAddView_->addSubview(passengerTableView_);
  contactView_ = std::make_shared<View>(Rect(0, 0, 320, 88));
  contactView_->setOutletName("contactView");
  contactTableView_ = std::make_shared<TableView>(Rect(0, 0, 320, 88));
  contactTableView_->setOutletName("contactTableView");
  contactTableView_->setRowHeight(44);
  contactTableView_->setScrollEnabled(false);
  contactView_->addSubview(contactTableView_);
  contactName_ = std::make_shared<JXTextField>(Rect(40, 4, 225, 36));
  contactName_->setOutletName("contactName");
  contactName_->setPlaceholder("联系人姓名");
  contactName_->setTag(kContactFieldTag);
  contactsBtn_ = std::make_shared<Button>(Rect(270, 4, 36, 36));
  contactsBtn_->setOutletName("contactsBtn");
  contactsBtn_->setBackgroundImage(Image::named("Contacts.png"));
  contactsBtn_->setBackgroundImage(Image::named("Contacts_a.png"), StateHighlighted);
  contactsBtn_->setAccessibilityLabel("通讯录");
  contactsBtn_->addTarget(TouchUpInside, screenAction(this, &TrainOrderViewController::selectContactInfo),
                          this);
  contactMobile_ = std::make_shared<JXTextField>(Rect(40, 4, 270, 36));
  contactMobile_->setOutletName("contactMobile");
  contactMobile_->setPlaceholder("联系人手机号码");
  contactMobile_->setKeyboardType(KeyboardType::PhonePad);
  contactMobile_->setTag(kContactFieldTag + 1);
  for (auto view :
       std::initializer_list<std::shared_ptr<View>>{seatTableView_, passengerAddView_, contactView_})
    scrollView_->addSubview(view);

  submitView_ = std::make_shared<View>(Rect(0, scrollView_->frame().maxY(), 320, barHeight));
  submitView_->setOutletName("submitView");
  passengerLabel_ = orderLabel(*submitView_, Rect(10, 4, 300, 22), "passengerLabel");
  totalPriceLabel_ = orderLabel(*submitView_, Rect(10, 28, 270, 22), "totalPriceLabel");
  auto check = std::make_shared<Button>(Rect(290, 29, 20, 20), ButtonType::Custom);
  check->setOutletName("checkBtn");
  check->setImage(Image::named("tick.png"));
  check->addTarget(TouchUpInside, screenAction(this, &TrainOrderViewController::doCheck), this);
  submitView_->addSubview(check);
  submitBtn_ = std::make_shared<Button>(Rect(10, 58, 300, 40));
  submitBtn_->setOutletName("submitBtn");
  submitBtn_->setTitle(std::string("提交订单"));
  submitBtn_->addTarget(TouchUpInside, screenAction(this, &TrainOrderViewController::submit), this);
  submitView_->addSubview(submitBtn_);
  for (auto* table : {seatTableView_.get(), passengerTableView_.get(), contactTableView_.get()}) {
    table->setDataSource(this);
    table->setDelegate(this);
  }
  for (auto* field : {contactName_.get(), contactMobile_.get()}) field->setDelegate(this);
  v.addSubview(scrollView_);
  v.addSubview(submitView_);

  initData();
  initViewsFrame();
}

void TrainOrderViewController::initData() {
  visibleSeats_.clear();
  for (const auto& seat : trainInfo_["SEAT"].asArray())
    if (seat.getString("RESERVE") == "1") visibleSeats_.push_back(seat);
  calculatePrice();
  selectedSeatIndex_ = 0;
  // The contact is the logged-in user; a missing name leaves only the name empty.
  contactList_ = {Value(loginField("realName")), Value(loginField("mobileNo"))};
  contactName_->setText(contactList_[0].asString());
  contactMobile_->setText(contactList_[1].asString());
}

void TrainOrderViewController::initViewsFrame() {
  // The layout for no traveller: the base of every reflow.
  Rect seats = seatTableView_->frame();
  seats.size.height = seatTableView_->rowHeight() * static_cast<double>(visibleSeats_.size()) + 60;
  seatTableView_->setFrame(seats);
  Rect section = passengerAddView_->frame();
  section.origin.y = seats.y() + seats.height() - 30;
  passengerAddView_->setFrame(section);
  Rect contact = contactView_->frame();
  contact.origin.y = section.y() + section.height() - 60;
  contactView_->setFrame(contact);
  scrollView_->setContentSize({320, contact.maxY() + 180});
  passengerViewOriginalHeight_ = static_cast<int>(section.height());
  passengerTableViewOriginalHeight_ = static_cast<int>(passengerTableView_->frame().height());
  contactViewOrignalY_ = static_cast<int>(contact.y());
  seatTableView_->reloadData();
  // Travellers already taken stay (and the form is laid out for them) rather than being emptied:
  // when the views are loaded again after an unload, the order must not lose them.
  refreshViewFrame(static_cast<int>(passengersList_.size()));
  passengerTableView_->reloadData();
  contactTableView_->reloadData();
}

void TrainOrderViewController::refreshViewFrame(int count) {
  // No views before the view loads (a null dereference): initViewsFrame lays the count out then.
  if (!passengerAddView_) return;
  const double grown = kPassengerRowHeight * count;
  Rect section = passengerAddView_->frame();
  section.size.height = passengerViewOriginalHeight_ + grown;
  passengerAddView_->setFrame(section);
  Rect table = passengerTableView_->frame();
  table.size.height = passengerTableViewOriginalHeight_ + grown;
  passengerTableView_->setFrame(table);
  Rect contact = contactView_->frame();
  contact.origin.y = contactViewOrignalY_ + grown;
  contactView_->setFrame(contact);
  scrollView_->setContentSize({scrollView_->contentSize().width, contact.maxY() + 180});
  EventRecorder::record("move", "passengerAddView", std::to_string(count), true);
}

// The price times the travellers multiplied exactly and rounded to the fen only then, rather than
// as a single-precision yuan product, which lands a fen off (a price of 0.015 reads as 0.0149999).
int64_t TrainOrderViewController::totalFen() const {
  if (visibleSeats_.empty()) return 0;
  const auto count = static_cast<int64_t>(passengersList_.size());
  const auto tickets =
      fenOfYuanTextTimes(visibleSeats_[static_cast<size_t>(selectedSeatIndex_)].getString("PRICE"), count);
  return tickets.value_or(0) + count * kServiceFeeFen;
}

void TrainOrderViewController::calculatePrice() {
  // A train with no class on sale would index past the empty seat list (a crash); nothing to price.
  if (visibleSeats_.empty()) return;
  // The ticket price shows as received, tidied ("553.50" as 553.5).
  const std::string price =
      Utils::handleMoneyString(visibleSeats_[static_cast<size_t>(selectedSeatIndex_)].getString("PRICE"));
  passengerLabel_->setText(price + "元 (票价) * " + std::to_string(passengersList_.size()) + "人");
  totalPriceLabel_->setText("共计" + trainPriceText(totalFen()) + "元 (栖程宝: 20元/人)");
}

void TrainOrderViewController::insertPassengers(const Value::Array& travellers) {
  passengersList_ = travellers;
  // No table before the view loads (a null dereference): initViewsFrame shows the travellers then.
  if (!passengerTableView_) return;
  // Laid out for the new count before the reload: this platform's table makes only the rows its
  // frame holds at the reload and does not add rows when it grows afterwards.
  refreshViewFrame(static_cast<int>(passengersList_.size()));
  passengerTableView_->reloadData();
  calculatePrice();
}

void TrainOrderViewController::removePassengers(const std::vector<std::string>& cids) {
  for (const auto& cid : cids) {
    auto it = std::find_if(passengersList_.begin(), passengersList_.end(),
                           [&](const Value& t) { return t.getString("CID") == cid; });
    if (it != passengersList_.end()) passengersList_.erase(it);
  }
  // No table before the view loads (a null dereference): initViewsFrame shows the travellers then.
  if (!passengerTableView_) return;
  // The form is drawn again too: otherwise it would go on listing and pricing the travellers taken
  // off (a plainly wrong price).
  refreshViewFrame(static_cast<int>(passengersList_.size()));
  passengerTableView_->reloadData();
  calculatePrice();
}

void TrainOrderViewController::deletePassenger(Button& sender) {
  const int row = sender.tag() - kPassengerDeleteTag;
  passengersList_.erase(passengersList_.begin() + row);
  auto keep = shared_from_this();
  passengerTableView_->deleteRowsAtIndexPaths({{0, row}}, RowAnimation::Fade);
  // Laid out before the reload, as for travellers handed back (the table makes the rows its frame
  // holds at the reload).
  refreshViewFrame(static_cast<int>(passengersList_.size()));
  passengerTableView_->reloadData();  // the rows below take their new tags
  calculatePrice();
}

void TrainOrderViewController::submit(Button&) {
  saveTrainOrderInfo();
}

void TrainOrderViewController::doCheck(Button& sender) {
  sender.setImage(Image::named("tick_check.png"));
}

void TrainOrderViewController::addPassenger() {
  auto book = std::make_shared<TrainPassengerViewController>();
  book->setSelectPassengers(passengersList_);
  book->setConfirmPassengers(passengersList_);
  if (auto* nav = navigationController()) nav->pushViewController(book, true);
}

int TrainOrderViewController::tableView_numberOfRowsInSection(TableView& table, int) {
  if (&table == seatTableView_.get()) return static_cast<int>(visibleSeats_.size());
  if (&table == contactTableView_.get()) return 2;
  return static_cast<int>(passengersList_.size()) + 1;  // the travellers and "添加乘客"
}

std::optional<double> TrainOrderViewController::tableView_heightForRowAtIndexPath(TableView& table,
                                                                                  IndexPath ip) {
  if (&table != passengerTableView_.get()) return std::nullopt;
  return static_cast<size_t>(ip.row) < passengersList_.size() ? kPassengerRowHeight : 44.0;
}

TableViewCellRef TrainOrderViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = formCell(table, ip);
  cell->setBackgroundView(std::make_shared<ImageView>(Image::named("v2_label_bg.png")->stretchable(5, 5)));
  return cell;
}

TableViewCellRef TrainOrderViewController::formCell(TableView& table, IndexPath ip) {
  const auto row = static_cast<size_t>(ip.row);
  if (&table == seatTableView_.get()) return seatCell(ip.row);
  if (&table == contactTableView_.get()) {
    auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "contact");
    cell->setSelectionStyle(CellSelectionStyle::None);
    auto icon = std::make_shared<ImageView>(Rect(10, 12, 20, 20));
    icon->setImage(Image::named(row == 0 ? "user.png" : "phone.png"));
    cell->contentView().addSubview(icon);
    auto& field = row == 0 ? contactName_ : contactMobile_;
    field->setText(contactList_.size() > row ? contactList_[row].asString() : std::string());
    cell->contentView().addSubview(field);
    if (row == 0) cell->contentView().addSubview(contactsBtn_);
    return cell;
  }
  if (row >= passengersList_.size()) {
    auto add = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "addPassenger");
    add->setOutletName("addPassenger");
    add->textLabel().setText("添加乘客");
    add->setAccessoryView(std::make_shared<ImageView>(Image::named("arrow.png")));
    return add;
  }
  // A traveller row is the passenger book's cell, without its update control.
  auto cell = std::make_shared<TrainPassengerCell>();
  cell->initCellData(passengersList_[row]);
  auto remove = std::make_shared<Button>(Rect(0, 0, 30, 30), ButtonType::Custom);
  remove->setOutletName("deletePassenger" + std::to_string(row));
  remove->setTag(kPassengerDeleteTag + ip.row);
  remove->setImage(Image::named("passenger_delete.png"));
  remove->setImage(Image::named("passenger_delete_selected.png"), StateHighlighted);
  remove->setAccessibilityLabel("删除乘客");
  remove->addTarget(TouchUpInside, screenAction(this, &TrainOrderViewController::deletePassenger), this);
  cell->setAccessoryView(remove);
  return cell;
}

TableViewCellRef TrainOrderViewController::seatCell(int row) {
  const Value& seat = visibleSeats_[static_cast<size_t>(row)];
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "seat");
  cell->setSelectionStyle(CellSelectionStyle::None);
  const Font font = Font::system(15);
  const std::string name = seat.getString("NAME");
  // A long class name pushes the count and the price to the right.
  const bool wide = TextMetrics::measure(name, font).width > 100;
  auto label = [&](const std::string& text, double x, double width) {
    auto l = std::make_shared<Label>(Rect(x, 0, width, 44));
    l->setFont(font);
    l->setText(text);
    cell->contentView().addSubview(l);
    return l;
  };
  label(name, 15, wide ? 115 : 85);
  label("大于50张", wide ? 130 : 100, 70);
  label("￥" + Utils::handleMoneyString(seat.getString("PRICE")), wide ? 200 : 180, 80)
      ->setTextColor(Color::rgb(242 / 255.0, 128 / 255.0, 35 / 255.0));
  auto check = std::make_shared<Button>(Rect(285, 12, 20, 20), ButtonType::Custom);
  check->setOutletName("seatCheck" + std::to_string(row));
  check->setTag(kSeatCheckTag + row);
  check->setImage(Image::named(row == selectedSeatIndex_ ? "tick_check.png" : "tick.png"));
  check->addTarget(TouchDown, screenAction(this, &TrainOrderViewController::radioButtonCheck), this);
  cell->contentView().addSubview(check);
  return cell;
}

void TrainOrderViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // Only the add row answers; a seat is chosen by its check button.
  if (&table == passengerTableView_.get() && static_cast<size_t>(ip.row) == passengersList_.size())
    addPassenger();
}

void TrainOrderViewController::radioButtonCheck(Button& sender) {
  if (sender.tag() == selectedSeatIndex_ + kSeatCheckTag) return;
  const int chosen = sender.tag() - kSeatCheckTag;
  if (auto* marked = dynamic_cast<Button*>(seatTableView_->viewWithTag(selectedSeatIndex_ + kSeatCheckTag)))
    marked->setImage(Image::named("tick.png"));
  sender.setImage(Image::named("tick_check.png"));
  selectedSeatIndex_ = chosen;
  calculatePrice();
}

void TrainOrderViewController::textFieldDidEndEditing(TextField& field) {
  contactList_[static_cast<size_t>(field.tag() - kContactFieldTag)] = Value(field.text());
}

void TrainOrderViewController::saveTrainOrderInfo() {
  // The contact still being typed counts: otherwise the order would go with a contact other than
  // the one the form shows.
  view().endEditing(true);
  contactList_ = {Value(contactName_->text()), Value(contactMobile_->text())};
  // A second tap before the reply would save a second order for the same tickets.
  if (submitting_) return;
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("SaveTrainOrderInfo"))) return;
  if (auto refused = TrainOrderTexts::checkSubmission(passengersList_.size(), contactList_)) {
    showErrorMsg(*refused);
    return;
  }
  auto fields = TrainOrderTexts::requestFields(
      OrderFormViewController::loggedInMobile(), trainInfo_, outDate_, passengersList_,
      visibleSeats_[static_cast<size_t>(selectedSeatIndex_)], insureCost_, contactList_);
  if (auto* refused = std::get_if<std::string>(&fields)) {
    showErrorMsg(*refused);
    return;
  }
  submitting_ = true;
  PyConn::AsyncRequest(requestDelegate(), std::get<Value>(fields));
}

void TrainOrderViewController::requestFailed(const PyRequestRef&) {
  submitting_ = false;
}

void TrainOrderViewController::requestFinished(const PyRequestRef& request) {
  // This form sends one request only, so any reply ends it, one under another operation's name
  // too: otherwise that reply would leave the form unable to submit again.
  submitting_ = false;
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  if ((*reply)["application"].asString() != "SaveTrainOrderInfo") return;
  if ((*reply)["respCode"].asString() != kTrainReplyOk) {
    showErrorMsg((*reply)["respDesc"].asString());
    return;
  }
  const Value& bean = (*reply)["resultBean"];
  const std::string orderId = bean.getString("ORDERID");
  const auto amount = TrainOrderTexts::amountFen(bean.getString("AMOUNT"));
  // An accepted reply without an order id or a positive amount would start a payment of nothing.
  if (orderId.empty() || !amount) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  handOff(orderId, *amount);
}

void TrainOrderViewController::handOff(const std::string& orderId, int64_t amountFen) {
  // A fresh order record: a return screen or person-to-person order id left by an earlier, unfinished
  // payment would otherwise go with this one (a wrong payment request, a pop to a screen long gone).
  auto order = OrderFormViewController::handOffOrder();
  order->merchantId = kTrainMerchantId;
  order->merchantName = "火车票订单";
  order->productId = "0000000000";
  order->orderAmount = amountFen;
  order->orderDesc = orderId;
  order->orderRemark = "";
  order->setOrderId(orderId);
  order->payTypeDics = Value::dict({{"0000001", "账户支付"}, {"0000000", "刷卡支付"}});
  order->needHandsign = false;
  goOrderView();
}

namespace {

std::function<void(TrainOrderViewController::ContactCallback)>& contactPicker() {
  static auto* picker = new std::function<void(TrainOrderViewController::ContactCallback)>;
  return *picker;
}

}  // namespace

void TrainOrderViewController::setContactPicker(std::function<void(ContactCallback)> picker) {
  contactPicker() = std::move(picker);
}

void TrainOrderViewController::selectContactInfo() {
  // The picker lives in the account layer, which the travel screens do not link: without the one
  // the wiring installs there is no address book to ask.
  if (!contactPicker()) return;
  std::weak_ptr<ViewController> weak = weak_from_this();
  contactPicker()([weak](const std::string& name, const std::string& mobile) {
    auto self = std::static_pointer_cast<TrainOrderViewController>(weak.lock());
    if (!self || mobile.empty()) return;  // a person without a mobile number changes nothing
    self->contactList_ = {Value(name), Value(mobile)};
    self->contactName_->setText(name);
    self->contactMobile_->setText(mobile);
    self->contactTableView_->reloadData();
  });
}

}  // namespace lumo
