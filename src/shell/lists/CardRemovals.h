#pragma once
// The removals a card list sent and has not heard back about: the row leaves the screen at once,
// and the answer decides what becomes of it.
#include <cstddef>
#include <vector>

#include "foundation/records/ModelBankCard.h"

namespace lumo {

// Answers come back in the order the removals were sent. Done: the card stays away. Refused: the
// card goes back to its row (the server still has it). Lost or unreadable: nobody knows whether
// the server removed the card before the answer went astray, so the removal is forgotten and the
// list asks the server again. While a removal is unanswered, a list reply does not bring its card
// back.
class CardRemovals {
 public:
  // Takes row `row` out of `rows`, keeping the card until the answer comes.
  void take(std::vector<ModelBankCard>& rows, size_t row);
  // The oldest removal was done.
  void done();
  // The oldest removal was refused: its card goes back where it was, unless `rows` already holds
  // it. Whether `rows` changed.
  bool refused(std::vector<ModelBankCard>& rows);
  // The oldest removal's answer was lost or unreadable. Whether there was one: then the caller
  // asks for the list again.
  bool unanswered();
  // Whether the server's listed `card` is one whose removal is still unanswered.
  bool pending(const ModelBankCard& card) const;

 private:
  struct Removal {
    ModelBankCard card;
    size_t row;
  };
  std::vector<Removal> removals_;  // sent, not yet answered, in sending order
};

}  // namespace lumo
