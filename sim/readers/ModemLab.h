#pragma once
// Offline links through the virtual headset jack, for the robustness table and for tests: the
// reader's replies to the phone's demodulator, and the phone's commands to the simulated reader,
// under set line conditions. Runs the jack directly, block by block, without an audio unit.
#include <cstdint>
#include <vector>

namespace lumo::sim {

struct LinkConditions {
  double bitRate = 4000.0;
  double snrDb = 1e9;  // >= 1e9: no noise
  double drift = 0.0;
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

}  // namespace lumo::sim
