#include "travel/train/TrainTypeViewController.h"

namespace lumo {

const std::vector<std::string>& TrainTypeViewController::trainTypeCode() {
  static const std::vector<std::string> list = {"G|D", "G", "D"};
  return list;
}

std::vector<std::string> TrainTypeViewController::labels() const {
  return {"全部", "G(高铁)", "D(动车)"};
}

void TrainTypeViewController::confirmTrainType() {
  const auto i = static_cast<size_t>(selectedIndex());
  // The delegate is not retained: a search screen already gone hears nothing.
  if (auto* d = dynamic_cast<TrainTypeViewDlegate*>(delegate.lock().get()))
    d->didSelectedTyainType({labels()[i], trainTypeCode()[i]});
  close();
}

}  // namespace lumo
