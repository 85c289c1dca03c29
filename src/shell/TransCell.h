#pragma once
// A transaction record row: description, date and result.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

// A transaction record row: description, date and result.
class TransCell : public platform::TableViewCell {
 public:
  explicit TransCell(std::string reuseIdentifier = {});
  platform::Label& descLabel() { return *descLabel_; }
  platform::Label& dateLabel() { return *dateLabel_; }
  platform::Label& resultLabel() { return *resultLabel_; }
  platform::View& bgview() { return *bgview_; }

 private:
  std::shared_ptr<platform::Label> descLabel_, dateLabel_, resultLabel_;
  std::shared_ptr<platform::View> bgview_;
};

}  // namespace lumo
