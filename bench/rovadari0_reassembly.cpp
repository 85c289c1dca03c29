// Benchmark of the old-firmware EMV reader controller's reassembly: a 4 KB TLV message arriving
// in pieces of 16 to 240 bytes, each piece decoded as the reader's message (messages per second),
// and the card-data check of the whole text.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "platform/core/RunLoop.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace {

using lumo::rivar::DuvOride0Vuvazazedo;
using Bytes = std::vector<uint8_t>;

constexpr size_t kMessageBytes = 4096;

// Cuts one 4096-byte message into pieces of pieceBytes, the last one shorter if need be. The fixed
// seed gives the same bytes on every run, so timings can be compared.
std::vector<Bytes> piecesOf(size_t pieceBytes) {
  std::mt19937 rng(7);
  Bytes message(kMessageBytes);
  for (auto& b : message) b = static_cast<uint8_t>(rng());
  std::vector<Bytes> out;
  // Rounds up so the tail gets a piece of its own: 240-byte pieces give 18, the last holding 16
  // bytes.
  const size_t count = (message.size() + pieceBytes - 1) / pieceBytes;
  for (size_t i = 0; i < count; ++i) {
    Bytes piece{static_cast<uint8_t>(count), static_cast<uint8_t>(i + 1)};
    const size_t from = i * pieceBytes;
    const size_t to = std::min(message.size(), from + pieceBytes);
    piece.insert(piece.end(), message.begin() + static_cast<std::ptrdiff_t>(from),
                 message.begin() + static_cast<std::ptrdiff_t>(to));
    out.push_back(std::move(piece));
  }
  return out;
}

void BM_TlvReassembly(benchmark::State& state) {
  static lumo::rivar::DuvOride0VuvazazedoDelegate delegate;
  lumo::platform::RunLoop::setMainThread();
  DuvOride0Vuvazazedo& c = DuvOride0Vuvazazedo::sharedController();
  c.setDelegate(&delegate);
  const auto pieces = piecesOf(static_cast<size_t>(state.range(0)));
  int64_t messages = 0;
  for (auto _ : state) {
    auto& t = c.objCmdTempData();
    // Starts each pass at piece zero, so no progress carries over from the message before.
    t.currCmdPieceNum = 0;
    t.currCmdName = "kCmdSet_getEmvCardData_0x2C";
    for (const Bytes& p : pieces) {
      // Set again before every piece, while the two fields above are set once per message.
      t.currReceivedCmdID = 0x2D;  // card data: a multi-piece message taken at any time
      c.RovAdari0DecodeCommandData(p);
    }
    ++messages;
    // Runs what is ready on the main loop inside the timed pass, so nothing posted there piles up
    // across passes.
    lumo::platform::RunLoop::main().runReady();
  }
  state.counters["messages_per_s"] = benchmark::Counter(static_cast<double>(messages), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMessageBytes));
  // The controller is shared and outlives this run, so it is left without a delegate.
  c.setDelegate(nullptr);
}
BENCHMARK(BM_TlvReassembly)->Arg(16)->Arg(64)->Arg(240);

void BM_CardDataCheck(benchmark::State& state) {
  Bytes value(kMessageBytes, 0x5A);
  // The length is two bytes, high byte first: 4096 becomes 10 00.
  Bytes r{0x61, static_cast<uint8_t>(value.size() >> 8), static_cast<uint8_t>(value.size())};
  r.insert(r.end(), value.begin(), value.end());
  // The checksum covers tag, length and value, so it is taken before being appended; the FF prefix
  // stays outside it.
  r.push_back(lumo::rivar::GA_DataUtility::CalculateCrc8(r));
  const std::string text = "FF" + lumo::rivar::GA_DataUtility::nsDataToHexString(r);
  for (auto _ : state) benchmark::DoNotOptimize(DuvOride0Vuvazazedo::validateFormat61(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kMessageBytes));
}
BENCHMARK(BM_CardDataCheck);

}  // namespace

BENCHMARK_MAIN();
