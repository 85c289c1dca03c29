#pragma once
// The order form of one game: the account twice and the quantity; the amount is the game's unit
// price times the quantity, in fen.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "services/topup/BaseChargeViewController.h"

namespace lumo {

class GameDetailViewController : public BaseChargeViewController {
 public:
  static constexpr const char* kMerchantId = "0003000002";

  GameDetailViewController();

  void setGameDetailDic(platform::Value record) { gameDetailDic_ = std::move(record); }
  const platform::Value& gameDetailDic() const { return gameDetailDic_; }

  void loadView() override;
  void viewDidLoad() override;
  void initElements();
  // True when the form is complete; otherwise shows what is missing.
  bool checkElements();
  void submitAction();
  platform::Value customPickerSourceArray(CustomPickerView&) override;

  platform::TextField* desAccountTextField() const { return account_.get(); }
  platform::TextField* desAccountTextField2() const { return account2_.get(); }
  platform::Label* priceLabel() const { return priceLabel_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }

 private:
  platform::Value gameDetailDic_ = platform::Value::dict();
  std::shared_ptr<platform::TextField> account_, account2_;
  std::shared_ptr<platform::Label> priceLabel_;
  std::shared_ptr<platform::Button> nextBtn_;
};

}  // namespace lumo
