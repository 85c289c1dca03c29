#pragma once
// The main of a benchmark program that prints a table after its benchmarks:
//   PROGRAM [--no_table] [--COUNTFLAG=N] [benchmark flags]
// `table` gets N (the cells' sample count; at least 1).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace lumo::bench {

inline int runWithTable(int argc, char** argv, const std::string& countFlag, int count,
                        const std::function<void(int)>& table) {
  bool wanted = true;
  const std::string prefix = "--" + countFlag + "=";
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--no_table")
      wanted = false;
    else if (arg.rfind(prefix, 0) == 0)
      count = std::max(1, std::atoi(arg.c_str() + prefix.size()));
    else
      rest.push_back(argv[i]);
  }
  int n = static_cast<int>(rest.size());
  benchmark::Initialize(&n, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (wanted) table(count);
  return 0;
}

}  // namespace lumo::bench
