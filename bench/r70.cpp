// Benchmarks of the R70 reader's phone side: link frames of 1 to 501 bytes written and read back
// (DES under the link key, both checks), and one chip card's work after the reader's replies (four
// session keys, chip data, card number, PIN block and MAC, the chip data block).
#include <benchmark/benchmark.h>

#include <string>

#include "readers/r70/CardData.h"
#include "readers/r70/Crypto.h"

namespace {

using namespace lumo::r70;

void BM_R70FrameBothWays(benchmark::State& state) {
  Bytes body(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<uint8_t>(i * 13);
  int64_t frames = 0;
  for (auto _ : state) {
    Bytes back = Crypto::GetRecvBytes(Crypto::GetSendBytes(body));
    benchmark::DoNotOptimize(back);
    if (back.size() != body.size()) state.SkipWithError("the frame did not read back");
    ++frames;
  }
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  state.SetBytesProcessed(frames * state.range(0));
}
BENCHMARK(BM_R70FrameBothWays)->Arg(1)->Arg(64)->Arg(256)->Arg(501)->Unit(benchmark::kMicrosecond);

void BM_R70ChipCardPhoneSide(benchmark::State& state) {
  const Bytes master(16, 0x5A);
  const std::string track2 = "6222600110012345678=30122010000000";
  const std::string de55(2 * 60, 'A');
  for (auto _ : state) {
    ChipBlockParts p;
    std::string pan, expiry;
    p.iccRandom = GenUnpredictableNumber();
    GetEncryptICCData(track2, de55, p.iccRandom, "000123", master, pan, expiry, p.encIcc);
    p.cardNoRandom = GenUnpredictableNumber();
    GetEncryptCardNo(pan, p.cardNoRandom, "000123", master, p.encCardNo);
    p.pinRandom = GenUnpredictableNumber();
    GetEncryptPinData("123456", p.pinRandom, "000123", master, pan, p.encPin);
    p.terminalId = "12345678";
    p.psamId = "8000000000000001";
    p.seqNoHex = "01";
    p.expiry = expiry;
    p.macRandom = GenUnpredictableNumber();
    GetEncryptICCMacData(p.encIcc, p.iccRandom, p.encPin, p.pinRandom, p.terminalId, p.psamId, "20260115000001",
                         p.macRandom, "000123", master, p.mac);
    std::string block = buildChipBlock(p);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_R70ChipCardPhoneSide)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
