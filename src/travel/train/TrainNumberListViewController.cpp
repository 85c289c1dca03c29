#include "travel/train/TrainNumberListViewController.h"

#include <algorithm>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Money.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/NavigationController.h"
#include "shell/ImageUtils.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "travel/train/TrainOrderViewController.h"
#include "travel/train/TrainTexts.h"
#include "travel/train/TrainTravelDays.h"

namespace lumo {

using namespace lumo::platform;

namespace {

bool bookable(const Value& train) {
  const auto& seats = train["SEAT"].asArray();
  return std::any_of(seats.begin(), seats.end(), [](const Value& s) { return s.getString("RESERVE") == "1"; });
}

// "￥%@起" of the lowest price.
std::string lowestFare(const Value& train) {
  std::optional<int64_t> lowest;
  for (const auto& s : train["SEAT"].asArray()) {
    auto fen = fenOfYuanText(s.getString("PRICE"));
    if (fen && (!lowest || *fen < *lowest)) lowest = fen;
  }
  return lowest ? "￥" + trainPriceText(*lowest) + "起" : "";
}

int wholeNumber(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

void TrainNumberListViewController::setSearch(std::shared_ptr<TrainSearchInfo> info, const TrainSearchReply& first) {
  info_ = std::move(info);
  paging_.start(info_->outDateStr.value_or(""), first);
}

void TrainNumberListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  setTitle(info_->outCity.value_or("") + " - " + info_->arrCity.value_or(""));
  initBackTitle(std::string("back"));
  navigationItem().setRightBarButtonItem(
      UtilsUI::rightAddButtonItemWithTitle("刷新", screenAction(this, &TrainNumberListViewController::refresh)));
  prevBtn_ = std::make_shared<Button>(Rect(0, 0, 80, 40));
  prevBtn_->setOutletName("prevBtn");
  prevBtn_->setTitle(std::string("前一天"));
  prevBtn_->addTarget(TouchUpInside, screenAction(this, &TrainNumberListViewController::previousDay), this);
  nextBtn_ = std::make_shared<Button>(Rect(240, 0, 80, 40));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string("后一天"));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &TrainNumberListViewController::nextDay), this);
  dayLabel_ = std::make_shared<Label>(Rect(80, 0, 160, 40));
  dayLabel_->setOutletName("dayLabel");
  tableView_ = std::make_shared<TableView>(Rect(0, 40, 320, view().bounds().height() - 40));
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  for (auto v : std::initializer_list<std::shared_ptr<View>>{prevBtn_, nextBtn_, dayLabel_, tableView_})
    view().addSubview(v);
  showDay();
}

void TrainNumberListViewController::showDay() {
  dayLabel_->setText(paging_.shownDay() + " " + GlobalInfo::getWeekdayWithDate(info_->outDate).value_or(""));
  const WallTime now = Clock::wallNow();
  prevBtn_->setEnabled(info_->outDate && TrainTravelDays::canGoBack(*info_->outDate, now));
  nextBtn_->setEnabled(info_->outDate && TrainTravelDays::canGoForward(*info_->outDate, now));
  tableView_->reloadData();
}

bool TrainNumberListViewController::hasMore() const {
  return static_cast<int>(paging_.rows().size()) < wholeNumber(paging_.totalSize());
}

void TrainNumberListViewController::send(const std::string& page) {
  info_->currentPage = page;
  PyConn::AsyncRequest(requestDelegate(), trainSearchRequestFields(*info_, OrderFormViewController::loggedInMobile(),
                                                                   page, Clock::wallNow()));
}

void TrainNumberListViewController::loadMore() {
  if (paging_.loading() || ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetTrainNumberInfo"))) return;
  send(paging_.beginPageLoad());
  tableView_->reloadData();
}

void TrainNumberListViewController::moveDay(int days) {
  if (paging_.loading() || ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetTrainNumberInfo"))) return;
  TrainTravelDays::moveDay(*info_, days);
  send(paging_.beginDayMove(info_->outDateStr.value_or("")));
  showDay();
}

void TrainNumberListViewController::previousDay() {
  if (info_->outDate && TrainTravelDays::canGoBack(*info_->outDate, Clock::wallNow())) moveDay(-1);
}

void TrainNumberListViewController::nextDay() {
  if (info_->outDate && TrainTravelDays::canGoForward(*info_->outDate, Clock::wallNow())) moveDay(1);
}

void TrainNumberListViewController::refresh() {
  if (paging_.loading() || ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetTrainNumberInfo"))) return;
  send(paging_.beginRefresh());
}

void TrainNumberListViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  auto read = TrainSearchReply::read(reply.value_or(Value()), kInsureOfLaterPages, paging_.insureCost());
  if (std::holds_alternative<TrainSearchReply::Ignored>(read)) return;
  if (auto* refused = std::get_if<TrainSearchReply::Refused>(&read)) {
    paging_.failed();
    showErrorMsg(refused->message);
  } else {
    const auto& page = std::get<TrainSearchReply>(read);
    paging_.finished(page);
    info_->currentPage = page.page;
    info_->totalSize = page.total;
    info_->pageSize = page.pageSize;
  }
  showDay();
}

void TrainNumberListViewController::requestFailed(const PyRequestRef&) {
  paging_.failed();
  showDay();
}

int TrainNumberListViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(paging_.rows().size()) + (hasMore() ? 1 : 0);
}

TableViewCellRef TrainNumberListViewController::tableView_cellForRowAtIndexPath(TableView&, IndexPath ip) {
  if (static_cast<size_t>(ip.row) >= paging_.rows().size()) {
    auto more = std::make_shared<TableViewCell>(TableViewCellStyle::Default, "loadMore");
    more->textLabel().setText(paging_.loading() ? "加载中..." : "加载更多");
    return more;
  }
  const Value& t = paging_.rows()[static_cast<size_t>(ip.row)];
  auto cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "TrainNumberCell");
  std::string kind;
  const std::string no = t.getString("TRAIN_NO");
  if (!no.empty() && no[0] == 'G') kind = "(高铁)";
  if (!no.empty() && no[0] == 'D') kind = "(动车)";
  cell->textLabel().setText(no + kind + "  " + t.getString("GO_TIME") + " - " + t.getString("TO_TIME") + "  " +
                            lowestFare(t));
  std::string seats;
  for (const auto& s : t["SEAT"].asArray())
    seats += s.getString("NAME") + (s.getString("RESERVE") == "1" ? "有 " : "无 ");
  if (auto* detail = cell->detailTextLabel())
    detail->setText(t.getString("DEP_STATION") + " - " + t.getString("ARR_STATION") + "  " + t.getString("FULL_TIME") +
                    "  " + seats);
  return cell;
}

void TrainNumberListViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  table.deselectRowAtIndexPath(ip, true);
  if (static_cast<size_t>(ip.row) >= paging_.rows().size()) {
    loadMore();
    return;
  }
  const Value& train = paging_.rows()[static_cast<size_t>(ip.row)];
  // A train without a bookable class opens nothing.
  if (!bookable(train) || !info_->outDate) return;
  auto form = std::make_shared<TrainOrderViewController>();
  Value trainInfo = train;
  form->setTrainInfo(trainInfo, *info_->outDate, paging_.insureCost());
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

}  // namespace lumo
