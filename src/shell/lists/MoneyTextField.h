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
  // The amount in fen: the text without "￥" read exactly as yuan ("0.29" gives 29); a text with
  // more than two decimals or that is no number gives 0, which the forms refuse as no amount.
  int64_t money() const;
};

}  // namespace lumo
