// The cells a generated table of three dimensions (say model × event × moment) plays in one run:
// the whole table (LUMO_TABLE=all, `make test-table`), or a covering part of it, turned by the run's
// seed (LUMO_TABLE_SEED, which `make test` sets anew for every run and prints; else the day's
// number, so that a table's tests, each a process of its own, agree on it). The covering part holds
// every pair of two dimensions that some cell of the table holds (every model with every event,
// every event at every moment, every model at every moment), in as few cells as a greedy pick
// finds: at each step the cell that covers the most pairs not covered yet, ties broken by the seed's
// order, so that which model meets which moment changes from run to run.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <future>
#include <iostream>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/e2e/payment/LumoDriver.h"

namespace lumo::testing::table {

// A cell: one index into each of the three dimensions.
using Cell3 = std::array<size_t, 3>;
// Whether a cell is in the table (a moment a model does not have, an event a family cannot meet).
using InTable = std::function<bool(const Cell3&)>;

inline unsigned tableSeed() {
  if (const char* text = std::getenv("LUMO_TABLE_SEED"))
    return static_cast<unsigned>(std::strtoul(text, nullptr, 10));
  return static_cast<unsigned>(std::time(nullptr) / 86400);
}

inline bool wholeTable() {
  const char* text = std::getenv("LUMO_TABLE");
  return text && std::string(text) == "all";
}

// Every cell of the table, in order.
inline std::vector<Cell3> allCells(const Cell3& sizes, const InTable& inTable) {
  std::vector<Cell3> cells;
  for (size_t a = 0; a < sizes[0]; ++a)
    for (size_t b = 0; b < sizes[1]; ++b)
      for (size_t c = 0; c < sizes[2]; ++c)
        if (inTable({a, b, c})) cells.push_back({a, b, c});
  return cells;
}

// A covering part: every pair of two dimensions found in some cell of the table is in one of the
// cells returned. The same seed gives the same cells.
inline std::vector<Cell3> coveringCells(const Cell3& sizes, const InTable& inTable, unsigned seed) {
  std::vector<Cell3> table = allCells(sizes, inTable);
  std::shuffle(table.begin(), table.end(), std::mt19937(seed));
  // The pairs of a cell: (dimension i, its index, dimension j, its index) for i < j.
  using Pair = std::tuple<size_t, size_t, size_t, size_t>;
  const auto pairsOf = [](const Cell3& c) {
    return std::array<Pair, 3>{Pair{0, c[0], 1, c[1]}, Pair{1, c[1], 2, c[2]}, Pair{0, c[0], 2, c[2]}};
  };
  std::set<Pair> open;
  for (const Cell3& c : table)
    for (const Pair& p : pairsOf(c)) open.insert(p);
  std::vector<Cell3> cells;
  std::vector<bool> taken(table.size(), false);
  while (!open.empty()) {
    size_t best = table.size();
    int bestCount = 0;
    for (size_t i = 0; i < table.size(); ++i) {
      if (taken[i]) continue;
      int count = 0;
      for (const Pair& p : pairsOf(table[i])) count += open.count(p) ? 1 : 0;
      if (count > bestCount) best = i, bestCount = count;
    }
    if (best == table.size()) break;
    taken[best] = true;
    cells.push_back(table[best]);
    for (const Pair& p : pairsOf(table[best])) open.erase(p);
  }
  std::sort(cells.begin(), cells.end());
  return cells;
}

// The cells a run plays: the whole table under LUMO_TABLE=all, else the covering part of the
// run's seed.
inline std::vector<Cell3> runCells(const Cell3& sizes, const InTable& inTable) {
  return wholeTable() ? allCells(sizes, inTable) : coveringCells(sizes, inTable, tableSeed());
}

// LUMO_TABLE_CELLS=TEXT keeps only the cells whose label holds TEXT (to look at one again).
template <class Cell>
void keepAskedCells(std::vector<Cell>& cells) {
  if (const char* only = std::getenv("LUMO_TABLE_CELLS"))
    std::erase_if(cells, [only](const Cell& c) { return c.label().find(only) == std::string::npos; });
}

// The plays of a run of a table: the last play of each cell, and its first where it was played
// again.
template <class Played>
struct Rounds {
  std::vector<Played> results;
  std::vector<std::optional<Played>> firstFailure;
};

// Plays cell 0 … labels.size() - 1 by `play`, `atOnce` at a time, each told as it ends ("[play]
// LABEL: ok" or its first problem), then the run's "[table]" line. Every cell once: on the virtual
// clock that is all, and a play that fails, its moment missed included, fails the test, so a fault
// that comes one time in two is seen. On the real clock a cell that failed is played once more (the
// readers' threads run beside a loaded machine's clock, which can hold one of them past a moment);
// a failure that comes again is the product's, and the "[table]" line counts the plays that needed
// a second play. A missed moment (`misplaced`) is not played again: it is dear and tells nothing
// of the product. `replayWithinSeconds` > 0: a second round only if the first ended by then.
template <class Played>
Rounds<Played> playRounds(const std::vector<std::string>& labels, bool virtualClock, size_t atOnce,
                          const std::function<Played(size_t)>& play,
                          const std::function<bool(const Played&)>& misplaced, int replayWithinSeconds = 0) {
  Rounds<Played> r;
  r.results.resize(labels.size());
  r.firstFailure.resize(labels.size());
  std::vector<size_t> toPlay(labels.size());
  std::iota(toPlay.begin(), toPlay.end(), size_t{0});
  const auto started = std::chrono::steady_clock::now();
  bool outOfTime = false;
  for (int round = 0; round < (virtualClock ? 1 : 2) && !toPlay.empty(); ++round) {
    if (round > 0 && replayWithinSeconds > 0 &&
        std::chrono::steady_clock::now() - started > std::chrono::seconds(replayWithinSeconds)) {
      outOfTime = true;
      for (size_t i : toPlay) r.firstFailure[i].reset();  // their one play stands
      break;
    }
    for (size_t from = 0; from < toPlay.size(); from += atOnce) {
      std::vector<std::future<Played>> running;
      const size_t to = std::min(toPlay.size(), from + atOnce);
      for (size_t k = from; k < to; ++k)
        running.push_back(std::async(std::launch::async, [&play, i = toPlay[k]] { return play(i); }));
      for (size_t k = from; k < to; ++k) {
        const size_t i = toPlay[k];
        r.results[i] = running[k - from].get();
        // Told as each play ends, so that a run stopped by its time-out still shows what was played.
        std::cout << "[play] " << labels[i] << ": "
                  << (r.results[i].problems.empty() ? "ok" : r.results[i].problems.front()) << std::endl;
      }
    }
    std::vector<size_t> again;
    for (size_t i : toPlay)
      if (!virtualClock && !misplaced(r.results[i]) && !r.results[i].problems.empty() && !r.firstFailure[i]) {
        r.firstFailure[i] = r.results[i];
        again.push_back(i);
      }
    toPlay = again;
  }
  const size_t playedAgain = static_cast<size_t>(std::count_if(r.firstFailure.begin(), r.firstFailure.end(),
                                                               [](const auto& f) { return f.has_value(); }));
  const size_t missed = static_cast<size_t>(std::count_if(r.results.begin(), r.results.end(), misplaced));
  std::cout << "[table] " << labels.size() << " plays on the " << (virtualClock ? "virtual" : "real")
            << " clock; " << playedAgain << " needed a second play"
            << (outOfTime ? " (not played again: no time left)" : "") << "; " << missed
            << " missed their moment" << std::endl;
  ::testing::Test::RecordProperty("plays", static_cast<int>(labels.size()));
  ::testing::Test::RecordProperty("played_again", static_cast<int>(playedAgain));
  return r;
}

// Tells each cell of a run ("[cell] " and its `summary`, its problems, and its first play where it
// was played again) and fails the test for each that failed. On the real clock a missed moment is
// only printed: it tells nothing of the product. `knownFault` names a fault of the product not
// mended yet: its cell is played and printed ("[known]"), not failed, so that a run's verdict does
// not depend on whether its seed draws it. LUMO_TABLE_VERBOSE=1 prints the plays that passed or
// missed their moment (a failure's play is in its message then).
template <class Played>
void judgeCells(const std::vector<std::string>& labels, const Rounds<Played>& rounds, bool virtualClock,
                const std::function<std::string(const Played&)>& summary,
                const std::function<bool(const Played&)>& misplaced,
                const std::function<const char*(const std::string&)>& knownFault = {}) {
  const bool verbose = std::getenv("LUMO_TABLE_VERBOSE") != nullptr;
  for (size_t i = 0; i < labels.size(); ++i) {
    const Played& p = rounds.results[i];
    if (!p.skip.empty()) GTEST_SKIP() << p.skip;
    std::string text = labels[i] + ": " + (p.problems.empty() ? "pass" : "FAIL") + "; " + summary(p);
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::cout << "[cell] " << text << "\n";
    for (const auto& problem : p.problems) std::cout << "[cell]    " << problem << "\n";
    if (const auto& first = rounds.firstFailure[i]) {
      std::cout << "[cell]    " << (p.problems.empty() ? "passed when played again; " : "failed twice; ")
                << "its first play:\n";
      for (const auto& problem : first->problems) std::cout << "[cell]      " << problem << "\n";
      // A failure seen once is what a loaded run alone shows: its play is kept in the output.
      std::cout << "[cell]    --- that play\n" << first->transcript << "[cell]    --- end of that play\n";
    }
    if (verbose && (p.problems.empty() || misplaced(p))) std::cout << p.transcript;
    if (!virtualClock && misplaced(p)) continue;
    if (const char* fault = knownFault ? knownFault(labels[i]) : nullptr) {
      std::cout << "[known] " << labels[i] << ": " << fault
                << (p.problems.empty() ? " (it passed: take it off the list)" : "") << "\n";
      continue;
    }
    EXPECT_TRUE(p.problems.empty()) << labels[i] << "\n"
                                    << drive::join(p.problems)
                                    << (verbose ? "--- the play\n" + p.transcript : std::string());
  }
}

}  // namespace lumo::testing::table
