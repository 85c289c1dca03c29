#pragma once
// One train order of "近一个月订单": train, stations, times, date, state and amount; the state
// colours its text and picks the row's background picture.
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

class TrainOrderHistoryCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "OrderHistoryCell";
  TrainOrderHistoryCell();

  void initCellData(const platform::Value& order);

  // The text colour of a state (red, green, blue out of 255); nullopt for a state of no group.
  static std::optional<platform::Color> stateColor(const std::string& state);
  // The background picture of a state; empty for a state of no group.
  static std::string statePicture(const std::string& state);

  platform::Label* trainNo() const { return trainNo_.get(); }
  platform::Label* outCity() const { return outCity_.get(); }
  platform::Label* arrayCity() const { return arrayCity_.get(); }
  platform::Label* goTime() const { return goTime_.get(); }
  platform::Label* toTime() const { return toTime_.get(); }
  platform::Label* goDate() const { return goDate_.get(); }
  platform::Label* state() const { return state_.get(); }
  platform::Label* amount() const { return amount_.get(); }
  platform::ImageView* stateBackground() const { return background_.get(); }

 private:
  std::shared_ptr<platform::Label> trainNo_, outCity_, arrayCity_, goTime_, toTime_, goDate_, state_, amount_;
  std::shared_ptr<platform::ImageView> background_;
  platform::Color defaultStateColor_;
};

}  // namespace lumo
