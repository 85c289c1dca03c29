/*
 * Holds one points record and the labels that show it. Give the record with setDetail before the
 * view loads, as the labels are filled once, in viewDidLoad.
 */
#pragma once
// One points movement in full: kind, state, account, amount, balance, date and time.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

class MyPointDetailViewController : public LumoViewController {
 public:
  MyPointDetailViewController() = default;
  // Does not refresh labels that are already filled.
  void setDetail(platform::Value record) { detail_ = std::move(record); }
  const platform::Value& detail() const { return detail_; }
  void loadView() override;
  void viewDidLoad() override;

  // These accessors dereference pointers that loadView fills; before that they are null and must
  // not be used.
  platform::Label& tradeName() { return *tradeName_; }
  platform::Label& tradeState() { return *tradeState_; }
  platform::Label& account() { return *account_; }
  platform::Label& pointsUse() { return *pointsUse_; }
  platform::Label& pointsLeft() { return *pointsLeft_; }
  platform::Label& date() { return *date_; }
  platform::Label& time() { return *time_; }

 private:
  platform::Value detail_;
  std::shared_ptr<platform::Label> tradeName_, tradeState_, account_, pointsUse_, pointsLeft_, date_, time_;
};

}  // namespace lumo
