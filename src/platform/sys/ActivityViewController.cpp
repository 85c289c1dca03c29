/*
 * Shows the shared items as one label and, when finish is called, copies them with the chosen
 * activity into a process-wide, mutex-guarded list that finishedShares returns by value. The
 * registered reset empties that list.
 */
#include "platform/sys/ActivityViewController.h"

#include <mutex>

#include "platform/core/Singletons.h"
#include "platform/ui/EventRecorder.h"

namespace lumo::platform {

namespace {

struct ShareSheetState {
  std::mutex mutex;
  std::vector<SharedItems> finished;
};

ShareSheetState& shareSheetState() {
  // Built once on first use and never deleted, so the pointer the reset callback captures stays
  // valid.
  static ShareSheetState* s = [] {
    auto* state = new ShareSheetState;
    Singletons::registerReset("ActivityViewController", [state] {
      std::lock_guard lock(state->mutex);
      state->finished.clear();
    });
    return state;
  }();
  return *s;
}

}  // namespace

void ActivityViewController::loadView() {
  auto root = std::make_shared<View>(Rect(0, 0, 320, 568));
  auto label = std::make_shared<Label>(Rect(10, 10, 300, 300));
  label->setOutletName("shareItems");
  label->setNumberOfLines(0);
  std::string text = "分享到…";
  for (const auto& item : shared_.items) text += "\n" + item;
  label->setText(text);
  root->addSubview(label);
  setView(root);
}

void ActivityViewController::finish(std::optional<std::string> activity) {
  // A second call changes nothing, so a sheet is recorded at most once.
  if (finished_) return;
  finished_ = true;
  shared_.activity = std::move(activity);
  {
    auto& s = shareSheetState();
    std::lock_guard lock(s.mutex);
    s.finished.push_back(shared_);
  }
  EventRecorder::record("share", shared_.activity.value_or("cancelled"));
  // Keeps the controller alive until this method returns, even if the dismissal drops the last
  // other reference.
  auto keep = shared_from_this();
  if (presentingViewController()) dismissViewControllerAnimated(true);
}

std::vector<SharedItems> ActivityViewController::finishedShares() {
  auto& s = shareSheetState();
  std::lock_guard lock(s.mutex);
  return s.finished;
}

}  // namespace lumo::platform
