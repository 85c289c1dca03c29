/*
 * Keeps the removals as a queue: take adds at the back, and done, refused and unanswered each drop
 * the front entry, so they must be called once per answer, in sending order.
 */
#include "shell/lists/CardRemovals.h"

#include <algorithm>

namespace lumo {

void CardRemovals::take(std::vector<ModelBankCard>& rows, size_t row) {
  if (row >= rows.size()) return;
  // The card is copied before the erase, which destroys the row's own.
  removals_.push_back({rows[row], row});
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
}

void CardRemovals::done() {
  if (!removals_.empty()) removals_.erase(removals_.begin());
}

bool CardRemovals::refused(std::vector<ModelBankCard>& rows) {
  if (removals_.empty()) return false;
  Removal removal = removals_.front();
  removals_.erase(removals_.begin());
  // Not shown twice when a list reply already holds it.
  for (const auto& card : rows)
    if (card.cardIdx == removal.card.cardIdx) return false;
  // The list may have shrunk meanwhile: a card from row 5 goes in at index 3 when three rows
  // remain.
  const size_t row = std::min(removal.row, rows.size());
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(row), std::move(removal.card));
  return true;
}

bool CardRemovals::unanswered() {
  if (removals_.empty()) return false;
  removals_.erase(removals_.begin());
  return true;
}

bool CardRemovals::pending(const ModelBankCard& card) const {
  return std::any_of(removals_.begin(), removals_.end(),
                     [&](const Removal& r) { return r.card.cardIdx == card.cardIdx; });
}

}  // namespace lumo
