#include "payment/TransViewController.h"

#include <cstdlib>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/Money.h"
#include "foundation/services/PlistReader.h"
#include "foundation/services/Utilities.h"
#include "payment/LongNumberField.h"
#include "payment/OrderFormViewController.h"
#include "payment/PaymentTexts.h"
#include "payment/RQPOSManager.h"
#include "payment/SwipeViewController.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Text.h"
#include "shell/MsgHelp.h"

namespace lumo {

using namespace lumo::platform;

namespace {

constexpr const char* kTransAlertTitle = "提示";
constexpr const char* kTransCardRow = "收款人卡号";
constexpr const char* kTransConfirmRow = "收款人卡号(确认)";
constexpr const char* kTransAmountRow = "转账金额";
constexpr const char* kTransPayeeNameRow = "收款人姓名";
constexpr const char* kTransSenderNameRow = "转出卡持卡人姓名";
constexpr const char* kTransSenderIdRow = "转出卡持卡人身份证号";
// A card row takes at most 20 digits in groups of four; other rows 25 characters.
constexpr size_t kTransMaxShown = 25;

struct TransKind {
  const char* title;
  const char* helpKey;
  std::vector<const char*> rows;
  const char* merchantId;
  const char* productId;
};

const TransKind* transKind(int type) {
  static const TransKind kinds[] = {
      {"极速转账",
       "superTransfer",
       {kTransSenderNameRow, kTransSenderIdRow, kTransPayeeNameRow, kTransCardRow, kTransConfirmRow,
        kTransAmountRow},
       "0002000005",
       "0000000002"},
      {"ATM转账",
       "ATMTransfer",
       {kTransCardRow, kTransConfirmRow, kTransAmountRow},
       "0007000002",
       "0000000000"},
      {"极速转账",
       "VKTransfer",
       {kTransPayeeNameRow, kTransCardRow, kTransConfirmRow, kTransAmountRow},
       "0003000008",
       "0000000000"},
  };
  return type >= 0 && type < 3 ? &kinds[type] : nullptr;
}

// The amount row's text without the yuan sign and unit it shows.
std::string amountTextOf(std::string shown) {
  static const std::string kSign = "￥", kSignHalf = "¥", kUnit = "元";
  shown = withoutSpaces(shown);
  for (const auto* s : {&kSign, &kSignHalf})
    if (shown.rfind(*s, 0) == 0) shown.erase(0, s->size());
  if (shown.size() >= kUnit.size() && shown.compare(shown.size() - kUnit.size(), kUnit.size(), kUnit) == 0)
    shown.erase(shown.size() - kUnit.size());
  return shown;
}

// The amount row's content: whole fen as an integer text.
int64_t fenOfContent(const std::string& content) {
  size_t i = !content.empty() && content[0] == '-' ? 1 : 0;
  if (i == content.size() || content.size() > 12) return 0;
  int64_t fen = 0;
  for (; i < content.size(); ++i) {
    if (content[i] < '0' || content[i] > '9') return 0;
    fen = fen * 10 + (content[i] - '0');
  }
  return content[0] == '-' ? -fen : fen;
}

// Reader callbacks may come from another thread; the form is touched on the main one.
void onMainThread(RunLoop::Task task) {
  if (RunLoop::isMainThread())
    task();
  else
    postToMain(std::move(task));
}

}  // namespace

// ---- the menu ----

TransViewController::TransViewController() : LumoViewController("TransViewController") {}

void TransViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("转账");
  initBackTitle(std::string("back"));
  Value entries = PlistReader::getDictionary("AppList", "TransType");
  if (entries.isArray()) listArray_ = entries;
  tableView_ = std::make_shared<TableView>(view().bounds());
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  setExtraCellLineHidden(*tableView_);
  view().addSubview(tableView_);
  // This platform's table asks its source for rows only when reloaded.
  tableView_->reloadData();
}

void TransViewController::setExtraCellLineHidden(TableView& table) {
  auto footer = std::make_shared<View>(Rect());
  footer->setBackgroundColor(Color::clear());
  table.setTableFooterView(footer);
}

TableViewCellRef TransViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("TransCell");
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "TransCell");
  cell->textLabel().setText(listArray_[ip.row].getString("title"));
  return cell;
}

void TransViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  const Value entry = listArray_[ip.row];
  if (auto screen = ScreenRegistry::create(entry.getString("class"), entry, {})) {
    screen->setHidesBottomBarWhenPushed(true);
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
  }
  table.deselectRowAtIndexPath(ip, true);
}

// ---- the form ----

SuperTransViewController::SuperTransViewController() : LumoViewController("SuperTransViewController") {}

void SuperTransViewController::setMenuItem(const Value& item) {
  const Value* type = item.find("transType");
  if (!type || type->isNull())
    transType_ = 0;
  else if (type->isNumber())
    transType_ = static_cast<int>(type->asInt());
  else
    transType_ = std::atoi(type->asString().c_str());
  kindKnown_ = transKind(transType_) != nullptr;
}

void SuperTransViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<TableView>(root->bounds(), TableViewStyle::Grouped);
  tableView_->setOutletName("tableView");
  tableView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  root->addSubview(tableView_);
  setView(root);
}

void SuperTransViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  initBackTitle(std::string("back"));
  cardNo_.clear();
  if (const TransKind* kind = transKind(transType_)) {
    setTitle(kind->title);
    initHelp(std::string(kind->helpKey));
    for (const char* title : kind->rows) listArray_.push(mutableDictionary(title, ""));
  }
  // One text area per row, kept while the form lives.
  for (size_t row = 0; row < listArray_.size(); ++row) {
    const std::string title = listArray_[row].getString("title");
    auto area = std::make_shared<TextView>(Rect());
    area->setOutletName(title);
    area->setTag(static_cast<int>(row) + kTextTagBase);
    area->setFont(Font::system(14));
    area->setBackgroundColor(Color::clear());
    area->setDelegate(this);
    if (title == kTransCardRow || title == kTransConfirmRow)
      area->setKeyboardType(KeyboardType::NumberPad);
    else if (title == kTransAmountRow)
      area->setKeyboardType(KeyboardType::DecimalPad);
    else if (title == kTransSenderIdRow)
      area->setKeyboardType(KeyboardType::ASCIICapable);
    textViews_.push_back(std::move(area));
  }
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  // This platform's table asks its source for rows only when reloaded.
  tableView_->reloadData();
}

TextView* SuperTransViewController::textViewOfRow(int row) const {
  return row >= 0 && static_cast<size_t>(row) < textViews_.size() ? textViews_[row].get() : nullptr;
}

int SuperTransViewController::rowTitled(const std::string& title) const {
  for (size_t i = 0; i < listArray_.size(); ++i)
    if (listArray_[i].getString("title") == title) return static_cast<int>(i);
  return -1;
}

std::string SuperTransViewController::contentOf(const std::string& title) const {
  int row = rowTitled(title);
  return row < 0 ? std::string() : listArray_[row].getString("content");
}

void SuperTransViewController::setContent(int row, const std::string& content) {
  if (row >= 0 && static_cast<size_t>(row) < listArray_.size())
    listArray_.mutableArray()[row]["content"] = content;
}

std::string SuperTransViewController::shownText(int row) const {
  const std::string title = listArray_[row].getString("title");
  const std::string content = listArray_[row].getString("content");
  if ((title == kTransCardRow || title == kTransConfirmRow) && !cardNo_.empty())
    return perForthAddWhiteSpace2(cardNo_);
  if (title == kTransAmountRow && !content.empty()) return "￥" + yuanTextOfFen(fenOfContent(content)) + "元";
  return content;
}

int SuperTransViewController::tableView_numberOfRowsInSection(TableView&, int section) {
  return section == 0 ? static_cast<int>(listArray_.size()) : 1;
}

TableViewCellRef SuperTransViewController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 1) {
    return OrderFormViewController::submitRowCell();
  }
  // One cell per form row, kept with its text area: moving a text area being edited to another
  // cell would end its editing.
  if (rowCells_.size() < listArray_.size()) rowCells_.resize(listArray_.size());
  auto& area = textViews_[ip.row];
  // A row being edited keeps what is typed: its content is stored only when its editing ends.
  if (!area->isFirstResponder()) area->setText(shownText(ip.row));
  if (auto& kept = rowCells_[ip.row]) return kept;
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "FormCell");
  cell->setSelectionStyle(CellSelectionStyle::None);
  const std::string title = listArray_[ip.row].getString("title");
  cell->setAccessoryType(CellAccessoryType::None);
  cell->textLabel().setFont(Font::system(14));
  cell->textLabel().setText(title);
  initTextView(*cell, ip.row);
  if (title == kTransCardRow) {
    auto swipe = std::make_shared<Button>(Rect(0, 0, 40, 30));
    swipe->setOutletName("cardSwipe");
    swipe->setImage(Image::named("cardSwipe.png"));
    swipe->setTag(ip.row + kSwipeButtonTagBase);
    std::weak_ptr<ViewController> weak = weak_from_this();
    swipe->addTarget(
        TouchUpInside,
        [weak](Control&) {
          if (auto self = weak.lock()) static_cast<SuperTransViewController&>(*self).swipGetCardNo();
        },
        this);
    cell->setAccessoryView(swipe);
  }
  rowCells_[ip.row] = cell;
  return cell;
}

void SuperTransViewController::initTextView(TableViewCell& cell, int row) {
  auto& area = textViews_[row];
  const std::string title = listArray_[row].getString("title");
  const Rect cellBounds = cell.contentView().bounds();
  const double width = cellBounds.width(), height = cellBounds.height();
  const double left = title == kTransConfirmRow ? 130 : 90;
  const double right = title == kTransCardRow ? 45 : 0;
  area->setFrame(Rect(left, 5, width - left - right, height - 5));
  cell.contentView().addSubview(area);
}

void SuperTransViewController::tableView_didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (ip.section == 1) submitAction();
}

void SuperTransViewController::scrollViewDidEndDragging(ScrollView&, bool) {
  if (auto area = edittingTextView_.lock()) area->resignFirstResponder();
}

bool SuperTransViewController::textViewShouldBeginEditing(TextView& area) {
  // The app-wide amount typing rule holds no digits over from an earlier edit.
  amountKeys_.release();
  edittingTextView_ = std::static_pointer_cast<TextView>(area.shared_from_this());
  return true;
}

bool SuperTransViewController::textViewTakesTypingAsPaste(TextView& area) {
  const int row = area.tag() - kTextTagBase;
  return row >= 0 && static_cast<size_t>(row) < listArray_.size() &&
         listArray_[row].getString("title") == kTransAmountRow;
}

bool SuperTransViewController::textView(TextView& area, TextRange, const std::string& replacement) {
  const int row = area.tag() - kTextTagBase;
  if (row < 0 || static_cast<size_t>(row) >= listArray_.size()) return false;
  const std::string title = listArray_[row].getString("title");
  const bool cardRow = title == kTransCardRow || title == kTransConfirmRow;
  // Digits in groups of four as they are typed: the space goes in before any key is looked at.
  if (cardRow && !replacement.empty()) area.setText(perForthAddWhiteSpace(area.text()));
  if (replacement == "\n") {
    area.resignFirstResponder();
    return false;
  }
  // Amount fields type by one rule across the app (a key that makes no amount is refused with a message).
  if (title == kTransAmountRow) return amountKeys_.apply(area, replacement, std::nullopt);
  if (cardRow && !replacement.empty()) {
    // The new character goes at the end, after the group space.
    if (area.text().size() >= kTransMaxShown) return false;
    area.setText(area.text() + replacement);
    return false;
  }
  // Characters, not bytes: a name in Chinese takes as many as one in Latin letters.
  return replacement.empty() || utf::utf16Length(area.text()) < kTransMaxShown;
}

void SuperTransViewController::textViewDidEndEditing(TextView& area) {
  const int row = area.tag() - kTextTagBase;
  if (row < 0 || static_cast<size_t>(row) >= listArray_.size()) return;
  if (listArray_[row].getString("title") == kTransAmountRow) {
    amountKeys_.release();
    // The amount exactly in fen; a text that is no amount of yuan and fen stores 0.
    auto fen = fenOfYuanText(amountTextOf(area.text()));
    setContent(row, std::to_string(fen.value_or(0)));
    area.setText(shownText(row));
    return;
  }
  setContent(row, withoutSpaces(area.text()));
}

void SuperTransViewController::swipGetCardNo() {
  std::weak_ptr<ViewController> weak = weak_from_this();
  auto form = [weak]() -> SuperTransViewController* {
    auto self = weak.lock();
    return self ? static_cast<SuperTransViewController*>(self.get()) : nullptr;
  };
  auto backToForm = [form] {
    auto* self = form();
    if (!self) return;
    if (auto* nav = self->navigationController()) nav->popToViewController(self, false);
  };
  // The waiting screen of this read, made before the reader is asked.
  std::shared_ptr<ViewController> swipe = ScreenRegistry::create("SwipeViewController");
  RQPOSManager::sharedRQPOSManager()->getCardNumber(
      [form, backToForm, swipe](const std::string&, int state) {
        onMainThread([form, backToForm, swipe, state] {
          auto* self = form();
          if (!self) return;
          auto* nav = self->navigationController();
          if (state == kPOSStateWaitingForCard && nav && swipe &&
              !dynamic_cast<SwipeViewController*>(nav->topViewController())) {
            nav->pushViewController(swipe, true);
          } else if (state == kPOSStateEnded) {
            backToForm();
          }
        });
      },
      [form, backToForm](const std::string& text, bool failed) {
        onMainThread([form, backToForm, text, failed] {
          auto* self = form();
          if (!self) return;
          backToForm();
          // A number with masked digits is no card number to send money to: refused like a failed read.
          if (failed || hasMaskedDigits(text)) {
            AlertView::make(kTransAlertTitle, failed ? text : std::string(kMaskedCardNumberText), nullptr,
                            std::string("确定"))
                ->show();
            return;
          }
          // A row still being edited (a reader that answers before its waiting screen shows) ends
          // first: its end of editing would otherwise store what was typed over the number read.
          if (auto area = self->edittingTextView_.lock(); area && area->isFirstResponder())
            area->resignFirstResponder();
          self->cardNo_ = withoutSpaces(text);
          self->setContent(self->rowTitled(kTransCardRow), self->cardNo_);
          self->setContent(self->rowTitled(kTransConfirmRow), self->cardNo_);
          self->tableView_->reloadData();
        });
      });
}

std::optional<std::string> SuperTransViewController::checkForm() {
  for (size_t i = 0; i < listArray_.size(); ++i)
    if (valueIsEmpty(listArray_[i].getString("content"))) return "请输入" + listArray_[i].getString("title");
  const std::string card = contentOf(kTransCardRow), confirm = contentOf(kTransConfirmRow);
  // Digits only in every kind: the card number goes to the order as its description.
  if (!decimalCheck(card) || !decimalCheck(confirm)) return std::string(kDigitsOnly);
  if (card != confirm) return std::string(kCardsDiffer);
  // A negative amount (pasted text) is no transfer either: it takes the message of an amount of 0.
  if (fenOfContent(contentOf(kTransAmountRow)) <= 0) return std::string(kNoAmount);
  if (transType_ == 0 && !StringValide::isIDCardNumber(contentOf(kTransSenderIdRow)))
    return std::string(kBadIdentity);
  // The names travel in the comma-separated remark.
  for (const char* row : {kTransPayeeNameRow, kTransSenderNameRow})
    if (contentOf(row).find(',') != std::string::npos || contentOf(row).find("，") != std::string::npos)
      return std::string(kCommaInName);
  return std::nullopt;
}

void SuperTransViewController::submitAction() {
  if (auto area = edittingTextView_.lock(); area && area->isFirstResponder()) area->resignFirstResponder();
  if (!kindKnown_) return;
  if (auto problem = checkForm()) {
    MsgHelp::alertTitle(kTransAlertTitle, *problem);
    return;
  }
  const std::string amount = "￥" + yuanTextOfFen(fenOfContent(contentOf(kTransAmountRow)));
  const std::string card = contentOf(kTransCardRow);
  const std::string message = transType_ == 1
                                  ? "您确定向银行卡卡号为：【" + card + "】转账【" + amount + "元】吗？"
                                  : "您确定向银行卡卡号为：【" + card + "】的【" +
                                        contentOf(kTransPayeeNameRow) + "】转账【" + amount + "元】吗？";
  AlertView::make(kConfirmTitle, message, this, std::string("取消"), {"确定"})->show();
}

void SuperTransViewController::alertView_didDismissWithButtonIndex(AlertView&, int index) {
  if (index != 1) return;
  handOff();
}

void SuperTransViewController::handOff() {
  const TransKind* kind = transKind(transType_);
  if (!kind) return;
  // One hand-off at a time: a second 确定 while the order request runs does nothing (it would clear
  // the order under the request in flight and send a second one); once it has answered, either way
  // (also under another operation's name, or stopped by the trade switch, which leave the
  // completion uncalled), the form can be submitted again.
  if (ModelRQOrder::shareModelOrder()->isRequesting()) return;
  // Cleared first: what an earlier order left unpaid (its return screen, mall and gift-packet
  // fields, pay types) would otherwise go with this transfer's payment.
  auto order = OrderFormViewController::handOffOrder();
  order->merchantId = kind->merchantId;
  order->merchantName = kind->title;
  order->productId = kind->productId;
  order->orderAmount = fenOfContent(contentOf(kTransAmountRow));
  order->orderDesc = contentOf(kTransCardRow);
  const std::string payee = contentOf(kTransPayeeNameRow);
  if (transType_ == 0)
    order->orderRemark =
        payee + ",,,,," + contentOf(kTransSenderIdRow) + "," + contentOf(kTransSenderNameRow);
  else if (transType_ == 1)
    order->orderRemark = std::string(",,,,");
  else
    order->orderRemark = payee + ",,,,";
  order->needHandsign = false;
  order->payTypeDics = Value::dict({{kPayTypeCard, kPayTypeCardLabel}});
  goOrderView();
}

Value SuperTransViewController::mutableDictionary(const std::string& title, const std::string& content) {
  return Value::dict({{"title", title}, {"content", content}});
}

bool SuperTransViewController::valueIsEmpty(const std::string& text) {
  return withoutSpaces(text).empty();
}

bool SuperTransViewController::decimalCheck(const std::string& text) {
  // ASCII digits only: a card number in other scripts' digits would reach the order unreadable.
  for (char c : withoutSpaces(text))
    if (c < '0' || c > '9') return false;
  return true;
}

std::string SuperTransViewController::perForthAddWhiteSpace(const std::string& text) {
  const size_t r = text.size() % 10;
  return r == 4 || r == 9 ? text + " " : text;
}

std::string SuperTransViewController::perForthAddWhiteSpace2(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (i % 4 == 3) out.push_back(' ');
  }
  return out;
}

}  // namespace lumo
