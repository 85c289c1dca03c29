#include "mall/GoodsScreens.h"

#include <algorithm>
#include <climits>

#include "foundation/protocol/Deployment.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "mall/GoodsOrderScreens.h"
#include "mall/MyShopScreens.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageLoader.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kGoodsOk = "0000";
constexpr double kGoodsRowHeight = 60;

std::string amountText(const char* prefix, int64_t fen) {
  return prefix + yuanTextOfFen(fen) + "元";
}

TableViewCellRef totalCell(int64_t fen) {
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, "cell_id");
  cell->textLabel().setText(amountText("总金额：￥", fen));
  cell->textLabel().setTextColor(Color::rgb(1, 0, 0));
  return cell;
}

std::shared_ptr<Label> labelAt(View& parent, Rect frame, const char* outlet) {
  auto label = std::make_shared<Label>(frame);
  label->setOutletName(outlet);
  parent.addSubview(label);
  return label;
}

std::shared_ptr<TableView> tableIn(LumoViewController& screen, Rect frame, TableViewDataSource* source,
                                   TableViewDelegate* delegate) {
  auto table = std::make_shared<TableView>(frame);
  table->setOutletName("tableView");
  table->setDataSource(source);
  table->setDelegate(delegate);
  auto footer = std::make_shared<View>();
  footer->setBackgroundColor(Color::clear());  // no separator lines below the last row
  table->setTableFooterView(footer);
  screen.view().addSubview(table);
  return table;
}

}  // namespace

// The server's own words, as they come (an empty text too): its answer is no network error.
void showMallError(const Value& reply, const char* key) {
  LumoViewController::showErrorMsg(reply[key].asString());
}

void registerMallScreens() {
  ScreenRegistry::add<GoodsListViewController>("GoodsListViewController");
  ScreenRegistry::add<RQEMBViewController>("RQEMBViewController");
}

GoodsCell::GoodsCell() : TableViewCell(TableViewCellStyle::Default, "GoodsCell") {
  goodsImageView = std::make_shared<ImageView>(Rect(10, 5, 50, 50));
  goodsImageView->setOutletName("goodsImageView");
  contentView().addSubview(goodsImageView);
  nameLabel = labelAt(contentView(), Rect(70, 5, 150, 25), "nameLabel");
  typeLabel = labelAt(contentView(), Rect(70, 30, 150, 25), "typeLabel");
  priceLabel = labelAt(contentView(), Rect(220, 5, 90, 25), "priceLabel");
  countLabel = labelAt(contentView(), Rect(220, 30, 90, 25), "countLabel");
}

std::string GoodsCell::pictureService() {
  // The operator's picture service sits on the deployment's content server (the sandbox serves
  // both on one loopback port), so its scheme, host and port are that server's, not a fixed 7004.
  return Deployment::current().contentServer + "/PicService/ebpic.do?";
}

void GoodsCell::setElements(const Value& record) {
  loadPicture(record["id"]);
  nameLabel->setText(record["commodityname"].asString());
  priceLabel->setText(GoodsTexts::priceText(record["commodityprice"]));
  typeLabel->setText(GoodsTexts::typeString(record["commoditytype"]));
}

void GoodsCell::loadPicture(const Value& id) {
  // A reused cell shows its latest record's picture: a late picture of an earlier one is dropped.
  latestPicture_ = std::make_shared<std::string>(GoodsTexts::pictureUrl(pictureService(), id));
  goodsImageView->setImage(nullptr);
  std::weak_ptr<ImageView> view = goodsImageView;
  std::weak_ptr<std::string> latest = latestPicture_;
  ImageLoader::shared().load(*latestPicture_, [view, latest](ImageRef image) {
    auto v = view.lock();
    if (v && latest.lock()) v->setImage(std::move(image));
  });
}

// ---- shop lookup -------------------------------------------------------------------------

void GoodsListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("店铺查询");
  initBackTitle("back");
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>(std::string("订单"), BarButtonItemStyle::Plain,
                                        screenAction(this, &GoodsListViewController::rightAction)));
  searchBar_ = std::make_shared<SearchBar>(Rect(0, 0, 320, 44));
  searchBar_->setOutletName("searchBar_");
  searchBar_->setKeyboardType(KeyboardType::NumberPad);  // the layout's keypad for a mobile number
  searchBar_->setDelegate(this);
  view().addSubview(searchBar_);
  // The shop header heads the goods list (its section header).
  headerView_ = std::make_shared<View>(Rect(0, 0, 320, kShopHeaderHeight));
  headerView_->setOutletName("headerView");
  shopNameLabel_ = labelAt(*headerView_, Rect(10, 10, 300, 30), "shopNameLabel");
  phoneLabel_ = labelAt(*headerView_, Rect(10, 40, 300, 30), "phoneLabel");
  const double h = view().bounds().height();
  tableView_ = tableIn(*this, Rect(0, 44, 320, h - 44 - 50), this, this);
  tableView_->setRowHeight(kGoodsRowHeight);
  goodsCountLabel_ = labelAt(view(), Rect(10, h - 45, 40, 15), "goodsCountLabel");
  goodsCountLabel_->setCornerRadius(7.5);
  goodsCountLabel_->setMasksToBounds(true);
  priceLabel_ = labelAt(view(), Rect(60, h - 45, 150, 40), "priceLabel");
  const std::pair<const char*, void (GoodsListViewController::*)()> buttons[] = {
      {"购物车", &GoodsListViewController::editGoodsList}, {"下单", &GoodsListViewController::submitAction}};
  double x = 210;
  for (const auto& [title, action] : buttons) {
    auto b = std::make_shared<Button>(Rect(x, h - 45, 50, 40));
    b->setTitle(std::string(title));
    b->addTarget(TouchUpInside, screenAction(this, action), this);
    view().addSubview(b);
    x += 55;
  }
  searchBar_->becomeFirstResponder();
  // The stand-in search bar takes no background picture: its bar tint is the navigation blue, one flat
  // colour.
  searchBar_->setBarTintColor(brandColor());
}

void GoodsListViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  updatePriceLabel();
}

void GoodsListViewController::searchBarSearchButtonClicked(SearchBar& bar) {
  requestShopData();
  bar.resignFirstResponder();
}

void GoodsListViewController::requestShopData() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQCommodityQuery"))) return;
  const std::string number = searchBar_->text();
  if (!StringValide::isPhoneNumberString(number)) {
    showErrorMsg(kWrongNumber);
    return;
  }
  // The goods listed and the seller an order names always belong together: left listed, the previous
  // shop's goods could be ordered from the new number (a wrong seller paid) if this lookup fails.
  resetSelectDictionary();
  listArray_.clear();
  sellerPhone_.clear();
  phoneLabel_->setText("");
  shopNameLabel_->setText("");
  setTitle("");
  tableView_->reloadData();
  auto lookup = PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQCommodityQuery"},
                                                                     {"mobileNo", number},
                                                                     {"userName", ""},
                                                                     {"flag", "2"},
                                                                     {"obj_loading", "查询中,请稍等"}}));
  if (lookup) lookups_[lookup.get()] = number;
}

void GoodsListViewController::requestFailed(const PyRequestRef& request) {
  lookups_.erase(request.get());
}

void GoodsListViewController::requestFinished(const PyRequestRef& request) {
  std::string sentFor;
  if (auto lookup = lookups_.find(request.get()); lookup != lookups_.end()) {
    sentFor = lookup->second;
    lookups_.erase(lookup);
  }
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  if ((*reply)["application"].asString() == "RQCommodityQuery") {
    // The seller ordered from is the number this lookup was typed and sent for (the reply's
    // "mobile" is only shown), taken with its answer so that it always names the shop listed.
    if ((*reply)["respCode"].asString() == kGoodsOk && (*reply)["code"].asString() == kGoodsOk)
      sellerPhone_ = sentFor;
    handleRQCommodityQuery(*reply);
  } else {
    showMallError(*reply, "respDesc");
  }
}

void GoodsListViewController::handleRQCommodityQuery(const Value& reply) {
  listArray_.clear();
  if (reply["respCode"].asString() != kGoodsOk) {
    showMallError(reply, "respDesc");
  } else if (reply["code"].asString() != kGoodsOk) {
    showMallError(reply, "value");
  } else {
    phoneLabel_->setText(reply["mobile"].asString());
    shopNameLabel_->setText(reply["shopname"].asString());
    setTitle(reply["shopname"].asString());
    if (reply["list"].isArray()) listArray_ = reply["list"].asArray();
    if (listArray_.empty()) showErrorMsg(kNoGoods);
  }
  tableView_->reloadData();
}

std::shared_ptr<View> GoodsListViewController::tableView_viewForHeaderInSection(TableView&, int) {
  // No shop shown: the header's place stays blank.
  return shopNameLabel_->text().empty() ? nullptr : headerView_;
}

TableViewCellRef GoodsListViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<GoodsCell>(table.dequeueReusableCellWithIdentifier("GoodsCell"));
  if (!cell) cell = std::make_shared<GoodsCell>();
  if (static_cast<size_t>(ip.row) < listArray_.size())  // a row past the list would read past listArray
    cell->setElements(listArray_[static_cast<size_t>(ip.row)]);
  return cell;
}

void GoodsListViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  updateSelectDictionary(static_cast<size_t>(ip.row));
}

void GoodsListViewController::updateSelectDictionary(size_t row) {
  if (row >= listArray_.size()) return;  // a row past the list would read past listArray
  selection_->add(listArray_[row]);
  updatePriceLabel();
}

void GoodsListViewController::resetSelectDictionary() {
  selection_->clear();
  updatePriceLabel();
}

void GoodsListViewController::updatePriceLabel() {
  if (!goodsCountLabel_) return;  // before the view is loaded there are no labels to write to
  // The selection's 64-bit sums, the amount as exact whole fen: 32-bit sums could wrap to a wrong figure.
  goodsCountLabel_->setText(std::to_string(selection_->pieces()));
  priceLabel_->setText(amountText("订单金额：￥", selection_->amountFen()));
}

void GoodsListViewController::editGoodsList() {
  auto cart = std::make_shared<GoodsCarListViewController>();
  cart->setSelectDic(selection_);
  if (auto* nav = navigationController()) nav->pushViewController(cart, true);
}

void GoodsListViewController::submitAction() {
  // With no shop answered there is no seller: an order would name nobody, so it is refused too.
  if (selection_->empty() || sellerPhone_.empty()) {
    showErrorMsg(kNothingSelected);
    return;
  }
  auto order = std::make_shared<GoodsOrderViewController>();
  order->setSelectDic(selection_);
  order->setSellerPhone(sellerPhone_);
  if (auto* nav = navigationController()) nav->pushViewController(order, true);
}

void GoodsListViewController::rightAction() {
  if (auto* nav = navigationController())
    nav->pushViewController(std::make_shared<GoodsOrderListViewController>(), true);
}

// ---- cart --------------------------------------------------------------------------------

void GoodsCarListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("购物车");
  initBackTitle("back");
  tableView_ = tableIn(*this, view().bounds(), this, this);
}

int GoodsCarListViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  return section == 0 ? 1 : static_cast<int>(selection_->size());
}

GoodsEditCell::GoodsEditCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  View& c = contentView();
  nameLabel = labelAt(c, Rect(10, 5, 150, 25), "nameLabel");
  moneyLabel = labelAt(c, Rect(10, 30, 150, 25), "moneyLabel");
  countLabel = labelAt(c, Rect(160, 5, 50, 50), "countLabel");
  // Whole steps from 0 (which takes the goods out of the cart) to 100.
  stepperBtn = std::make_shared<Stepper>(Rect(215, 13, 94, 29));
  stepperBtn->setOutletName("stepperBtn");
  stepperBtn->setMinimumValue(0);
  stepperBtn->setMaximumValue(kStepperMost);
  c.addSubview(stepperBtn);
  std::weak_ptr<Stepper> stepper = stepperBtn;
  auto half = [&](const char* title, bool up, double x) {
    auto b = std::make_shared<Button>(Rect(x, 13, 30, 29));
    b->setTitle(std::string(title));
    b->addTarget(TouchUpInside, [stepper, up](Control&) {
      if (auto s = stepper.lock()) up ? s->userIncrement() : s->userDecrement();
    });
    c.addSubview(b);
    return b;
  };
  fewerBtn = half("-", false, 215);
  moreBtn = half("+", true, 279);
}

void GoodsEditCell::setElements(const Value& record) {
  nameLabel->setText(record["commodityname"].asString());
  moneyLabel->setText(GoodsTexts::priceText(record["commodityprice"]));
}

TableViewCellRef GoodsCarListViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  // The selection's 64-bit sum, saturating: a 32-bit sum could wrap to a wrong (even negative) total.
  if (ip.section == 0) return totalCell(selection_->amountFen());
  const size_t row = static_cast<size_t>(ip.row);
  auto cell = std::dynamic_pointer_cast<GoodsEditCell>(
      table.dequeueReusableCellWithIdentifier(GoodsEditCell::kIdentifier));
  if (!cell) cell = std::make_shared<GoodsEditCell>();
  if (row >= selection_->size())
    return cell;  // a row past the selection has no goods: reading it would crash
  cell->countLabel->setText(selection_->count(row) + "件");
  cell->setElements(selection_->record(row));
  Stepper& stepper = *cell->stepperBtn;
  const double count = GoodsTexts::decimalValue(Value(selection_->count(row)));
  // A count above the stepper's top (tapped on in the lookup) is held whole: clamped to the top, one
  // "-" would take every piece above it out at once.
  stepper.setMaximumValue(std::max(GoodsEditCell::kStepperMost, count));
  stepper.setValue(count);
  std::weak_ptr<ViewController> weak = weak_from_this();
  Stepper* raw = &stepper;
  // A reused cell's stepper keeps its earlier target: without this one change would count twice.
  stepper.removeTarget(this);
  stepper.addTarget(
      ValueChanged,
      [weak, raw](auto&&...) {
        if (auto self = weak.lock())
          static_cast<GoodsCarListViewController*>(self.get())->changeGoodsCount(*raw);
      },
      this);
  stepper.setTag(static_cast<int>(row));
  // The terminal has no stepper to touch: its halves are named per row so a person can press them.
  cell->fewerBtn->setOutletName("fewerBtn" + std::to_string(row));
  cell->moreBtn->setOutletName("moreBtn" + std::to_string(row));
  return cell;
}

void GoodsCarListViewController::changeGoodsCount(Stepper& stepper) {
  // A stepper not yet tagged with a row names no goods: taken as row it would change a wrong one.
  if (stepper.tag() >= 0) changeGoodsCount(static_cast<size_t>(stepper.tag()), stepper.value());
}

void GoodsCarListViewController::changeGoodsCount(size_t row, double value) {
  selection_->setCount(row, value);
  tableView_->reloadData();
}

void GoodsCarListViewController::tableView_commitEditingStyle_forRowAtIndexPath(TableView&, CellEditingStyle,
                                                                                IndexPath ip) {
  // The summary row is no goods: taken as a goods row it would remove the first goods.
  if (ip.section != 1) return;
  selection_->remove(static_cast<size_t>(ip.row));
  tableView_->reloadData();
}

// ---- order confirmation ------------------------------------------------------------------

void GoodsOrderViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("订单商品");
  initBackTitle("back");
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>(std::string("下单"), BarButtonItemStyle::Plain,
                                        screenAction(this, &GoodsOrderViewController::rightAction)));
  tableView_ = tableIn(*this, view().bounds(), this, this);
}

std::string GoodsOrderViewController::JSONString(const Value& array) {
  return array.isArray() ? array.toJsonString(true) : std::string();
}

void GoodsOrderViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  if (selection_->empty()) {
    if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
    return;
  }
  tableView_->reloadData();
}

int GoodsOrderViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  return section == 0 ? 1 : static_cast<int>(selection_->size());
}

TableViewCellRef GoodsOrderViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 0) {
    auto total = table.dequeueReusableCellWithIdentifier("cell_id");
    if (!total) return totalCell(selection_->amountFen());
    total->textLabel().setText(amountText("总金额：￥", selection_->amountFen()));
    total->textLabel().setTextColor(Color::rgb(1, 0, 0));
    return total;
  }
  auto cell = std::dynamic_pointer_cast<GoodsCell>(table.dequeueReusableCellWithIdentifier("GoodsCell"));
  if (!cell) cell = std::make_shared<GoodsCell>();
  const size_t row = static_cast<size_t>(ip.row);
  if (row >= selection_->size()) return cell;  // a row past the selection would read past its entries
  cell->countLabel->setText(selection_->count(row) + "件");
  cell->setElements(selection_->record(row));
  return cell;
}

void GoodsOrderViewController::submitAction() {
  // A second tap before the reply would place the same goods order twice.
  if (submitting_) return;
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQCommodityOrderAdd"))) return;
  const int64_t amount = selection_->amountFen();
  const int64_t count = selection_->pieces();
  // An order of no money (or a peer's negative price) is never handed to card payment (fault mended).
  if (amount <= 0) {
    showErrorMsg(GoodsTexts::kAmountInvalid);
    return;
  }
  // The payment order holds signed 32-bit fen: a larger amount is refused here, never wrapped.
  if (amount > INT32_MAX || count > INT32_MAX) {
    showErrorMsg(GoodsTexts::kAmountTooLarge);
    return;
  }
  submitting_ = true;
  orderedAmount_ = amount;
  auto request = PyConn::AsyncRequest(requestDelegate(),
                                      Value::dict({{"application", "RQCommodityOrderAdd"},
                                                   {"buyersno", OrderFormViewController::loggedInMobile()},
                                                   {"sellerno", sellerPhone_},
                                                   {"commoditycount", std::to_string(count)},
                                                   {"commoditypriceamount", std::to_string(amount)},
                                                   {"commoditylist", commoditylist()},
                                                   {"obj_loading", "正在操作,请稍候..."}}));
  if (!request) submitting_ = false;  // nothing sent, no reply will come: "下单" would stay dead
}

void GoodsOrderViewController::requestFinished(const PyRequestRef& request) {
  submitting_ = false;  // any reply clears it: a reply under another name would lock "下单" for good
  auto reply = parseRequest(*request);
  if (!reply) {
    showErrorMsg(kNetworkErrorText);
    return;
  }
  if ((*reply)["application"].asString() == "RQCommodityOrderAdd") {
    handleRQCommodityOrderAdd(*reply);
  } else {
    showMallError(*reply, "respDesc");
  }
}

void GoodsOrderViewController::handleRQCommodityOrderAdd(const Value& reply) {
  if (reply["respCode"].asString() != kGoodsOk) {
    showMallError(reply, "respDesc");
    return;
  }
  if (reply["code"].asString() != kGoodsOk) {
    showMallError(reply, "value");
    return;
  }
  // A fresh current order: nothing of an earlier payment reaches this one.
  auto order = OrderFormViewController::handOffOrder();
  // The payment is of the amount the goods order was placed with, whatever the selection is now:
  // charging another sum than the order on the server holds would be a wrong charge. An amount
  // the record cannot hold (no fen, or beyond 32 bits) is refused, never wrapped.
  if (!GoodsTexts::fillHandOff(*order, OrderFormViewController::loggedInMobile(), sellerPhone_,
                               orderedAmount_, reply["orderNo"].asString())) {
    showErrorMsg(GoodsTexts::kAmountTooLarge);
    return;
  }
  goOrderView();
  if (auto* nav = navigationController())
    for (const auto& screen : nav->viewControllers())
      if (auto* lookup = dynamic_cast<GoodsListViewController*>(screen.get()))
        lookup->resetSelectDictionary();
}

}  // namespace lumo
