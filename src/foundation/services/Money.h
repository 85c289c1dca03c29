#pragma once
// Money is integer fen inside the program; texts in yuan are made at the edge, here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo {

// The amount in yuan with two decimals: 1250 gives "12.50", 5 gives "0.05", -5 gives "-0.05".
std::string yuanTextOfFen(int64_t fen);

// The fen of a yuan text read exactly: digits with at most two decimals ("12.5" gives 1250,
// "-5" gives -500), at most 100 million yuan; nullopt for anything else (letters, "1.234",
// "1e3", an empty text).
std::optional<int64_t> fenOfYuanText(std::string_view text);

// The same with any number of decimals, those past the fen rounded half away from zero ("1.005"
// gives 101, "19.999" gives 2000, "1.0049" gives 100); nullopt for anything else.
std::optional<int64_t> fenOfYuanTextRounded(std::string_view text);

// The same for a price that may group its whole yuan by "," in threes ("1,000.50" gives 100050,
// "1000.50" too); a misplaced or doubled "," ("1,00", "1,,000", ",100") gives nullopt.
std::optional<int64_t> fenOfGroupedYuanText(std::string_view text);

// `count` items of a yuan text with any number of decimals, multiplied exactly and only then
// rounded to the fen, half away from zero ("0.005" twice gives 1, where rounding the item first
// would give 2; decimals past the seventeenth are dropped); nullopt for a text that is no decimal
// number, a count outside 0 to 1000 or a result past 100 million yuan.
std::optional<int64_t> fenOfYuanTextTimes(std::string_view text, int64_t count);

// `count` items of the unit price `fen`, nullopt when it is negative or would exceed the largest
// amount a yuan text may hold (100 million yuan).
std::optional<int64_t> fenTimes(int64_t fen, int64_t count);

// A yuan text from a server, shown with two decimals and rounded half away from zero, without
// floating point: "12.5" gives "12.50", "0.005" gives "0.01"; a text that is no decimal number
// gives "0.00".
std::string twoDecimalYuanText(std::string_view text);

}  // namespace lumo
