#pragma once
// A reader file with the two test cards and one swipe reader, the simulated swipe reader built
// from it on the virtual jack, and a listener that records what a reader adapter reports.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readers/adapter/VKPOSDelegate.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"

namespace lumo::testing {

// A reader file as the sandbox writes it (fixed keys, for tests).
std::string swipeReaderFileJson();
// The simulated swipe reader of that file, not yet plugged in.
std::unique_ptr<sim::SimSwipeReader> makeSimSwipeReader();

// Records adapter reports as texts: "ksn 4 TEXT", "cardNo 0 TEXT", "cardData 4 TEXT",
// "state 4 2 TEXT".
class RecordingListener : public VKPOSDelegate {
 public:
  void vkPOS_ksn(int posType, const std::string& text) override;
  void vkPOS_cardNo(int posType, const std::string& text) override;
  void vkPOS_cardData_password(int posType, const std::string& text,
                               const std::optional<std::string>& password) override;
  void vkPOS_posState_msg(int posType, int state, const std::string& msg) override;
  std::vector<std::string> take();

  std::vector<std::string> reports;
  std::optional<std::string> lastPassword;
};

}  // namespace lumo::testing
