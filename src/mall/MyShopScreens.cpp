#include "mall/MyShopScreens.h"

#include <cstdio>

#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "mall/GoodsMall.h"
#include "mall/GoodsScreens.h"
#include "mall/gift/GiftTexts.h"
#include "payment/OrderFormViewController.h"
#include "platform/crypto/Crypto.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/MsgHelp.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kShopOk = "0000";
constexpr const char* kShopBusy = "请稍等...";
constexpr const char* kShopAddCellId = "cellId";
constexpr const char* kShopRowTitles[] = {"商品名称", "商品类型", "商品价格", "详细描述"};

// A mall reply's inner result: a refusal carries a "code" other than "0000" with its "value";
// a reply without an inner code is taken by its "respCode" alone.
bool innerRefused(const Value& reply) {
  const Value* code = reply.find("code");
  return code && !code->isNull() && code->asString() != kShopOk;
}

std::string withoutBlanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

std::string trimmedText(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// ---- my shop -----------------------------------------------------------------------------

void RQEMBViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kTitle);
  initBackTitle("back");
  listArray_.clear();
  auto header = std::make_shared<View>(Rect(0, 0, 320, 110));
  header->setOutletName("headerView");
  shopNameLabel_ = std::make_shared<Label>(Rect(10, 5, 230, 25));
  shopNameLabel_->setOutletName("shopNameLabel");
  phoneLabel_ = std::make_shared<Label>(Rect(10, 32, 230, 22));
  phoneLabel_->setOutletName("phoneLabel");
  modifyBtn_ = std::make_shared<Button>(Rect(250, 5, 60, 25));
  modifyBtn_->setOutletName("modifyBtn");
  modifyBtn_->setTitle(std::string("修改"));
  modifyBtn_->addTarget(TouchUpInside, screenAction(this, &RQEMBViewController::modifyShopNameAction), this);
  addBtn_ = std::make_shared<Button>(Rect(10, 62, 300, 40));
  addBtn_->setOutletName("addBtn");
  addBtn_->setTitle(std::string("+  共0件商品"), StateNormal);
  addBtn_->addTarget(TouchUpInside, screenAction(this, &RQEMBViewController::addGoodsAction), this);
  for (const auto& v :
       std::initializer_list<std::shared_ptr<View>>{shopNameLabel_, phoneLabel_, modifyBtn_, addBtn_})
    header->addSubview(v);
  view().addSubview(header);
  tableView_ = std::make_shared<TableView>(Rect(0, 110, 320, view().bounds().height() - 110));
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  auto footer = std::make_shared<View>(Rect());
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  view().addSubview(tableView_);
}

void RQEMBViewController::viewWillAppear(bool animated) {
  LumoViewController::viewWillAppear(animated);
  requestShopData();
}

void RQEMBViewController::requestShopData() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQCommodityQuery"))) return;
  Value fields = Value::dict(
      {{"application", "RQCommodityQuery"}, {"mobileNo", OrderFormViewController::loggedInMobile()}});
  // A login record without a real name leaves out only "userName": losing "flag" "1" with it would
  // leave the server unable to tell this own-shop query from a lookup ("2").
  if (auto realName = ModelUserInfo::valueOfUserInfoDicForKey("realName"); realName && !realName->isNull())
    fields["userName"] = realName->asString();
  fields["flag"] = "1";
  fields["obj_loading"] = "查询中,请稍等";
  PyConn::AsyncRequest(requestDelegate(), fields);
}

void RQEMBViewController::searchBarSearchButtonClicked(SearchBar& bar) {
  bar.resignFirstResponder();
  requestShopData();
}

void RQEMBViewController::searchBarCancelButtonClicked(SearchBar& bar) {
  bar.resignFirstResponder();
}

void RQEMBViewController::addGoodsAction() {
  // Without the shop's id the goods typed in and photographed could only be refused (lost input).
  if (shopId_.empty()) {
    showErrorMsg(kNoShopYet);
    requestShopData();
    return;
  }
  auto form = std::make_shared<GoodAddViewController>();
  form->setShopId(shopId_);
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

void RQEMBViewController::modifyShopNameAction() {
  auto editor = std::make_shared<TextEditViewController>();
  editor->setDelegate(std::dynamic_pointer_cast<TextEditViewControllerDelegate>(shared_from_this()));
  if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

void RQEMBViewController::popEditor() {
  // An answer of an editor no longer on top (already closed) must not close this screen instead.
  if (auto* nav = navigationController(); nav && nav->topViewController() != this)
    nav->popViewControllerAnimated(true);
}

void RQEMBViewController::textEditViewController(TextEditViewController&, const std::string& text) {
  if (withoutBlanks(text).empty()) return popEditor();
  // A switched-off rename leaves the editor open; its back button still leaves.
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQShopNameUpdate"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "RQShopNameUpdate"},
                                    {"mobileNo", OrderFormViewController::loggedInMobile()},
                                    {"shopname", text},
                                    {"obj_loading", kShopBusy}}));
  popEditor();
}

void RQEMBViewController::textEditViewControllerDidCancel(TextEditViewController&) {
  popEditor();
}

void RQEMBViewController::deleteGoodsAtIndex(size_t row) {
  // A row no longer listed (the list was read again meanwhile) has no record to delete: nothing is sent.
  if (row >= listArray_.size()) return;
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQCommodityDel"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "RQCommodityDel"},
                                                       {"commodityid", listArray_[row]["id"].asString()},
                                                       {"obj_loading", kShopBusy}}));
}

void RQEMBViewController::requestFinished(const PyRequestRef& request) {
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  const std::string application = reply->getString("application");
  if (application == "RQCommodityQuery") return handleRQCommodityQuery(*reply);
  if (application == "RQCommodityDel") return handleRQCommodityDel(*reply);
  if (application == "RQShopNameUpdate") return handleRQShopNameUpdate(*reply);
  showMallError(*reply, "respDesc");
}

void RQEMBViewController::handleRQCommodityQuery(const Value& reply) {
  listArray_.clear();
  if (reply.getString("respCode") != kShopOk) {
    showMallError(reply, "respDesc");
  } else if (innerRefused(reply)) {
    // A refusal inside a successful reply (no shop) is said: an empty shop would pass it off as success.
    showMallError(reply, "value");
  } else {
    phoneLabel_->setText(reply["mobile"].asString());
    shopNameLabel_->setText(reply["shopname"].asString());
    shopId_ = reply["shopid"].asString();
    if (reply["list"].isArray()) listArray_ = reply["list"].asArray();
    char title[48];
    std::snprintf(title, sizeof title, "+  共%d件商品", static_cast<int>(listArray_.size()));
    addBtn_->setTitle(std::string(title), StateNormal);
  }
  tableView_->reloadData();
}

void RQEMBViewController::handleRQCommodityDel(const Value& reply) {
  rereadAfterChange(reply);
}

void RQEMBViewController::handleRQShopNameUpdate(const Value& reply) {
  rereadAfterChange(reply);
}

void RQEMBViewController::rereadAfterChange(const Value& reply) {
  if (reply.getString("respCode") != kShopOk) showMallError(reply, "respDesc");
  // A refusal inside a successful reply is said: a silent re-query would pass it off as done.
  else if (innerRefused(reply))
    showMallError(reply, "value");
  else
    requestShopData();
  tableView_->reloadData();
}

TableViewCellRef RQEMBViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<GoodsCell>(table.dequeueReusableCellWithIdentifier("GoodsCell"));
  if (!cell) cell = std::make_shared<GoodsCell>();
  cell->setElements(listArray_[static_cast<size_t>(ip.row)]);
  return cell;
}

void RQEMBViewController::tableView_commitEditingStyle_forRowAtIndexPath(TableView&, CellEditingStyle,
                                                                         IndexPath ip) {
  deleteGoodsAtIndex(static_cast<size_t>(ip.row));
}

// ---- goods add form ----------------------------------------------------------------------

Value GoodAddViewController::mutableDictionary(const std::string& title, const std::string& content) {
  return Value::dict({{"title", title}, {"content", content}});
}

bool GoodAddViewController::valueIsEmpty(const Value& value) {
  return value.isNull() || withoutBlanks(value.asString()).empty();
}

void GoodAddViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(kTitle);
  initBackTitle("back");
  // The button has no picture of its own: the picture check tests it.
  imageBtn_ = std::make_shared<Button>(Rect(0, 0, 320, 140));
  imageBtn_->setOutletName("imageBtn");
  imageBtn_->setTitle(std::string("点击拍摄商品图片"), StateNormal);
  imageBtn_->setImageEdgeInsets({20, 20, 20, 20});
  imageBtn_->setContentMode(ContentMode::ScaleAspectFit);
  imageBtn_->setCornerRadius(5);
  imageBtn_->setClipsToBounds(true);
  imageBtn_->addTarget(TouchUpInside, screenAction(this, &GoodAddViewController::imageBtnAction), this);
  listArray_ = Value::array();
  for (int row = 0; row < kRowCount; ++row)
    listArray_.push(mutableDictionary(kShopRowTitles[row], row == kTypeRow ? "日用品" : ""));
  goodsType_ = "1";
  tableView_ = std::make_shared<TableView>(view().bounds());
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  view().addSubview(tableView_);
}

void GoodAddViewController::setContent(int row, const std::string& text) {
  listArray_.mutableArray()[static_cast<size_t>(row)]["content"] = text;
}

void GoodAddViewController::popEditor() {
  // Only the entry screen over the form is popped: a late callback must not pop the form itself.
  if (auto* nav = navigationController(); nav && nav->topViewController() != this)
    nav->popViewControllerAnimated(true);
}

void GoodAddViewController::textEditViewController(TextEditViewController& screen,
                                                        const std::string& text) {
  const int row = screen.view().tag();
  if (row == kPriceRow) {
    // Yuan read exactly into whole fen; text that is no amount gives 0, refused when sending.
    const auto entry = GoodsTexts::priceEntry(trimmedText(text));
    if (const auto* refusal = std::get_if<std::string>(&entry))
      MsgHelp::alertTitle("提示", *refusal);
    else
      setContent(row, std::to_string(std::get<int64_t>(entry)));
  } else if (row == kNameRow) {
    // Cut on a character's boundary: half of a two-unit character would be sent as broken text.
    setContent(row, gift::cutToUtf16Units(text, kNameUnits));
  } else if (row >= 0 && row < kRowCount) {  // a tag outside the rows would index past listArray
    setContent(row, text);
  }
  if (tableView_) tableView_->reloadData();
  popEditor();
}

void GoodAddViewController::textEditViewControllerDidCancel(TextEditViewController&) {
  popEditor();
}

void GoodAddViewController::imageBtnAction() {
  std::shared_ptr<VKImagePickerDelegate> self(shared_from_this(), static_cast<VKImagePickerDelegate*>(this));
  VKImagePicker::showImagePicker(self, static_cast<int>(media::PickerSourceType::Camera));
}

void GoodAddViewController::vKImagePicker(VKImagePicker&, const media::PickedImage& info) {
  setGoodsPicture(info.editedImage());
}

void GoodAddViewController::setGoodsPicture(const media::Bitmap& picture) {
  auto thumb = UIImageSize::thumbImage(&picture, {kPictureSide, kPictureSide});
  auto jpeg = thumb ? media::encodeJpeg(*thumb, 1.0) : std::nullopt;
  // No picture drawn is said at once: a blank 200 x 200 picture would pass the picture check and be sent.
  if (!jpeg) return showErrorMsg("图片处理失败，请重新拍摄");
  auto data = std::make_shared<const Bytes>(std::move(*jpeg));
  imageBtn_->setImage(
      std::make_shared<const Image>(std::string(), std::move(data), Size{kPictureSide, kPictureSide}, 1.0),
      StateNormal);
}

std::string GoodAddViewController::imageData() const {
  auto image = imageBtn_ ? imageBtn_->imageForState(StateNormal) : nullptr;
  if (!image || !image->data() || image->data()->empty()) return {};
  return crypto::base64Encode(*image->data());
}

void GoodAddViewController::showPickerView(int row) {
  // The shade covers the navigation controller's view, bar and back button included.
  auto* nav = navigationController();
  // Without a navigation controller (the form shown alone) the form's own view is the whole screen.
  PickerShadowView::coverOnce(pickerShadowView_, nav ? nav->view() : view(),
                              static_cast<CustomPickerViewDelegate*>(this));
  pickerShadowView_->setTag(row);
  pickerShadowView_->setPickerType(0);  // a new list, preselecting the current type
  pickerShadowView_->setAnimationType(1);
  pickerShadowView_->showContentView(true);
}

Value GoodAddViewController::customPickerSourceArray(CustomPickerView&) {
  Value types = getDataList("GoodsType");
  // A package without the entry lists nothing rather than handing the picker a null to read as a list.
  return Value::array({types.isDict() ? types : Value::dict()});
}

void GoodAddViewController::customPickerView(CustomPickerView&,
                                                         const std::vector<std::string>& keys,
                                                         const std::vector<Value>& values) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
  if (keys.empty() || values.empty()) return;  // nothing chosen: reading the first key would crash
  const int row = pickerShadowView_ ? pickerShadowView_->tag() : kTypeRow;
  // A tag outside the rows would index past listArray: the type row is the one the picker edits.
  setContent(row >= 0 && row < kRowCount ? row : kTypeRow, OrderFormViewController::pickedTitle(values[0]));
  goodsType_ = keys[0];
  if (tableView_) tableView_->reloadData();
}

void GoodAddViewController::customPickerViewHide(CustomPickerView&) {
  if (pickerShadowView_) pickerShadowView_->showContentView(false);
}

void GoodAddViewController::submitAction() {
  // One add at a time: a second tap while it is sent would put the goods on sale twice.
  if (submitting_) return;
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("RQCommodityAdd"))) return;
  const std::string picture = imageData();
  if (picture.empty()) {
    MsgHelp::alertTitle("提示", kNoPicture);
    return;
  }
  for (int row = 0; row < kRowCount; ++row) {
    const Value& content = listArray_[static_cast<size_t>(row)]["content"];
    // Below 0 too: a negative price would put goods on sale with money owed to the buyer.
    if (valueIsEmpty(content) || (row == kPriceRow && GoodsTexts::integerValue(content) <= 0)) {
      MsgHelp::alertTitle("提示", std::string("请输入") + kShopRowTitles[row]);
      return;
    }
  }
  submitting_ = true;
  auto request = PyConn::AsyncRequest(requestDelegate(),
                                      Value::dict({{"application", "RQCommodityAdd"},
                                                   {"shopid", shopId_},
                                                   {"commodityname", content(kNameRow)},
                                                   {"commoditytype", goodsType_},
                                                   {"commodityprice", content(kPriceRow)},
                                                   {"commoditydescri", content(kDescriptionRow)},
                                                   {"imgurl", picture},
                                                   {"mobileNo", OrderFormViewController::loggedInMobile()},
                                                   {"obj_loading", kShopBusy}}));
  if (!request) submitting_ = false;  // nothing sent, no reply will come: the form would stay locked
}

void GoodAddViewController::requestFinished(const PyRequestRef& request) {
  submitting_ = false;  // any reply clears it: a reply under another name would lock the form for good
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(kNetworkErrorText);
  if (reply->getString("application") == "RQCommodityAdd") return handleRQCommodityAdd(*reply);
  showMallError(*reply, "respDesc");
}

void GoodAddViewController::handleRQCommodityAdd(const Value& reply) {
  if (reply.getString("respCode") != kShopOk) {
    showMallError(reply, "respDesc");
  } else if (reply.getString("code") != kShopOk) {
    showMallError(reply, "value");
  } else {
    showErrorMsg(kSaved);
    // Only while the form is on top: a reply reaching a form the person has already left (back,
    // or a screen over it) must not pop a screen that is not this one.
    if (auto* nav = navigationController(); nav && nav->topViewController() == this)
      nav->popViewControllerAnimated(true);
  }
  if (tableView_) tableView_->reloadData();
}

TableViewCellRef GoodAddViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (ip.section == 1) return OrderFormViewController::submitRowCell();
  auto cell = table.dequeueReusableCellWithIdentifier(kShopAddCellId);
  if (!cell) {
    cell = std::make_shared<TableViewCell>(TableViewCellStyle::Value1, kShopAddCellId);
    cell->setSelectionStyle(CellSelectionStyle::None);
    cell->setAccessoryType(CellAccessoryType::DisclosureIndicator);
    cell->textLabel().setFont(Font::system(14));
    if (auto* detail = cell->detailTextLabel()) {
      detail->setFont(Font::system(14));
      detail->setNumberOfLines(6);
    }
  }
  const Value& row = listArray_[static_cast<size_t>(ip.row)];
  cell->textLabel().setText(row.getString("title"));
  if (auto* detail = cell->detailTextLabel())
    detail->setText(ip.row == kPriceRow ? GoodsTexts::priceText(row["content"]) : row.getString("content"));
  return cell;
}

std::optional<double> GoodAddViewController::tableView_heightForRowAtIndexPath(TableView&, IndexPath ip) {
  return ip.section == 0 && ip.row == kDescriptionRow ? 100 : 44;
}

std::shared_ptr<View> GoodAddViewController::tableView_viewForHeaderInSection(TableView&, int section) {
  return section == 0 ? imageBtn_ : nullptr;
}

void GoodAddViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 1) return submitAction();
  if (ip.row < 0 || ip.row >= kRowCount) return;  // a row outside the form would index past listArray
  if (ip.row == kTypeRow) return showPickerView(ip.row);
  auto editor = std::make_shared<TextEditViewController>();
  editor->setDelegate(std::dynamic_pointer_cast<TextEditViewControllerDelegate>(shared_from_this()));
  if (ip.row == kPriceRow) {
    editor->setKeyboardType(TextEditViewController::kDecimalPad);
    // Keys are taken by the amount rule: a price typed "1,50" or in full-width digits would
    // otherwise be read by its leading number and stored as another price than the one typed.
    editor->amount = true;
  }
  editor->view().setTag(ip.row);
  if (auto* nav = navigationController()) nav->pushViewController(editor, true);
}

}  // namespace lumo
