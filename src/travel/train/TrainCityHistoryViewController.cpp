/*
 * Lists the stored city pairs in the single-choice table and passes the marked one to a delegate.
 * The pairs are copied from storage on load, and rows and confirmation both index that copy.
 */
#include "travel/train/TrainCityHistoryViewController.h"

#include "travel/train/TrainCityHistory.h"

namespace lumo {

TrainCityHistoryViewController::TrainCityHistoryViewController()
    : TrainChoiceViewController("历史查询", "确定", -1) {}

void TrainCityHistoryViewController::viewDidLoad() {
  // Read before the base class loads, since that ends by filling the table from labels().
  list_ = TrainCityHistory::entries();
  TrainChoiceViewController::viewDidLoad();
}

void TrainCityHistoryViewController::viewDidUnload() {
  TrainChoiceViewController::viewDidUnload();
  // The delegate has to be set again before a reloaded view can report a choice.
  historyDelegate_.reset();
  list_.clear();
}

std::vector<std::string> TrainCityHistoryViewController::labels() const {
  std::vector<std::string> out;
  for (const auto& e : list_)
    out.push_back(e.getString(kTrainHistoryOutCityKey) + " -------- " + e.getString(kTrainHistoryArrCityKey));
  return out;
}

void TrainCityHistoryViewController::confirm() {
  auto chosen = TrainCityHistory::confirm(list_, selectedIndex());
  if (auto* message = std::get_if<std::string>(&chosen)) {
    showErrorMsg(*message);
    return;
  }
  // The delegate is not retained: a search screen already gone hears nothing.
  if (auto* d = dynamic_cast<TrainCityHistoryDelegate*>(historyDelegate_.lock().get()))
    d->didSelectedCity(std::get<platform::Value>(chosen));
  // Reached even when no delegate took the entry.
  close();
}

}  // namespace lumo
