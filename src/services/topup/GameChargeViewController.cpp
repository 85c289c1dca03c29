/*
 * Shows a two-level list with one class: an instance loads either the game types or the games of
 * one type, as isGameList_ says. Each level sends its own request, but both replies pass through
 * requestFinished, which refills rows_ and reloads the table. Tapping a type pushes a second
 * instance carrying that type's card id; tapping a game pushes the order form with the game's
 * record.
 */
#include "services/topup/GameChargeViewController.h"

#include "foundation/records/ModelTradeControl.h"
#include "platform/ui/NavigationController.h"
#include "services/ServicesTexts.h"
#include "services/topup/GameDetailViewController.h"
#include "services/topup/TopUpTexts.h"

namespace lumo {

using namespace lumo::platform;

namespace {
// The game operations answer "00" for success.
constexpr const char* kGameOkCode = "00";
}  // namespace

GameChargeViewController::GameChargeViewController() : LumoViewController("GameChargeViewController") {}

void GameChargeViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  tableView_ = std::make_shared<TableView>(root->bounds());
  tableView_->setOutletName("_tableView");
  root->addSubview(tableView_);
  setView(root);
}

void GameChargeViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle(topup::kGameListTitle);
  initBackTitle(std::string("back"));
  initHelp(std::string("gameCharge"));
  tableView_->setDataSource(this);
  tableView_->setDelegate(this);
  rows_ = Value::array();
  // The flag is read here to choose the request, so it and the card id must be set before the view
  // loads.
  if (isGameList_)
    requestGameList();
  else
    requestGameTypes();
}

void GameChargeViewController::requestGameTypes() {
  // When the switch check says to skip, nothing is sent and the table stays empty.
  if (ModelTradeControl::skipByRequest(services::switchKey("gamerecharge"))) return;
  PyConn::AsyncRequest(requestDelegate(),
                       Value::dict({{"application", "gamerecharge"}, {"obj_loading", topup::kGameLoading}}));
}

void GameChargeViewController::requestGameList() {
  if (ModelTradeControl::skipByRequest(services::switchKey("gamerechargesmallquery"))) return;
  PyConn::AsyncRequest(requestDelegate(), Value::dict({{"application", "gamerechargesmallquery"},
                                                       {"cardid", cardId_},
                                                       {"obj_loading", topup::kGameLoading}}));
}

void GameChargeViewController::requestFinished(const PyRequestRef& request) {
  // The base screen here keeps no loading flag (the request layer's indicator ends with the
  // reply), so there is none to clear.
  auto reply = request ? parseRequest(*request) : std::nullopt;
  if (!reply) return showErrorMsg(topup::kNetworkError);
  // A failed reply returns before rows_ is touched, so rows already listed stay on screen.
  if (reply->getString("respCode") != kGameOkCode) return showErrorMsg(reply->getString("respDesc"));
  const std::string application = reply->getString("application");
  if (application != "gamerecharge" && application != "gamerechargesmallquery") return;
  // Unreadable "data" leaves no rows, as any result code other than "1" does.
  auto data = Value::parseJson(reply->getString("data"));
  rows_ = Value::array();
  // Success is checked twice: "respCode" covers the operation, while "retcode" inside the parsed
  // "data" text covers the list itself.
  if (data && data->isDict() && data->getString("retcode") == "1") {
    const Value& list = (*data)["ret_cardinfos"]["list"];
    if (list.isArray())
      for (const auto& row : list.asArray())
        if (row.isDict()) rows_.push(row);  // a row that is no record has no name to show: skipped
  }
  // The table takes its row count from rows_, so it has to reload after every replacement,
  // including one that left no rows.
  tableView_->reloadData();
}

int GameChargeViewController::tableView_numberOfRowsInSection(TableView&, int) {
  return static_cast<int>(rows_.size());
}

TableViewCellRef GameChargeViewController::tableView_cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = table.dequeueReusableCellWithIdentifier("cell");
  // The Subtitle style supplies the second line that the detail text below is written to.
  if (!cell) cell = std::make_shared<TableViewCell>(TableViewCellStyle::Subtitle, "cell");
  // A reused cell still holds another row's text, so both labels are written on every call.
  const Value& row = rows_[ip.row];
  cell->textLabel().setText(row.getString("cardname"));
  cell->textLabel().setFont(Font::system(14));
  if (auto* detail = cell->detailTextLabel()) {
    // A game shows its "othername" under the name, a game type its "proare".
    detail->setText(row.getString(isGameList_ ? "othername" : "proare"));
    detail->setFont(Font::system(12));
  }
  return cell;
}

void GameChargeViewController::tableView_didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // A row the list does not hold would read past its end.
  if (ip.row < 0 || static_cast<size_t>(ip.row) >= rows_.size()) return;
  auto* nav = navigationController();
  if (!nav) return;  // a screen outside a navigation stack has nowhere to push to
  const Value& row = rows_[ip.row];
  if (isGameList_) {
    auto detail = std::make_shared<GameDetailViewController>();
    // The whole record is passed on because the form takes its title, unit price, account prompt
    // and amounts from it, and the card id for the order.
    detail->setGameDetailDic(row);
    nav->pushViewController(detail, true);
  } else {
    auto games = std::make_shared<GameChargeViewController>();
    // The type's "cardid" becomes the "cardid" parameter of the next instance's game request.
    games->setCardId(row.getString("cardid"));
    games->setIsGameList(true);
    nav->pushViewController(games, true);
  }
}

}  // namespace lumo
