// Benchmark of the integrated reader controller's receive path: a 4 KB reply arriving in 16
// channel blocks, acknowledged, reassembled, checked and decoded (replies per second), and the
// TLV parse of 1 and 4 KB of reply data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "platform/core/RunLoop.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/link/GA_DataUtility.h"
#include "sim/readers/integrated/SilentEmvLink.h"

namespace {

using lumo::platform::Value;
using lumo::rivar::EmvDeviceController;
using lumo::rivar::GA_DataUtility;
using Bytes = std::vector<uint8_t>;

// TLV data of about `bytes` bytes: DF7F records of 200 bytes.
Bytes tlvOf(size_t bytes) {
  // Only whole records of 204 bytes (4 of tag and length, 200 of value) are added, so the result
  // never exceeds `bytes` and may fall short: 1024 gives 5 records or 1020 bytes, 4096 gives 20 or
  // 4080, and anything under 204 gives none.
  Bytes out;
  while (out.size() + 204 <= bytes) {
    // 81 C8 is the long form of a TLV length: one length byte follows, and it holds 200. The short
    // form ends at 127.
    out.insert(out.end(), {0xDF, 0x7F, 0x81, 0xC8});
    out.insert(out.end(), 200, 0x5A);
  }
  return out;
}

void BM_ReplyInSixteenBlocks(benchmark::State& state) {
  // Static, so the link and the delegate outlive the controller that is given their addresses.
  static lumo::sim::SilentEmvLink link;
  static lumo::rivar::EmvDeviceControllerDelegate delegate;
  lumo::platform::RunLoop::setMainThread();
  EmvDeviceController c(link);
  c.setDelegate(&delegate);
  c.startAudio();
  // The 6 bytes left out are the 5 of header and the CRC, which keeps the frame within 4096; with
  // 20 records it comes to 4086.
  const Bytes data = tlvOf(4096 - 6);
  // ID 027A (a log record), status 00, length, data.
  Bytes frame(5 + data.size());
  // Byte 2, the status, keeps the zero the vector was filled with. The length is high byte first:
  // 4080 is 0F F0.
  frame[0] = 0x02;
  frame[1] = 0x7A;
  frame[3] = static_cast<uint8_t>(data.size() >> 8);
  frame[4] = static_cast<uint8_t>(data.size() & 0xFF);
  std::copy(data.begin(), data.end(), frame.begin() + 5);
  // The CRC is taken over header and data before it is appended, so it does not cover itself.
  frame.push_back(GA_DataUtility::CalculateCrc8(frame));
  // Rounded up so that 16 blocks hold the whole frame: 4086 bytes give blocks of 256, and the last
  // one carries the remaining 246.
  const size_t blockBytes = (frame.size() + 15) / 16;
  std::vector<Value> blocks;
  for (int i = 0; i < 16; ++i) {
    const size_t from = static_cast<size_t>(i) * blockBytes;
    const Bytes part(frame.begin() + static_cast<std::ptrdiff_t>(from),
                     frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), from + blockBytes)));
    // Block indexes count from 0, so maxBlockIndex is 15 for 16 blocks.
    blocks.push_back(Value::dict({{"channelData", part}, {"currentBlockIndex", i}, {"maxBlockIndex", 15},
                                  {"channelStatus", 0}, {"isResend", false}, {"wholeReceivedData", Bytes{}}}));
  }
  int64_t replies = 0;
  for (auto _ : state) {
    // The same blocks are replayed on one controller, so the channel data stored under this key is
    // dropped before each reply and the product ID is set afresh.
    auto& t = c.objCmdTempData();
    t.deviceProductDict[lumo::rivar::kKey_deviceProductDict_deviceProductID] = "05";
    t.allCommandDataDict.erase(lumo::rivar::kKey_AllCommandData_PreviousChannelData);
    for (const Value& b : blocks) c.onDataReceived(b);
    ++replies;
    // Runs what is ready on the main run loop inside the timed loop, so that work counts towards
    // the reply and does not pile up over the iterations.
    lumo::platform::RunLoop::main().runReady();
  }
  state.counters["replies_per_s"] = benchmark::Counter(static_cast<double>(replies), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(frame.size()));
  c.setDelegate(nullptr);
}
BENCHMARK(BM_ReplyInSixteenBlocks);

void BM_ConvertTlvToDict(benchmark::State& state) {
  // The input is built once, outside the loop, so the timing covers the parse and not the making
  // of the records.
  const Value input = Value::dict({{"tlvData", tlvOf(static_cast<size_t>(state.range(0)))}});
  for (auto _ : state) benchmark::DoNotOptimize(GA_DataUtility::convertTlvToDict(input));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_ConvertTlvToDict)->Arg(1024)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
