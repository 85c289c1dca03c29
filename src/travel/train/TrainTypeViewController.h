#pragma once
// "车次类型": all trains, G or D; "保存" hands [label, code] to the search screen.
#include <memory>
#include <string>
#include <vector>

#include "travel/train/TrainChoiceViewController.h"

namespace lumo {

class TrainTypeViewDlegate {
 public:
  virtual ~TrainTypeViewDlegate() = default;
  virtual void didSelectedTyainType(const std::vector<std::string>& labelAndCode) = 0;
};

class TrainTypeViewController : public TrainChoiceViewController {
 public:
  TrainTypeViewController() : TrainChoiceViewController("车次类型", "保存", 0) {}
  std::weak_ptr<platform::ViewController> delegate;  // a TrainTypeViewDlegate

  static const std::vector<std::string>& trainTypeCode();
  platform::TableView* trainTypeTableView() const { return table(); }
  // "保存": the marked row's [label, code] to the delegate, then back to the search screen.
  void confirmTrainType();

 protected:
  std::vector<std::string> labels() const override;
  void save() override { confirmTrainType(); }
  const char* tableOutletName() const override { return "trainTypeTableView"; }
};

}  // namespace lumo
