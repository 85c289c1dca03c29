#include "travel/train/TrainNumberListViewController.h"

#include <algorithm>
#include <cstdlib>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utils.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/Image.h"
#include "platform/ui/NavigationController.h"
#include "shell/JXLabel.h"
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
  return std::any_of(seats.begin(), seats.end(),
                     [](const Value& s) { return s.getString("RESERVE") == "1"; });
}

// "￥%@起" of the lowest price, its text as received without trailing zeros.
std::string lowestFare(const Value& train) {
  std::optional<double> lowest;
  std::string lowestText;
  for (const auto& s : train["SEAT"].asArray()) {
    const std::string price = s.getString("PRICE");
    // Fault mended: a price that is no amount, read as 0, would show as the lowest fare ("￥起").
    if (!fenOfYuanTextRounded(price)) continue;
    const double value = std::strtod(price.c_str(), nullptr);
    if (!lowest || value < *lowest) {
      lowest = value;
      lowestText = price;
    }
  }
  return lowest ? "￥" + Utils::handleMoneyString(lowestText) + "起" : "";
}

int wholeNumber(const std::string& text) {
  try {
    return std::stoi(text);
  } catch (...) {
    return 0;
  }
}

}  // namespace

// ---- the train cell ----------------------------------------------------------------------

TrainNumberCell::TrainNumberCell() : TableViewCell(TableViewCellStyle::Default, kIdentifier) {
  setBackgroundView(std::make_shared<ImageView>(Image::named("list_cell_bg.png")));
  auto label = [this](const char* outlet, Rect frame) {
    auto l = std::make_shared<Label>(frame);
    l->setOutletName(outlet);
    contentView().addSubview(l);
    return l;
  };
  auto picture = [this](const char* outlet, Rect frame, const char* name) {
    auto v = std::make_shared<ImageView>(frame);
    v->setOutletName(outlet);
    if (name) v->setImage(Image::named(name));
    contentView().addSubview(v);
    return v;
  };
  trainNoLabel = label("trainNoLabel", Rect(10, 4, 60, 20));
  trainTypeLabel = label("trainTypeLabel", Rect(10, 24, 60, 20));
  outImageView = picture("outImageView", Rect(75, 8, 12, 12), "train_out.png");
  goTimeLabel = label("goTimeLabel", Rect(90, 4, 45, 20));
  depStationLabel = label("depStationLabel", Rect(135, 4, 80, 20));
  arriveImageView = picture("arriveImageView", Rect(75, 28, 12, 12), "train_arrive.png");
  toTimeLabel = label("toTimeLabel", Rect(90, 24, 45, 20));
  arrStationLabel = label("arrStationLabel", Rect(135, 24, 80, 20));
  fullTimeLabel = label("fullTimeLabel", Rect(10, 46, 100, 20));
  minPrice = label("minPrice", Rect(220, 4, 80, 20));
  const std::pair<std::shared_ptr<Button>*, const char*> circles[] = {{&businessBtn, "businessBtn"},
                                                                      {&firstClassBtn, "firstClassBtn"},
                                                                      {&secondClassBtn, "secondClassBtn"},
                                                                      {&sleeperBtn, "sleeperBtn"}};
  double x = 130;
  for (const auto& [circle, outlet] : circles) {
    *circle = std::make_shared<Button>(Rect(x, 46, 18, 18), ButtonType::Custom);
    (*circle)->setOutletName(outlet);
    (*circle)->setUserInteractionEnabled(false);
    contentView().addSubview(*circle);
    x += 22;
  }
  soldOutImageView = picture("soldOutImageView", Rect(240, 30, 60, 36), "train_sold_out.png");
  soldOutImageView->setAccessibilityLabel("已售完");
  soldOutImageView->setHidden(true);
}

void TrainNumberCell::setButtonImage(Button& button, const std::string& normal,
                                     const std::string& highlighted) {
  button.setBackgroundImage(Image::named(normal), StateNormal);
  button.setBackgroundImage(Image::named(highlighted), StateHighlighted);
}

// A circle is its picture.
void TrainNumberCell::paintCircle(Button& circle, bool bookable) {
  const char* picture = bookable ? kBookable : kNotBookable;
  setButtonImage(circle, picture, picture);
  // The text screen shows no pictures: the class's first character (a dot when not on sale) tells
  // the colour there.
  std::string title = "·";
  if (bookable) {
    if (&circle == businessBtn.get()) title = "商";
    if (&circle == firstClassBtn.get()) title = "一";
    if (&circle == secondClassBtn.get()) title = "二";
    if (&circle == sleeperBtn.get()) title = "卧";
  }
  circle.setTitle(title);
}

void TrainNumberCell::initCellData(const Value& train) {
  const std::string no = train.getString("TRAIN_NO");
  trainNoLabel->setText(no);
  goTimeLabel->setText(train.getString("GO_TIME"));
  toTimeLabel->setText(train.getString("TO_TIME"));
  trainTypeLabel->setText(no);
  depStationLabel->setText(train.getString("DEP_STATION"));
  arrStationLabel->setText(train.getString("ARR_STATION"));
  fullTimeLabel->setText(train.getString("FULL_TIME"));
  minPrice->setText(lowestFare(train));
  if (!no.empty() && no[0] == 'G')
    trainTypeLabel->setText("(高铁)");
  else if (!no.empty() && no[0] == 'D')
    trainTypeLabel->setText("(动车)");
  if (bookable(train))
    revertCellStyle(train);
  else
    cellStyleChangedWithGrey();
}

void TrainNumberCell::revertCellStyle(const Value& train) {
  bool coloured[4] = {false, false, false, false};
  for (const auto& seat : train["SEAT"].asArray()) {
    if (seat.getString("RESERVE") != "1") continue;
    const std::string name = seat.getString("NAME");
    const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
    if (has("特") || has("商"))
      coloured[0] = true;
    else if (has("一"))
      coloured[1] = true;
    else if (has("二"))
      coloured[2] = true;
    else if (has("卧"))
      coloured[3] = true;
  }
  Button* circles[] = {businessBtn.get(), firstClassBtn.get(), secondClassBtn.get(), sleeperBtn.get()};
  for (int i = 0; i < 4; ++i) paintCircle(*circles[i], coloured[i]);
  soldOutImageView->setHidden(true);
}

void TrainNumberCell::cellStyleChangedWithGrey() {
  for (Button* circle : {businessBtn.get(), firstClassBtn.get(), secondClassBtn.get(), sleeperBtn.get()})
    paintCircle(*circle, false);
  soldOutImageView->setHidden(false);
}

// ---- the list ----------------------------------------------------------------------------

void TrainNumberListViewController::setSearch(std::shared_ptr<TrainSearchInfo> info,
                                              const TrainSearchReply& first) {
  info_ = std::move(info);
  handedOver_ = first;
  paging_.start(info_->outDateStr.value_or(""), first);
}

void TrainNumberListViewController::setTrainList(const Value::Array& trains) {
  handedOver_.trains = trains;
  startFromHandOver();
}

void TrainNumberListViewController::setTrainSearchInfo(std::shared_ptr<TrainSearchInfo> info) {
  info_ = std::move(info);
  startFromHandOver();
}

void TrainNumberListViewController::setInsureCost(const std::string& cost) {
  handedOver_.insureCost = cost;
  startFromHandOver();
}

void TrainNumberListViewController::startFromHandOver() {
  if (!info_) return;
  handedOver_.page = info_->currentPage.value_or("1");
  handedOver_.total = info_->totalSize.value_or("");
  handedOver_.pageSize = info_->pageSize.value_or("");
  paging_.start(info_->outDateStr.value_or(""), handedOver_);
}

void TrainNumberListViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  initBackTitle(std::string("back"));
  prevBtn_ = std::make_shared<Button>(Rect(0, 0, 80, 40));
  prevBtn_->setOutletName("prevBtn");
  prevBtn_->setTitle(std::string("前一天"));
  prevBtn_->addTarget(TouchUpInside, screenAction(this, &TrainNumberListViewController::prevBtnPressed),
                      this);
  nextBtn_ = std::make_shared<Button>(Rect(240, 0, 80, 40));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string("后一天"));
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &TrainNumberListViewController::nextBtnPressed),
                      this);
  dateLabel_ = std::make_shared<JXLabel>(Rect(80, 0, 160, 40));
  dateLabel_->setOutletName("dateLabel");
  tableView_ = std::make_shared<RefreshTableView>(Rect(0, 40, 320, view().bounds().height() - 40));
  tableView_->setOutletName("tableView");
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  tableView_->setRefreshDelegate(this);
  tableView_->setBackgroundView(std::make_shared<ImageView>(Image::named("train_bg.png")));
  for (auto v : std::initializer_list<std::shared_ptr<View>>{prevBtn_, nextBtn_, dateLabel_, tableView_})
    view().addSubview(v);
  showDay();
}

void TrainNumberListViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  removeFooter();
  tableView_.reset();
  prevBtn_.reset();
  nextBtn_.reset();
  dateLabel_.reset();
  // The trains, the search record and the insurance cost are kept: the list stays on the stack
  // below the order form, and let go they would leave its reloaded view with no day and no train.
}

void TrainNumberListViewController::showDay() {
  // Unloaded: the view shows the day and the trains when it loads again.
  if (!tableView_) return;
  dateLabel_->setText(paging_.shownDay());
  changePrevBtnBackgroundImage();
  changeNextBtnBackgroundImage();
  tableView_->reloadData();
}

namespace {

// A day button at the end of the days on sale looks inactive and does nothing. Disabled rather
// than its touch-up action taken away: the text screen shows no background picture, and
// "(disabled)" is how it reads inactive there.
void dayButtonLook(Button& button, bool active, const std::string& name) {
  button.setEnabled(active);
  const std::string normal = active ? name + ".png" : name + "_ina.png";
  button.setBackgroundImage(Image::named(normal), StateNormal);
  button.setBackgroundImage(Image::named(active ? name + "_a.png" : normal), StateSelected);
}

}  // namespace

void TrainNumberListViewController::changePrevBtnBackgroundImage() {
  dayButtonLook(*prevBtn_, info_->outDate && TrainTravelDays::canGoBack(*info_->outDate, Clock::wallNow()),
                "prev");
}

void TrainNumberListViewController::changeNextBtnBackgroundImage() {
  dayButtonLook(*nextBtn_, info_->outDate && TrainTravelDays::canGoForward(*info_->outDate, Clock::wallNow()),
                "next");
}

bool TrainNumberListViewController::hasMore() const {
  return static_cast<int>(paging_.rows().size()) < wholeNumber(paging_.totalSize());
}

bool TrainNumberListViewController::allShown() const {
  return static_cast<int>(paging_.rows().size()) == wholeNumber(paging_.totalSize());
}

bool TrainNumberListViewController::search() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetTrainNumberInfo"))) return false;
  PyConn::AsyncRequest(requestDelegate(),
                       trainSearchRequestFields(*info_, OrderFormViewController::loggedInMobile(),
                                                info_->currentPage.value_or(""), Clock::wallNow()));
  return true;
}

bool TrainNumberListViewController::refreshFooter() {
  // One request at a time: a second would overwrite the page a failed one falls back to.
  if (paging_.loading()) return false;
  info_->currentPage = paging_.beginPageLoad();
  if (search()) return true;
  // The switch kept the request back: the page stays where it was.
  paging_.failed();
  info_->currentPage = paging_.currentPage();
  return false;
}

void TrainNumberListViewController::moveDay(int days) {
  // Not while a page loads: that page's trains, answered after the move, would be listed under
  // the new day and ordered for it. Nor when the switch is off: no request would follow, and the
  // old day's trains would stand under the new date, ordered for it on a tap.
  if (paging_.loading() || ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetTrainNumberInfo")))
    return;
  TrainTravelDays::moveDay(*info_, days);
  didChangeSearchDate();
}

void TrainNumberListViewController::didChangeSearchDate() {
  info_->outDateStr = GlobalInfo::getStringWithDate(*info_->outDate, std::string("-"));
  info_->currentPage = paging_.beginDayMove(info_->outDateStr.value_or(""));
  showDay();
  search();
}

// At the ends of the days on sale the buttons are disabled rather than stripped of their action
// (see dayButtonLook): a press reaching here then does nothing, as with no action at all.
void TrainNumberListViewController::prevBtnPressed() {
  if (info_->outDate && TrainTravelDays::canGoBack(*info_->outDate, Clock::wallNow())) moveDay(-1);
}

void TrainNumberListViewController::nextBtnPressed() {
  if (info_->outDate && TrainTravelDays::canGoForward(*info_->outDate, Clock::wallNow())) moveDay(1);
}

void TrainNumberListViewController::requestFinished(const PyRequestRef& request) {
  stopFooterLoading();
  auto reply = parseRequest(*request);
  auto read = TrainSearchReply::read(reply.value_or(Value()), kInsureOfLaterPages, paging_.insureCost());
  if (std::holds_alternative<TrainSearchReply::Ignored>(read)) {
    // Nothing is shown, but the request under way has had its answer: left loading, the list
    // would refuse every later pull and day move.
    if (paging_.loading()) {
      paging_.failed();
      info_->currentPage = paging_.currentPage();
      showDay();
    }
    return;
  }
  if (auto* refused = std::get_if<TrainSearchReply::Refused>(&read)) {
    paging_.failed();
    info_->currentPage = paging_.currentPage();
    showErrorMsg(refused->message);
  } else {
    const auto& page = std::get<TrainSearchReply>(read);
    paging_.finished(page);
    info_->currentPage = page.page;
    info_->totalSize = page.total;
    info_->pageSize = page.pageSize;
    // The footer goes; the last cell puts it back while trains remain.
    removeFooter();
  }
  showDay();
}

void TrainNumberListViewController::requestFailed(const PyRequestRef&) {
  // Nothing came: the footer stops waiting as well.
  stopFooterLoading();
  paging_.failed();
  info_->currentPage = paging_.currentPage();
  showDay();
}

int TrainNumberListViewController::numberOfSectionsInTableView(TableView&) {
  return static_cast<int>(paging_.rows().size());
}

std::shared_ptr<View> TrainNumberListViewController::tableView_viewForHeaderInSection(TableView&,
                                                                                      int section) {
  auto header = std::make_shared<View>(Rect(0, 0, 320, section == 0 ? 8 : 1));
  header->setBackgroundColor(Color::clear());
  return header;
}

TableViewCellRef TrainNumberListViewController::tableView_cellForRowAtIndexPath(TableView& table,
                                                                                IndexPath ip) {
  const auto section = static_cast<size_t>(ip.section);
  if (section + 1 == paging_.rows().size()) {
    if (hasMore())
      addPullToLoadFooter();
    else
      removeFooter();
  }
  auto cell = std::dynamic_pointer_cast<TrainNumberCell>(
      table.dequeueReusableCellWithIdentifier(TrainNumberCell::kIdentifier));
  if (!cell) cell = std::make_shared<TrainNumberCell>();
  // A row the table asks for after the trains became fewer has no train to read.
  if (section < paging_.rows().size()) cell->initCellData(paging_.rows()[section]);
  return cell;
}

void TrainNumberListViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // A row the table shows after the trains became fewer has no train to order.
  if (static_cast<size_t>(ip.section) >= paging_.rows().size()) return;
  const Value& train = paging_.rows()[static_cast<size_t>(ip.section)];
  // A train without a bookable class opens nothing; nor does a record without a day, which the
  // order form would read as its travel date.
  if (!bookable(train) || !info_->outDate) return;
  auto form = std::make_shared<TrainOrderViewController>();
  // Every key of the train, then the list's day (after any day moves) and insurance cost.
  Value trainInfo = train;
  trainInfo["outDate"] = Value(*info_->outDate);
  trainInfo["insureCost"] = paging_.insureCost();
  form->setTrainInfo(trainInfo);
  if (auto* nav = navigationController()) nav->pushViewController(form, true);
}

// ---- the load-more footer ----------------------------------------------------------------

void TrainNumberListViewController::addPullToLoadFooter() {
  loadFooter_.add(view().bounds().width());
}

void TrainNumberListViewController::startFooterLoading() {
  loadFooter_.start();
  // The switch kept the request back: nothing is under way, and a footer left loading would never
  // end (no reply comes) and would refuse every later pull.
  if (!refreshFooter()) stopFooterLoading();
}

void TrainNumberListViewController::stopFooterLoading() {
  loadFooter_.stop(weak_from_this());
}

void TrainNumberListViewController::scrollViewWillBeginDragging(ScrollView&) {
  loadFooter_.beginDragging();
}

void TrainNumberListViewController::scrollViewDidScroll(ScrollView&) {
  loadFooter_.scrolled();
}

void TrainNumberListViewController::scrollViewDidEndDragging(ScrollView&, bool) {
  // A let-go asks for more whenever the rows differ from the total, more of them included; not
  // while a day move's request is under way (one request at a time, see refreshFooter).
  if (loadFooter_.endDragging(paging_.loading() || allShown())) startFooterLoading();
}

void TrainNumberListViewController::refreshTableViewDidTriggerLoadMore(RefreshTableView& table) {
  if (loadFooter_.acceptLoadMore(table, paging_.loading() || allShown())) startFooterLoading();
}

}  // namespace lumo
