#pragma once
// Stand-in for the system share sheet: presented modally with the items to share (texts here),
// finished by a person choosing a service or cancelling. Every finished sheet is recorded.
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace lumo::platform {

struct SharedItems {
  std::vector<std::string> items;
  std::optional<std::string> activity;  // the service chosen; none when cancelled
};

class ActivityViewController : public ViewController {
 public:
  explicit ActivityViewController(std::vector<std::string> items) { shared_.items = std::move(items); }
  const std::vector<std::string>& items() const { return shared_.items; }
  // The person chose a service (or cancelled with none): recorded, then the sheet goes.
  void finish(std::optional<std::string> activity);
  static std::vector<SharedItems> finishedShares();

 protected:
  void loadView() override;

 private:
  SharedItems shared_;
  bool finished_ = false;
};

}  // namespace lumo::platform
