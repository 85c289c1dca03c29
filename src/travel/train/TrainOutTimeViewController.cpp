/*
 * Pairs each departure window's label with its plain window text by position, so the one marked
 * index picks both halves of what save() hands to the delegate.
 */
#include "travel/train/TrainOutTimeViewController.h"

namespace lumo {

// Keep the order and length of labels(): index 2 must give both "06:00 - 12:00 (上午)" and
// "06:00-12:00".
const std::vector<std::string>& TrainOutTimeViewController::outTimeArray() {
  static const std::vector<std::string> list = {"00:00-24:00", "00:00-06:00", "06:00-12:00", "12:00-18:00",
                                                "18:00-24:00"};
  return list;
}

std::vector<std::string> TrainOutTimeViewController::labels() const {
  return {"00:00 - 24:00 (整天)", "00:00 - 06:00 (早晨)", "06:00 - 12:00 (上午)", "12:00 - 18:00 (下午)",
          "18:00 - 24:00 (晚上)"};
}

void TrainOutTimeViewController::save() {
  const auto i = static_cast<size_t>(selectedIndex());
  // The delegate is not retained: a search screen already gone hears nothing.
  if (auto* d = dynamic_cast<TrainOutTimeViewDlegate*>(delegate.lock().get()))
    d->didSelectedTyainOutTime({labels()[i], outTimeArray()[i]});
  close();
}

}  // namespace lumo
