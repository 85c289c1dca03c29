#pragma once
// A name and value row of a record's details.
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

// A name and value row of a record's details.
class TransDetailCell : public platform::TableViewCell {
 public:
  explicit TransDetailCell(std::string reuseIdentifier = {});
  platform::Label& nameLabel() { return *nameLabel_; }
  platform::Label& valueLabel() { return *valueLabel_; }
  platform::View& bgView() { return *bgView_; }

 private:
  std::shared_ptr<platform::Label> nameLabel_, valueLabel_;
  std::shared_ptr<platform::View> bgView_;
};

}  // namespace lumo
