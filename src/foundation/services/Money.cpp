#include "foundation/services/Money.h"

#include <fmt/format.h>

namespace lumo {

std::string yuanTextOfFen(int64_t fen) {
  // The magnitude as unsigned, so that the most negative amount has one too.
  const uint64_t magnitude = fen < 0 ? static_cast<uint64_t>(-(fen + 1)) + 1 : static_cast<uint64_t>(fen);
  return fmt::format("{}{}.{:02}", fen < 0 ? "-" : "", magnitude / 100, magnitude % 100);
}

}  // namespace lumo
