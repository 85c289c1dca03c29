#pragma once
// "出发时段": the departure windows; "保存" hands [label, window] to the search screen.
#include <memory>
#include <string>
#include <vector>

#include "travel/train/TrainChoiceViewController.h"

namespace lumo {

class TrainOutTimeViewDlegate {
 public:
  virtual ~TrainOutTimeViewDlegate() = default;
  virtual void didSelectedTyainOutTime(const std::vector<std::string>& labelAndWindow) = 0;
};

class TrainOutTimeViewController : public TrainChoiceViewController {
 public:
  TrainOutTimeViewController() : TrainChoiceViewController("出发时段", "保存", 0) {}
  std::weak_ptr<platform::ViewController> delegate;  // a TrainOutTimeViewDlegate

  static const std::vector<std::string>& outTimeArray();
  platform::TableView* tableView() const { return table(); }
  // "保存": the marked row's [label, window] to the delegate, then back to the search screen.
  void save() override;

 protected:
  std::vector<std::string> labels() const override;
};

}  // namespace lumo
