/*
 * Shows gift packets as a table in one of two layouts and carries a tap on a packet through to its
 * detail screen. The list type picks the title, the record array, the cell class and the row
 * height, so it has to be set before the view loads. A tap on a received slot goes from the slot's
 * tag to its record, then either straight to the detail or through an opening request, whose good
 * reply marks the record open and redraws the table. `opening_` ties that request to its reply or
 * failure and blocks a second one meanwhile.
 */
#include "mall/gift/GiftListVC.h"

#include "foundation/records/ModelUserInfo.h"
#include "mall/GoodsMall.h"
#include "mall/gift/GiftTexts.h"
#include "mall/gift/ReceiveDetailGiftVC.h"
#include "mall/gift/SentGiftDetailVC.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/NavigationController.h"
#include "shell/LumoAppDelegate.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kReceivedGiftRowId = "ReceivedGiftCell";
constexpr const char* kSentGiftRowId = "SentGiftCell";

std::shared_ptr<Label> giftCellLabel(View& parent, const std::string& outlet, Rect frame) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  label->setBackgroundColor(Color::clear());
  parent.addSubview(label);
  return label;
}

// The picture follows the same test that decides what a tap does, so a packet drawn open is one
// whose tap shows the detail without a request.
ImageRef giftLogo(const Value& record) {
  return Image::named(giftIsOpen(record) ? "giftLogoOpen.png" : "giftLogo.png");
}

}  // namespace

// The status is compared as exact text: "2" and "3" are open, while "02", an empty text or
// anything else counts as unopened.
bool giftIsOpen(const Value& record) {
  const std::string status = record.getString("status");
  return status == "2" || status == "3";
}

std::string giftDay(const std::string& yyyymmdd) {
  return LumoViewController::stringToDateToStringFormat1(yyyymmdd).value_or("");
}

// The backdrop is added first so that both slots lie above it. Slots are 145 wide and start 155
// apart: slot 0 spans x 10 to 155 and slot 1 spans 165 to 310, which leaves margins of 10 in a
// width of 320. The height of 120 matches the row height the list gives for received packets.
ReceivedGiftCell::ReceivedGiftCell() : TableViewCell(TableViewCellStyle::Default, kReceivedGiftRowId) {
  backView = std::make_shared<View>(Rect(0, 0, 320, 120));
  backView->setOutletName("backView");
  contentView().addSubview(backView);
  for (int n = 0; n < 2; ++n) {
    Slot& s = slots_[n];
    const double x = 10 + 155 * n;
    s.item = std::make_shared<Control>(Rect(x, 5, 145, 110));
    s.item->setOutletName("item" + std::to_string(n));
    contentView().addSubview(s.item);
    const std::string k = std::to_string(n);
    s.imageView = std::make_shared<ImageView>(Rect(5, 5, 40, 50));
    s.imageView->setOutletName("imageView" + k);
    s.item->addSubview(s.imageView);
    s.money = giftCellLabel(*s.item, "money" + k, Rect(50, 5, 90, 20));
    s.name = giftCellLabel(*s.item, "name" + k, Rect(50, 30, 90, 20));
    s.tele = giftCellLabel(*s.item, "tele" + k, Rect(5, 60, 135, 20));
    s.date = giftCellLabel(*s.item, "date" + k, Rect(5, 85, 135, 20));
  }
}

std::string ReceivedGiftCell::subString(const std::string& number) {
  return gift::maskPhone(number);
}

std::string ReceivedGiftCell::stringToDateStringFormat1(const std::string& yyyymmdd) {
  return giftDay(yyyymmdd);
}

std::string SentGiftCell::stringToDateStringFormat1(const std::string& yyyymmdd) {
  return giftDay(yyyymmdd);
}

// Called before a row is filled, since a reused cell may still show two packets; `setItemElement`
// then shows again just the slots that have a record.
void ReceivedGiftCell::hideItems() {
  for (Slot& s : slots_) s.item->setHidden(true);
}

void ReceivedGiftCell::setItemElement(int index, int slot, const Value& record) {
  setItemElement(index, slot, record, false);
}

void ReceivedGiftCell::setItemElement(int index, int slot, const Value& record, bool) {
  // A record that is no dictionary leaves the slot as it was, which after `hideItems` means
  // hidden. The slot check keeps the index inside the two-element `slots_`.
  if (!record.isDict() || slot < 0 || slot > 1) return;
  // The status text goes by the status's integer value ("02" reads as 2); the picture by its text.
  static const char* const kStates[] = {"未打开", "未打开", "已打开", "已入账"};
  const int64_t state = GoodsTexts::integerValue(record["status"]);
  // A status outside 0 to 3 gives an empty text; without this check it would index past the end of
  // `kStates`.
  const bool known = state >= 0 && state <= 3;
  Slot& s = slots_[slot];
  s.imageView->setImage(giftLogo(record));
  s.item->setHidden(false);
  // The tag is the packet's index in the whole received array, not in the row: row 3, slot 1
  // carries 7. `itemPressed` reads it back to find the record.
  s.item->setTag(index);
  // A reused cell's area keeps its earlier target: without this one tap would be taken twice.
  s.item->removeTarget(nullptr);
  // `obj` has to be set before the slot is filled; with a null `obj` the slot is shown but takes
  // no tap.
  if (obj) s.item->addTarget(TouchUpInside, screenAction(obj, &GiftListVC::itemPressed), obj);
  s.money->setText("￥" + record.getString("bagamount"));
  s.name->setText(known ? kStates[state] : "");
  s.tele->setText(subString(record.getString("sender")));
  s.date->setText(stringToDateStringFormat1(record.getString("sendbagdate")));
  for (Label* label : {s.money.get(), s.name.get(), s.tele.get(), s.date.get()})
    label->setBackgroundColor(Color::clear());
}

SentGiftCell::SentGiftCell() : TableViewCell(TableViewCellStyle::Default, kSentGiftRowId) {
  giftLogoView = std::make_shared<ImageView>(Rect(10, 10, 32, 40));
  giftLogoView->setOutletName("giftLogoView");
  contentView().addSubview(giftLogoView);
  tele = giftCellLabel(contentView(), "tele", Rect(50, 5, 150, 25));
  name = giftCellLabel(contentView(), "name", Rect(50, 30, 150, 25));
  money = giftCellLabel(contentView(), "money", Rect(200, 5, 90, 25));
  date = giftCellLabel(contentView(), "date", Rect(200, 30, 90, 25));
}

void SentGiftCell::setItem(const Value& record) {
  tele->setText(gift::maskPhone(record.getString("recever")));
  setAccessoryType(CellAccessoryType::DisclosureIndicator);
  giftLogoView->setImage(giftLogo(record));
  money->setText(record.getString("bagamount") + "元");
  date->setText(stringToDateStringFormat1(record.getString("sendbagdate")));
}

GiftListVC::GiftListVC() : LumoViewController("GiftListVC") {}

void GiftListVC::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  // The title is chosen once, at load, so a type set later changes the rows but not the title.
  if (giftListType_ == 0) setTitle("送出的红包");
  if (giftListType_ == 1) setTitle("收到的红包");
  detailData_ = Value::dict();
  tableView_ = std::make_shared<TableView>(view().bounds(), TableViewStyle::Plain);
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  view().addSubview(tableView_);
  setExtraCellLineHidden(*tableView_);
}

void GiftListVC::setExtraCellLineHidden(TableView& table) {
  auto footer = std::make_shared<View>(Rect(0, 0, 0, 0));
  footer->setBackgroundColor(Color::clear());
  table.setTableFooterView(footer);
}

int GiftListVC::tableView_numberOfRowsInSection(TableView&, int) {
  // Two packets share a row, rounded up: 5 packets give (5 + 1) / 2 = 3 rows, and an empty list
  // gives none.
  if (giftListType_ == 1) return static_cast<int>((arrayReceiveData_.size() + 1) / 2);
  return static_cast<int>(arraySentData_.size());
}

TableViewCellRef GiftListVC::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (giftListType_ == 1) {
    // The cast gives null when no cell waits for reuse as well as when the cell is of another
    // class; both cases end in a new cell.
    auto cell = std::dynamic_pointer_cast<ReceivedGiftCell>(
        table.dequeueReusableCellWithIdentifier(kReceivedGiftRowId));
    if (!cell) cell = std::make_shared<ReceivedGiftCell>();
    // Hiding and setting `obj` both come before the loop, because filling a slot unhides it and
    // wires its tap to `obj`.
    cell->hideItems();
    cell->obj = this;
    for (int k = 0; k < 2; ++k) {
      const size_t index = static_cast<size_t>(2 * ip.row + k);
      // With an odd count the last row has no second packet: for 5 packets, row 2 asks for indexes
      // 4 and 5, and 5 is skipped, so the right slot stays hidden.
      if (index < arrayReceiveData_.size())
        cell->setItemElement(static_cast<int>(index), k, arrayReceiveData_[index]);
    }
    // Taps on received packets go to the slots' controls, so the row itself shows no selection.
    cell->setSelectionStyle(CellSelectionStyle::None);
    return cell;
  }
  auto cell =
      std::dynamic_pointer_cast<SentGiftCell>(table.dequeueReusableCellWithIdentifier(kSentGiftRowId));
  if (!cell) cell = std::make_shared<SentGiftCell>();
  cell->setItem(arraySentData_[static_cast<size_t>(ip.row)]);
  return cell;
}

void GiftListVC::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  // A row past the list has no packet: reading it would crash.
  if (giftListType_ == 0 && static_cast<size_t>(ip.row) < arraySentData_.size()) {
    auto detail = std::make_shared<SentGiftDetailVC>();
    detail->setDicData(arraySentData_[static_cast<size_t>(ip.row)]);
    if (auto* nav = navigationController()) nav->pushViewController(detail, true);
  }
  // The highlight stays for half a second after the tap and is then cleared, whether or not a
  // detail was pushed.
  RunLoop::main().postDelayed(seconds(0.5), screenAction(this, &GiftListVC::unselectCell), this,
                              "unselectCell");
}

void GiftListVC::unselectCell() {
  // Clears the row selected when the delay ends, which need not be the one whose tap started it;
  // with nothing selected it does nothing.
  if (auto selected = tableView_->indexPathForSelectedRow())
    tableView_->deselectRowAtIndexPath(*selected, true);
}

void GiftListVC::itemPressed(Control& sender) {
  tag_ = sender.tag();
  // A negative tag turns into a very large unsigned number here, so the single upper check below
  // turns it away too.
  const size_t index = static_cast<size_t>(sender.tag());
  // A tag past the list names no packet: reading it would crash.
  if (index < arrayReceiveData_.size()) showAppViewController(arrayReceiveData_[index]);
}

void GiftListVC::showAppViewController(const Value& record) {
  // An open packet needs no request: its stored record is enough for the detail, and this path
  // works even while another packet is being opened.
  if (giftIsOpen(record)) {
    giftDetailVC_ = std::make_shared<ReceiveDetailGiftVC>();
    giftDetailVC_->setDicData(record);
    if (auto* nav = navigationController()) nav->pushViewController(giftDetailVC_, true);
    return;
  }
  // One opening at a time: a tap while one is under way does nothing, else the first reply would
  // show and update the later packet.
  if (opening_) return;
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  auto request =
      PyConn::AsyncRequest(requestDelegate(), LumoAppDelegate::apiURLString(),
                           Value::dict({{"application", "RQOpenGiftBag"},
                                        {"giftId", record.getString("bagid")},
                                        {"intoAccountTime", record.getString("planonintoaccountdate")},
                                        {"mobileNo", mobile ? mobile->asString() : std::string()},
                                        {"obj_loading", "发送请求中,请稍候..."}}));
  request->setTimeOutSeconds(kOpenTimeOutSeconds);
  // From here until the reply or the failure, `isOpening` is true and taps on unopened packets are
  // ignored. The id and record are kept so that the reply can be matched without looking at the
  // last tap.
  opening_ = Opening{record.getString("bagid"), record};
  detailData_ = record;
}

// A failed opening lets the packet be tapped and opened again.
void GiftListVC::requestFailed(const PyRequestRef&) {
  opening_.reset();
}

void GiftListVC::requestFinished(const PyRequestRef& request) {
  if (!opening_) return;  // no opening under way: a stray reply must not mark or show any packet
  // The pending opening is taken out before the reply is read, so each early return below leaves
  // the list ready for another try.
  Opening opened = std::move(*opening_);
  opening_.reset();
  auto reply = parseRequest(*request);
  // An unreadable reply says the network error: an empty message would pass unseen.
  if (!reply) return showErrorMsg(kNetworkErrorText);
  // Success needs both the code "0000" and the opening's own application name; a reply that misses
  // either is shown as a refusal and changes no packet.
  if (reply->getString("respCode") != "0000" || reply->getString("application") != "RQOpenGiftBag") {
    const std::string desc = reply->getString("respDesc");
    // A refusal without a text of its own still says it failed: an empty message would pass unseen.
    return showErrorMsg(desc.empty() ? std::string(kNetworkErrorText) : desc);
  }
  giftDetailVC_ = std::make_shared<ReceiveDetailGiftVC>();
  // The detail gets the record as it was when the request was sent, so its status is still the one
  // from before the opening.
  giftDetailVC_->setDicData(opened.record);
  if (auto* nav = navigationController()) nav->pushViewController(giftDetailVC_, true);
  showErrorMsg("礼包打开成功");
  // The packet the request was sent for, found by its id: `tag` may since name an open packet
  // tapped while the opening ran, which would be marked opened in its place.
  Value updated = Value::array();
  // The array is rebuilt row by row, keeping order and length, so the tags already given to slots
  // still name the same packets. A row that is no dictionary is carried over unchanged.
  for (const Value& row : arrayReceiveData_.asArray()) {
    Value copy = row;
    if (copy.isDict() && copy.getString("bagid") == opened.bagId) copy["status"] = "2";
    updated.push(std::move(copy));
  }
  arrayReceiveData_ = std::move(updated);
  // Redraws the slots from the new records: status "2" now gives the open picture and the text
  // "已打开", and the next tap goes straight to the detail.
  tableView_->reloadData();
}

}  // namespace lumo
