// Benchmark of the old-firmware keypad reader controller's payload work: cutting a receipt into
// pieces and building every piece request (receipts per second, by size), and reading the device
// information and swiped-card PIN replies (replies per second).
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/core/Value.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav_Wire.h"

namespace {

using lumo::rivar::RuviVid0Uruzorirav_Wire;
using Bytes = std::vector<uint8_t>;

void BM_ReceiptPieces(benchmark::State& state) {
  const lumo::platform::Value receipt(Bytes(static_cast<size_t>(state.range(0)), 0x5A));
  for (auto _ : state) {
    std::vector<std::string> pieces;
    auto checked = RuviVid0Uruzorirav_Wire::checkPrinterData(receipt, &pieces);
    benchmark::DoNotOptimize(checked);
    for (int n = 1; n <= static_cast<int>(pieces.size()); ++n) {
      auto data = RuviVid0Uruzorirav_Wire::pieceCommandData(pieces, n);
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReceiptPieces)->Arg(240)->Arg(4096)->Arg(61200);

void BM_ReplyPayloads(benchmark::State& state) {
  const Bytes deviceInfo = {0x00, 0x7B, 1, 2, 0, 5, 3, 34, 0, 0, 0x40, 0x00, 0xAB, 0xCD, 1, 2, 3,
                            10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0};
  const Bytes pin = {0x00, 1, 2, 3, 4, 5, 6, 7, 8, 0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x01};
  for (auto _ : state) {
    auto info = RuviVid0Uruzorirav_Wire::readDeviceInfo(deviceInfo);
    auto block = RuviVid0Uruzorirav_Wire::readSwipedCardPin(pin);
    benchmark::DoNotOptimize(info);
    benchmark::DoNotOptimize(block);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_ReplyPayloads);

}  // namespace

BENCHMARK_MAIN();
