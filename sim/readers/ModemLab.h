#pragma once
// Offline links through the virtual headset jack, for the robustness table and for tests: the
// reader's replies to the phone's demodulator, and the phone's commands to the simulated reader,
// under set line conditions. Runs the jack directly, block by block, without an audio unit.
#include <cstdint>
#include <functional>
#include <vector>

namespace lumo::sim {

struct LinkConditions {
  double bitRate = 4000.0;
  double snrDb = 1e9;  // >= 1e9: no noise
  double drift = 0.0;        // the jack resamples between the two clocks (interpolated)
  double readerClock = 0.0;  // the reader's own clock error: it sends and expects bitRate × (1 + readerClock)
  double dcOffset = 0.0;
  double gain = 0.3;
  int packets = 20;
  int packetBytes = 16;
  uint64_t seed = 1;
  int framesPerBlock = 512;
  bool endByLength = false;  // reply link: demodulator ends packets by length
};

struct LinkResult {
  int sent = 0;
  int received = 0;
  int correct = 0;
  double packetErrorRate() const { return sent > 0 ? 1.0 - static_cast<double>(correct) / sent : 0.0; }
};

// Random packets played by the simulated reader, demodulated by the phone's real-time demodulator.
LinkResult runReplyLink(const LinkConditions& conditions);
// Random packets modulated by the phone (Manchester at the bit rate, callback code 3), decoded by
// the simulated reader.
LinkResult runCommandLink(const LinkConditions& conditions);

// The robustness grid: both links at 4000 and 7350 bit/s, SNR from 30 down to 6 dB and a drift of
// -2 % and +2 %, DC offset 1500; then clean lines to readers whose clock is -2, -1, +1 and +2 %
// off at 2000, 4000 and 7350 bit/s. `packets` packets per cell; `cell` is called as each cell is done.
using RobustnessCell =
    std::function<void(const LinkConditions& conditions, const LinkResult& reply, const LinkResult& command)>;
void runRobustnessGrid(int packets, const RobustnessCell& cell);

}  // namespace lumo::sim
