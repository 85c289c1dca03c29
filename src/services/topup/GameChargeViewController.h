#pragma once
// "游戏列表": the game types, then the games of one type, from the operator server
// ("gamerecharge", "gamerechargesmallquery"; success "00", the records as JSON text in "data").
// A game opens its order form.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "shell/LumoViewController.h"

namespace lumo {

class GameChargeViewController : public LumoViewController,
                                 public platform::TableViewDataSource,
                                 public platform::TableViewDelegate {
 public:
  GameChargeViewController();

  void setIsGameList(bool gameList) { isGameList_ = gameList; }
  bool isGameList() const { return isGameList_; }
  void setCardId(std::string cardId) { cardId_ = std::move(cardId); }
  const std::string& cardId() const { return cardId_; }

  void loadView() override;
  void viewDidLoad() override;
  void requestGameTypes();
  void requestGameList();
  void requestFinished(const PyRequestRef& request) override;

  int tableView_numberOfRowsInSection(platform::TableView&, int) override;
  platform::TableViewCellRef tableView_cellForRowAtIndexPath(platform::TableView& table,
                                                             platform::IndexPath ip) override;
  void tableView_didSelectRowAtIndexPath(platform::TableView& table, platform::IndexPath ip) override;

  const platform::Value& rows() const { return rows_; }
  platform::TableView* tableView() const { return tableView_.get(); }

 private:
  bool isGameList_ = false;
  std::string cardId_;
  platform::Value rows_ = platform::Value::array();
  std::shared_ptr<platform::TableView> tableView_;
};

}  // namespace lumo
