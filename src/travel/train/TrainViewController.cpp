/*
 * Runs the train search form: it gathers two cities, a day, a train type and a departure window,
 * sends the search and opens the results list. The choices come back from pushed pickers through
 * delegate callbacks, except the day, which comes from a sliding panel on this screen. The cities
 * live in the text of their fields, while the other choices are kept in members beside their
 * texts. searchTrain copies them into trainSearchInfo_, requestFinished adds the paging values of
 * the reply, and the results list receives that same shared object. The callbacks write to the
 * fields and the search record, so they rely on viewDidLoad having built them.
 */
#include "travel/train/TrainViewController.h"

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/records/ModelTradeControl.h"
#include "payment/OrderFormViewController.h"
#include "platform/ui/Bars.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "shell/ImageUtils.h"
#include "shell/Palette.h"
#include "shell/ScreenAction.h"
#include "shell/ShellConstants.h"
#include "shell/lists/SlidingSheet.h"
#include "travel/train/TrainCityHistory.h"
#include "travel/train/TrainDepartureWindow.h"
#include "travel/train/TrainNumberListViewController.h"
#include "travel/train/TrainOrderHistoryViewController.h"
#include "travel/train/TrainSearchReply.h"
#include "travel/train/TrainTexts.h"
#include "travel/train/TrainTravelDays.h"

namespace lumo {

namespace {
// The date panel: shown at y 165, hidden at 415 (88 lower on a 4-inch screen).
constexpr SlidingSheet kDatePanel(165, 415);
}  // namespace

using namespace lumo::platform;

namespace {

// The insurance price in yuan whose cost is looked up in the reply: the first offer with an INSURE
// of 10 supplies the cost, and without one defaultInsureCost() is used.
constexpr int kInsureOfFirstPage = 10;

// Gives the date, four spaces and the weekday; a day without a weekday text keeps just the date
// and the spaces.
std::string dayAndWeekday(WallTime day) {
  return GlobalInfo::getStringWithDate(day, std::string("-")) + "    " +
         GlobalInfo::getWeekdayWithDate(day).value_or("");
}

// Holds the maker of the agreement screen, empty until setAgreementScreen fills it. As a static
// inside the function it is built on first use, so it can be set at any point of the start-up; the
// reference lets the setter replace it.
std::function<ViewControllerRef(const std::string&, const std::string&, const std::string&)>&
agreementMaker() {
  static std::function<ViewControllerRef(const std::string&, const std::string&, const std::string&)> make;
  return make;
}

}  // namespace

TrainViewController::TrainViewController() = default;

// The five fields take no typing: each shows its value in the form text colour of a JXTextField and
// is itself the control that runs its action, so one view per field carries both the text and the
// tap (a text field here would raise a keyboard nobody may use).
std::shared_ptr<JXTextField> TrainViewController::field(double y, const char* outlet,
                                                        void (TrainViewController::*action)()) {
  auto f = std::make_shared<JXTextField>(Rect(100, y, 200, 36));
  f->setOutletName(outlet);
  // The tag is taken before the push, so it is the index its own action is about to get: the first
  // field has tag 0 and runs the first action. Swapping the two lines would make each field run
  // the action of the next one.
  f->setTag(static_cast<int>(fieldActions_.size()));
  fieldActions_.push_back(action);
  f->setDelegate(this);
  view().addSubview(f);
  return f;
}

// A tap on a field arrives here as a wish to edit. It runs the field's action and returns false,
// so editing does not begin. The tag is checked against the list first; a negative tag turns into
// a huge size_t and fails the check too.
bool TrainViewController::textFieldShouldBeginEditing(TextField& field) {
  const auto index = static_cast<size_t>(field.tag());
  if (index < fieldActions_.size()) (this->*fieldActions_[index])();
  return false;
}

void TrainViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setFor7();
  setTitle("火车票");
  initBackTitle(std::string("back"));
  addRightButton();
  // The two panels the fields lie on.
  for (const Rect& frame : {Rect(10, 10, 300, 80), Rect(10, 100, 300, 120)}) {
    auto panel = std::make_shared<ImageView>(frame);
    panel->setImage(Image::named(kPanelPicture)->stretchable(5, 5));
    view().addSubview(panel);
  }
  const std::pair<double, const char*> captions[] = {
      {14, "出发城市"}, {54, "到达城市"}, {104, "出发日期"}, {144, "车次类型"}, {184, "出发时段"}};
  for (const auto& [y, text] : captions) {
    auto label = std::make_shared<Label>(Rect(20, y, 80, 36));
    label->setText(text);
    view().addSubview(label);
  }
  outcityValue_ = field(14, "outcityValue", &TrainViewController::selectOutCity);
  arrcityValue_ = field(54, "arrcityValue", &TrainViewController::selectArrCity);
  outdateValue_ = field(104, "outdateValue", &TrainViewController::selectOutDate);
  typeValue_ = field(144, "typeValue", &TrainViewController::selectTrainType);
  outtimeValue_ = field(184, "outtimeValue", &TrainViewController::selectOutTime);
  // The default cities must be in the fields before addTrainCityToHistory at the end of this
  // method, which reads them from there.
  outcityValue_->setText("北京");
  arrcityValue_->setText("上海虹桥");
  auto exchange = std::make_shared<Button>(Rect(270, 34, 40, 36));
  exchange->setOutletName("exchangeCity");
  exchange->setTitle(std::string("换"));
  exchange->addTarget(TouchUpInside, screenAction(this, &TrainViewController::exchangeCity), this);
  view().addSubview(exchange);

  nextBtn_ = std::make_shared<Button>(Rect(20, 240, 280, 44));
  nextBtn_->setOutletName("nextBtn");
  nextBtn_->setTitle(std::string("查询"));
  nextBtn_->setBackgroundImage(Image::withColor(Color::rgb(0, 147 / 255.0, 1.0)), StateNormal);
  nextBtn_->setCornerRadius(2);
  nextBtn_->addTarget(TouchUpInside, screenAction(this, &TrainViewController::searchTrain), this);
  view().addSubview(nextBtn_);
  const std::pair<const char*, void (TrainViewController::*)()> links[] = {
      {"历史查询", &TrainViewController::goCityHistory},
      {"我的订单", &TrainViewController::showOrderList},
      {"须知", &TrainViewController::readAgreement}};
  // Three links of width 95 in steps of 105 start at 10, 115 and 220, so the last one ends at 315
  // on the 320 wide form. A fourth would fall outside.
  double x = 10;
  for (const auto& [text, action] : links) {
    auto link = std::make_shared<Button>(Rect(x, 300, 95, 30));
    link->setTitle(std::string(text));
    link->addTarget(TouchUpInside, screenAction(this, action), this);
    view().addSubview(link);
    x += 105;
  }

  // Today has to be set before the next two calls: showDate prints outDate_ and buildDatePanel
  // takes it as the earliest day of the picker. The panel is added after the form's other views so
  // that it slides in above them.
  outDate_ = GlobalInfo::theDateRelativeTodayWithInterval(0);
  showDate();
  buildDatePanel();

  typeValue_->setText("全部");
  // The same label and code as the first row of TrainTypeViewController, so the form starts as if
  // that row had been saved.
  trainType_ = "G|D";
  // Created here because didSelectedTyainOutTime writes into it before a search has been made.
  trainSearchInfo_ = std::make_shared<TrainSearchInfo>();
  outtimeValue_->setText("00:00 - 24:00 (整天)");
  outTime_.reset();
  addTrainCityToHistory();
}

// The choices go together with the views that show them: the next viewDidLoad starts again with
// the default cities, today, all train types and the whole day.
void TrainViewController::viewDidUnload() {
  LumoViewController::viewDidUnload();
  dateView_.reset();
  datePicker_.reset();
  outcityValue_.reset();
  arrcityValue_.reset();
  outdateValue_.reset();
  typeValue_.reset();
  outtimeValue_.reset();
  nextBtn_.reset();
  trainSearchInfo_.reset();
  outDate_ = {};
  trainType_.clear();
  outTime_.reset();
  selectIndex_.clear();
}

// The date panel: kept below the screen, transparent, until it slides in; a black bar with "确定"
// over a picker of today to 18 days ahead (both fixed when the screen loads).
void TrainViewController::buildDatePanel() {
  dateView_ = std::make_shared<View>(Rect(0, datePanelY(false), 320, 480));
  dateView_->setOutletName("dateView");
  dateView_->setAlpha(0);
  auto bar = SlidingSheet::toolbar(
      {std::make_shared<BarButtonItem>(BarButtonSystemItem::FlexibleSpace),
       std::make_shared<BarButtonItem>(std::string("确定"), BarButtonItemStyle::Bordered,
                                       screenAction(this, &TrainViewController::confirmDate))});
  dateView_->addSubview(bar);
  datePicker_ = std::make_shared<DatePicker>(Rect(0, 40, 320, 216));
  datePicker_->setOutletName("datePicker");
  datePicker_->setTag(1);
  datePicker_->setDatePickerMode(DatePickerMode::Date);
  datePicker_->setMinimumDate(outDate_);
  // Uses the same kDaysAhead as the day moves in TrainTravelDays, so the picker and the results
  // list end on the same day. With 18 days, a screen loaded on the 1st offers days up to the 19th.
  datePicker_->setMaximumDate(Clock::wallNow() + TrainTravelDays::kDaysAhead * std::chrono::hours(24));
  if (auto background = datePickerBackground()) datePicker_->setBackgroundColor(*background);
  dateView_->addSubview(datePicker_);
  view().addSubview(dateView_);
}

double TrainViewController::datePanelY(bool shown) {
  return kDatePanel.y(shown);
}

void TrainViewController::showSelectView(bool show) {
  kDatePanel.slide(*dateView_, show);
}

void TrainViewController::addRightButton() {
  initHelp(std::string("train"));
}

// Offers the order list in place of the help that TrainViewController sets up here. The template
// argument is named because the member pointer belongs to TrainViewController while `this` has
// another type.
void TrainSearchViewController::addRightButton() {
  navigationItem().setRightBarButtonItem(UtilsUI::rightAddButtonItemWithTitle(
      "我的订单", screenAction<TrainViewController>(this, &TrainViewController::showOrderList)));
}

// Reads the city from its field, as the search, the history and the results title do; setting the
// field's text is therefore enough to change what is searched. The views must be loaded.
std::string TrainViewController::outCity() const {
  return outcityValue_->text();
}
std::string TrainViewController::arrCity() const {
  return arrcityValue_->text();
}

void TrainViewController::showDate() {
  outdateValue_->setText(dayAndWeekday(outDate_));
}

void TrainViewController::addTrainCityToHistory() {
  TrainCityHistory::addTrainCityToHistory(outCity(), arrCity());
}

void TrainViewController::selectOutCity() {
  openStationPicker("0");
}

void TrainViewController::selectArrCity() {
  openStationPicker("1");
}

// Both city fields open the same picker and get their answer through the same
// searchCityResultReturn, so `index` is remembered to tell them apart: "0" for the departure
// field, "1" for the arrival field.
void TrainViewController::openStationPicker(const char* index) {
  selectIndex_ = index;
  auto picker = std::make_shared<TrainStationListViewController>();
  picker->setSearchCityDelegate(weak_from_this());
  // 640 by 1136 pixels is the 4-inch screen, which has a taller background picture.
  const bool tall = Screen::currentModeSize() == Size{640, 1136};
  picker->view().setBackgroundPattern(Image::named(tall ? "iphone5_bj" : "iphone4_bj.png"));
  if (auto* nav = navigationController()) nav->pushViewController(picker, true);
}

void TrainViewController::exchangeCity() {
  // Copied before the departure field is overwritten; without the copy both fields would end up
  // with the arrival city.
  const std::string out = outCity();
  outcityValue_->setText(arrCity());
  arrcityValue_->setText(out);
  addTrainCityToHistory();
}

void TrainViewController::selectOutDate() {
  // Puts the picker back on the chosen day at each opening, so a day that was turned to but not
  // confirmed does not remain.
  datePicker_->setDate(outDate_, true);
  datePicker_->setHidden(false);
  showSelectView(true);
}

void TrainViewController::confirmDate() {
  // The picker's day counts from this point on; until "确定" is tapped, a search still uses the
  // earlier outDate_.
  outDate_ = datePicker_->date();
  showDate();
  showSelectView(false);
}

void TrainViewController::selectTrainType() {
  auto picker = std::make_shared<TrainTypeViewController>();
  // Held weakly, so an open picker does not keep this screen alive; its answer comes back through
  // didSelectedTyainType.
  picker->delegate = weak_from_this();
  if (auto* nav = navigationController()) nav->pushViewController(picker, true);
}

void TrainViewController::selectOutTime() {
  auto picker = std::make_shared<TrainOutTimeViewController>();
  picker->delegate = weak_from_this();
  if (auto* nav = navigationController()) nav->pushViewController(picker, true);
}

void TrainViewController::goCityHistory() {
  auto history = std::make_shared<TrainCityHistoryViewController>();
  history->setHistoryDelegate(weak_from_this());
  if (auto* nav = navigationController()) nav->pushViewController(history, true);
}

void TrainViewController::showOrderList() {
  if (auto* nav = navigationController())
    nav->pushViewController(std::make_shared<TrainOrderHistoryViewController>(), true);
}

// The maker is shared by the whole process: setting it again replaces it for each instance of this
// screen, and an empty function turns the link off.
void TrainViewController::setAgreementScreen(
    std::function<ViewControllerRef(const std::string& file, const std::string& title,
                                    const std::string& rightTitle)>
        make) {
  agreementMaker() = std::move(make);
}

void TrainViewController::readAgreement() {
  // The agreement screen lives in the account layer, which the travel screens do not link: without
  // the maker the wiring root installs there is nothing to open.
  if (!agreementMaker()) return;
  // A maker may return null; then nothing is pushed.
  if (auto screen = agreementMaker()("train_agreement", "须知", "确定"))
    if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}

// An index other than "0" means the arrival field. The text is set before the history call, since
// that call reads the pair from the fields.
void TrainViewController::searchCityResultReturn(const std::string& stationName) {
  (selectIndex_ == "0" ? outcityValue_ : arrcityValue_)->setText(stationName);
  addTrainCityToHistory();
}

// Expects two entries, the label to show and the code to send, for example "G(高铁)" and "G". The
// entries are read without a size check, so a caller must supply both.
void TrainViewController::didSelectedTyainType(const std::vector<std::string>& labelAndCode) {
  typeValue_->setText(labelAndCode[0]);
  trainType_ = labelAndCode[1];
}

void TrainViewController::didSelectedTyainOutTime(const std::vector<std::string>& labelAndWindow) {
  outtimeValue_->setText(labelAndWindow[0]);
  // The window is kept twice: outTime_ takes the result of clippedForToday at this moment, while
  // outTimeOriginal keeps it as picked. searchTrain passes both on to prepareSearch, the second
  // one inside the search record.
  outTime_ = TrainDepartureWindow::clippedForToday(labelAndWindow[1], Clock::wallNow());
  trainSearchInfo_->outTimeOriginal = labelAndWindow[1];
}

// Takes both cities from one history entry. Unlike a picked station or an exchange, this adds
// nothing to the history.
void TrainViewController::didSelectedCity(const Value& entry) {
  outcityValue_->setText(entry.getString(kTrainHistoryOutCityKey));
  arrcityValue_->setText(entry.getString(kTrainHistoryArrCityKey));
}

void TrainViewController::searchTrain() {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("GetTrainNumberInfo"))) return;
  // Read once, so that the departure window and the request fields are worked out for the same
  // moment, even when midnight passes during the call.
  const WallTime now = Clock::wallNow();
  TrainSearchInfo& info = *trainSearchInfo_;
  TrainDepartureWindow::prepareSearch(outTime_, info, now);
  info.outCity = outCity();
  info.arrCity = arrCity();
  // The day and its text are set together from outDate_, as moveDay does later for the results
  // list; a record with the two apart would show one day and search another.
  info.outDate = outDate_;
  info.outDateStr = GlobalInfo::getStringWithDate(outDate_, std::string("-"));
  info.trainType = trainType_;
  PyConn::AsyncRequest(requestDelegate(),
                       trainSearchRequestFields(info, OrderFormViewController::loggedInMobile(), "", now));
}

void TrainViewController::requestFinished(const PyRequestRef& request) {
  auto reply = parseRequest(*request);
  // An unreadable reply is passed on as a null Value, which lets read turn it into one of its
  // three outcomes. A reply of another operation ends silently, a refusal shows its message, and a
  // page goes on to the list.
  auto read = TrainSearchReply::read(reply.value_or(Value()), kInsureOfFirstPage, defaultInsureCost());
  if (std::holds_alternative<TrainSearchReply::Ignored>(read)) return;
  if (auto* refused = std::get_if<TrainSearchReply::Refused>(&read)) {
    showErrorMsg(refused->message);
    return;
  }
  const auto& page = std::get<TrainSearchReply>(read);
  // An empty page is a readable reply but opens no list. The check stands before the paging values
  // are stored, so such a reply leaves those in trainSearchInfo_ untouched.
  if (page.trains.empty()) {
    showErrorMsg(kTrainEmptyResult);
    return;
  }
  trainSearchInfo_->currentPage = page.page;
  trainSearchInfo_->totalSize = page.total;
  trainSearchInfo_->pageSize = page.pageSize;
  // Called after the paging values are stored, because the list is given the same record and finds
  // its current page, total and page size there.
  handleGetTrainNumberInfo(page.trains, page.insureCost);
}

// Fills the list completely before pushing it, so it opens with its trains, search record and
// insurance cost in place. The title joins the two fields, for example "北京 - 上海虹桥".
void TrainViewController::handleGetTrainNumberInfo(const Value::Array& trains, const std::string& cost) {
  auto list = std::make_shared<TrainNumberListViewController>();
  list->setTitle(outCity() + " - " + arrCity());
  list->setTrainList(trains);
  list->setTrainSearchInfo(trainSearchInfo_);
  list->setInsureCost(cost);
  if (auto* nav = navigationController()) nav->pushViewController(list, true);
}

}  // namespace lumo
