#include "travel/hotel/RoomDetailViewController.h"

#include "foundation/protocol/PyConn.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/Utilities.h"
#include "platform/ui/Button.h"
#include "platform/ui/NavigationController.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "shell/VKBarButtonItem.h"
#include "travel/hotel/DetailTextViewController.h"
#include "travel/hotel/HotelDetailViewController.h"
#include "travel/hotel/HotelTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {

RoomDetailViewController::ContactPicker& contactPicker() {
  static RoomDetailViewController::ContactPicker picker;
  return picker;
}

// An absent login value is the empty text, never "(null)": a contact named "(null)" would pass the
// name check and be sent as the contact's name.
std::string loginText(const char* key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  return v ? v->asString() : std::string();
}

constexpr const char* kRoomRowTitles[] = {"房型", "价格", "房型描述", "优惠", "入住日期", "离开日期", "联系人"};

}  // namespace

void RoomDetailViewController::setContactPicker(ContactPicker picker) {
  contactPicker() = std::move(picker);
}

int RoomDetailViewController::dayCount(const std::string& startDate, const std::string& endDate) {
  return HotelTexts::dayCount(startDate, endDate);
}

std::optional<int64_t> RoomDetailViewController::totalFen() const {
  return HotelTexts::roomTotalFen(room().getString("TotalPrice"), static_cast<int>(guests_.size()),
                                  dayCount(roomDic_.getString("startDate"), roomDic_.getString("endDate")));
}

void RoomDetailViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      "预订", BarButtonItemStyle::Plain, screenAction(this, &RoomDetailViewController::rightAction)));
  guests_ = {std::string()};
  setContactName(loginText("realName") + "|" + loginText("mobileNo"));

  const Rect bounds = view().bounds();
  // The table asks for its rows and headers as soon as it is on screen: the contact and the guest
  // section's header are made before it, or its first rows would show an empty contact and no header.
  orderView_ = std::make_shared<View>(Rect(0, 0, bounds.width(), 44));
  orderView_->setOutletName("orderView");
  auto caption = std::make_shared<Label>(Rect(10, 7, 200, 30));
  caption->setText("每间房填写一位房客");
  orderView_->addSubview(caption);
  priceLabel_ = std::make_shared<Label>(Rect(10, bounds.height() - 40, bounds.width() - 195, 30));
  priceLabel_->setOutletName("priceLabel");
  priceLabel_->setAutoresizingMask(FlexibleWidth | FlexibleTopMargin);
  view().addSubview(priceLabel_);
  tableView_ = std::make_shared<TableView>(Rect(0, 0, bounds.width(), bounds.height() - 45), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);

  // The room count sits beside the total, always in sight.
  const double bottom = bounds.height() - 40;
  stepper_ = std::make_shared<Stepper>(Rect(bounds.width() - 110, bottom, 100, 30));
  stepper_->setAutoresizingMask(FlexibleLeftMargin | FlexibleTopMargin);
  stepper_->setOutletName("stepper");
  stepper_->setMinimumValue(1);
  stepper_->setMaximumValue(9);
  stepper_->setValue(1);
  stepper_->addTarget(ValueChanged, screenAction(this, &RoomDetailViewController::changeNumber));
  view().addSubview(stepper_);
  // The stepper's two halves as buttons of their own, for a person at the terminal.
  auto half = [&](const char* outlet, const char* title, double x, bool up) {
    auto button = std::make_shared<Button>(Rect(x, bottom, 30, 30));
    button->setAutoresizingMask(FlexibleLeftMargin | FlexibleTopMargin);
    button->setOutletName(outlet);
    button->setTitle(std::string(title));
    std::weak_ptr<Stepper> weakStepper = stepper_;
    button->addTarget(TouchUpInside, [weakStepper, up](Control&) {
      if (auto s = weakStepper.lock()) up ? s->userIncrement() : s->userDecrement();
    });
    view().addSubview(button);
  };
  half("fewerRoomsBtn", "-", bounds.width() - 180, false);
  half("moreRoomsBtn", "+", bounds.width() - 145, true);
  showPrice();
}

void RoomDetailViewController::setContactName(const std::string& text) {
  const size_t bar = text.find('|');
  contactName_ = text.substr(0, bar);
  contactMobile_ = bar == std::string::npos ? std::string() : text.substr(bar + 1);
}

void RoomDetailViewController::showPrice() {
  // What is shown is what will be sent, price x rooms x nights: a total without the nights would
  // show less than the booking costs.
  if (priceLabel_) priceLabel_->setText(HotelTexts::priceLabel(totalFen().value_or(0), static_cast<int>(guests_.size())));
}

std::optional<double> RoomDetailViewController::tableView_heightForHeaderInSection(TableView&, int section) {
  if (section == 1) return 44;
  return room().getString("PicUrl").empty() ? 10 : 105;
}

std::shared_ptr<View> RoomDetailViewController::tableView_viewForHeaderInSection(TableView&, int section) {
  if (section == 1) return orderView_;
  const std::string picture = room().getString("PicUrl");
  if (picture.empty()) return std::make_shared<View>(Rect(0, 0, 320, 10));
  auto head = std::make_shared<HeadTableViewCell>();
  head->setSelectionStyle(CellSelectionStyle::None);
  head->addImageView(Value::array({picture}));
  head->hotelNameLabel->setText("");
  return head;
}

TableViewCellRef RoomDetailViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 1) {
    // A row asked for after its guest was removed shows no name rather than reading past the list.
    const std::string guest = ip.row < static_cast<int>(guests_.size()) ? guests_[ip.row] : std::string();
    return hotelValueCell(table, "房客姓名" + std::to_string(ip.row + 1), guest, true);
  }
  std::string value;
  switch (ip.row) {
    case 0: value = room().getString("RoomTypeName"); break;
    case 1: value = "￥" + room().getString("TotalPrice") + "元/间"; break;
    case 2: value = room().getString("Description"); break;
    case 3: value = room().getString("GiftDescription"); break;
    case 4: value = roomDic_.getString("startDate"); break;
    case 5: value = roomDic_.getString("endDate"); break;
    default: value = contactName(); break;
  }
  // Section 0 has seven rows; the clamp keeps a stray row number from reading past the titles.
  return hotelValueCell(table, kRoomRowTitles[ip.row < 7 ? ip.row : 6], value, ip.row == 3 || ip.row == 6);
}

void RoomDetailViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 0 && ip.row == 6) {
    pickAbClick();
    return;
  }
  auto* nav = navigationController();
  // Off a navigation stack there is nowhere to push the entry screen or the text page.
  if (!nav) return;
  if (ip.section == 1) {
    auto editor = std::make_shared<TextEditViewController>();
    editor->setDelegate(std::dynamic_pointer_cast<TextEditViewControllerDelegate>(shared_from_this()));
    editor->view().setTag(ip.row);
    nav->pushViewController(editor, true);
    return;
  }
  if (ip.row == 3) {
    auto page = std::make_shared<DetailTextViewController>();
    page->setTitle("优惠");
    page->contentText = room().getString("GiftDescription");
    nav->pushViewController(page, true);
  }
}

void RoomDetailViewController::textEditViewController(TextEditViewController& screen, const std::string& text) {
  const int row = screen.view().tag();
  // A "|" inside a name would split it into two guests of the "|"-joined list the server reads.
  if (auto problem = HotelTexts::guestNameProblem(text)) {
    // The name stays as it was; the entry screen stays for another try.
    showErrorMsg(*problem);
    return;
  }
  // A tag outside the guest list names no guest: writing there would run past the list.
  if (row >= 0 && row < static_cast<int>(guests_.size())) guests_[row] = text;
  if (tableView_) tableView_->reloadSections({1}, RowAnimation::Fade);
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void RoomDetailViewController::textEditViewControllerDidCancel(TextEditViewController&) {
  if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
}

void RoomDetailViewController::changeNumber(Stepper& stepper) {
  const int rooms = static_cast<int>(guests_.size());
  if (rooms < stepper.value()) {
    guests_.emplace_back();
    if (tableView_) tableView_->insertRowsAtIndexPaths({IndexPath{1, rooms}}, RowAnimation::Automatic);
  } else if (rooms > 1) {  // never below one guest: a booking of no rooms would be sent
    guests_.pop_back();
    if (tableView_) tableView_->deleteRowsAtIndexPaths({IndexPath{1, rooms - 1}}, RowAnimation::Automatic);
  }
  showPrice();
}

void RoomDetailViewController::pickAbClick() {
  // A build whose wiring installed no address-book picker has none to show: nothing changes.
  if (!contactPicker()) return;
  std::weak_ptr<ViewController> weak = weak_from_this();
  contactPicker()([weak](const std::string& name, const std::string& mobile) {
    if (auto self = std::static_pointer_cast<RoomDetailViewController>(weak.lock())) self->takeContact(name, mobile);
  });
}

void RoomDetailViewController::takeContact(const std::string& name, const std::string& mobile) {
  if (mobile.empty()) return;  // nobody with a mobile number: nothing changes
  // A "|" inside the name would move the split of the "name|phone" contact text.
  if (auto problem = HotelTexts::contactNameProblem(name)) {
    showErrorMsg(*problem);
    return;
  }
  contactName_ = name;
  contactMobile_ = mobile;
  if (tableView_) tableView_->reloadRowsAtIndexPaths({IndexPath{0, 6}});
}

void RoomDetailViewController::rightAction() {
  // A second tap while the first booking is on its way would book the same rooms twice.
  if (submitting_) return;
  if (contactName_.empty()) {
    showErrorMsg("请选择联系人姓名");
    return;
  }
  if (contactMobile_.empty() || !StringValide::isPhoneNumberString(contactMobile_)) {
    showErrorMsg("请选择正确的联系人手机号");
    return;
  }
  for (size_t i = 0; i < guests_.size(); ++i) {
    if (guests_[i].empty()) {
      showErrorMsg("请输入房客" + std::to_string(i + 1) + "姓名");
      return;
    }
  }
  submitAction();
}

void RoomDetailViewController::submitAction() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQHotelOrderPub"))) return;
  auto total = totalFen();
  // An unreadable room price would be booked at 0.00 otherwise.
  if (!total) {
    showErrorMsg("房价有误，请重新查询");
    return;
  }
  std::string names;
  for (const auto& g : guests_) names += (names.empty() ? "" : "|") + g;
  const std::string start = roomDic_.getString("startDate"), end = roomDic_.getString("endDate");
  submitting_ = true;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQHotelOrderPub"},
                                                       {"cmobile", loginText("mobileNo")},
                                                       {"hotelid", roomDic_.getString("HotelId")},
                                                       {"hotelname", roomDic_.getString("HotelName")},
                                                       {"roomtypeid", room().getString("RoomTypeId")},
                                                       {"roomtypename", room().getString("RoomTypeName")},
                                                       {"rateplanid", room().getString("RatePlanId")},
                                                       {"arrivedate", start},
                                                       {"leavedate", end},
                                                       {"arrivetimeearly", start},
                                                       {"arrivetimelate", end},
                                                       {"roomcount", std::to_string(guests_.size())},
                                                       {"guestnames", names},
                                                       {"connectormobile", contactMobile_},
                                                       {"connectorname", contactName_},
                                                       {"totalprice", HotelTexts::yuanOfFen(*total)},
                                                       {"obj_loading", "提交中,请稍等"}}));
}

void RoomDetailViewController::requestFailed(const PyRequestRef&) {
  // A failed connection ends the booking in flight too, else "预订" would stay locked for good.
  submitting_ = false;
}

void RoomDetailViewController::requestFinished(const PyRequestRef& request) {
  submitting_ = false;
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) {
    showErrorMsg("网络错误，请稍后重试");
    return;
  }
  if (reply->getString("application") == "RQHotelOrderPub") handelRQHotelOrderPub(*reply);
}

void RoomDetailViewController::handelRQHotelOrderPub(const Value& reply) {
  if (reply.getString("respCode") != "0000") {
    showErrorMsg(reply.getString("respDesc"));
    return;
  }
  const Value& bean = reply["resultBean"];
  // Only a readable "RESULT" of 0 is a booking: a missing one would report a refusal as booked.
  if (bean.contains("RESULT") && bean["RESULT"].asInt(-1) == 0) {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
    showErrorMsg("预订成功");
    return;
  }
  MsgHelp::alertTitle("提示", bean.getString("MSG"));
}

}  // namespace lumo
