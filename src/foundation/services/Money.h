#pragma once
// Money is integer fen inside the program; texts in yuan are made at the edge, here.
#include <cstdint>
#include <string>

namespace lumo {

// The amount in yuan with two decimals: 1250 gives "12.50", 5 gives "0.05", -5 gives "-0.05".
std::string yuanTextOfFen(int64_t fen);

}  // namespace lumo
