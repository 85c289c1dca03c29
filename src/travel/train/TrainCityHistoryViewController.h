#pragma once
// "历史查询": the station pairs searched before; "确定" hands the marked one to the search screen.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Value.h"
#include "travel/train/TrainChoiceViewController.h"

namespace lumo {

class TrainCityHistoryDelegate {
 public:
  virtual ~TrainCityHistoryDelegate() = default;
  virtual void didSelectedCity(const platform::Value& entry) = 0;
};

class TrainCityHistoryViewController : public TrainChoiceViewController {
 public:
  TrainCityHistoryViewController();
  // The search screen (a TrainCityHistoryDelegate), not retained.
  std::weak_ptr<platform::ViewController> historyDelegate() const { return historyDelegate_; }
  void setHistoryDelegate(std::weak_ptr<platform::ViewController> delegate) {
    historyDelegate_ = std::move(delegate);
  }
  // The table built when the view loads (none before or after unloading).
  platform::TableView* myTableView() const { return table(); }
  // The stored pairs as read when the view loaded.
  const platform::Value::Array& list() const { return list_; }
  // "确定": the marked entry to the delegate and back, or "请选择数据!" when none is marked.
  void confirm();

 protected:
  std::vector<std::string> labels() const override;
  void save() override { confirm(); }
  // The stored pairs are read once, when the view loads; unloading drops them and the delegate.
  void viewDidLoad() override;
  void viewDidUnload() override;
  const char* tableOutletName() const override { return "myTableView"; }
  double rowHeight() const override { return 38; }
  double fontSize() const override { return 14; }
  bool sectionPerEntry() const override { return true; }
  bool reusesCells() const override { return true; }
  // At (15, 10), as wide as the cell less 50, as high as its text.
  platform::Rect labelFrame(const platform::Label& label, double tableWidth) const override {
    return platform::Rect(15, 10, tableWidth - 50,
                          label.sizeThatFits(platform::Size{tableWidth - 50, 0}).height);
  }

 private:
  platform::Value::Array list_;
  std::weak_ptr<platform::ViewController> historyDelegate_;
};

}  // namespace lumo
