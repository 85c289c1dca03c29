#pragma once
// A row of the points history, and the texts a points record shows here and on its detail
// screen: the kind by the first "tradetag" character, the amount with a minus sign unless the
// rest of the tag is exactly "1" (then in dark grey, without it).
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableViewCell.h"

namespace lumo {

class MyPointsCell : public platform::TableViewCell {
 public:
  static constexpr const char* kIdentifier = "cellId_";
  MyPointsCell();
  void fill(const platform::Value& record);

  // "消费积分" or "非消费积分" (also for an empty tag).
  static std::string kindText(const platform::Value& record);
  // True when the amount is shown without a minus sign, in dark grey.
  static bool earned(const platform::Value& record);
  static std::string amountText(const platform::Value& record);
  // A record value as text ("" for none; numbers in decimal).
  static std::string text(const platform::Value& value);

  platform::Label& tradeName() { return *tradeName_; }
  platform::Label& pointsLeft() { return *pointsLeft_; }
  platform::Label& date() { return *date_; }
  platform::Label& name() { return *name_; }
  platform::Label& pointsUse() { return *pointsUse_; }

 private:
  std::shared_ptr<platform::Label> tradeName_, pointsLeft_, date_, name_, pointsUse_;
};

}  // namespace lumo
