#pragma once
// An amount field in yuan read back in fen.
#include <cstdint>

#include "shell/lists/NumberTextField.h"

namespace lumo {

// An amount in yuan, shown as "￥" and two decimals after editing.
class MoneyTextField : public NumberTextField {
 public:
  MoneyTextField();
  explicit MoneyTextField(platform::Rect frame);
  // The amount in fen: the text without "￥" read as yuan, times 100, cut to whole fen after
  // rounding to six decimals (0.29 gives 29, 12.345 gives 1234).
  int64_t money() const;
};

}  // namespace lumo
