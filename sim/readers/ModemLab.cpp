/*
 * Measures packet loss over a simulated headset link by sending seeded random packets and
 * comparing what arrives with what was sent. Each link function builds its own reader, jack and
 * modem from one set of conditions, then moves fixed-size blocks through the jack until the line
 * is quiet before sending the next packet. The grid function runs both links over many conditions
 * and passes each pair of results to a callback.
 */
#include "sim/readers/ModemLab.h"

#include <random>

#include "platform/audio/HeadsetJack.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"
#include "sim/readers/SimAudioReader.h"

namespace lumo::sim {

namespace {

std::vector<uint8_t> randomPacket(std::mt19937_64& rng, int bytes) {
  std::vector<uint8_t> p(static_cast<size_t>(bytes));
  for (auto& b : p) b = static_cast<uint8_t>(rng());
  return p;
}

platform::LineConditions line(const LinkConditions& c) {
  platform::LineConditions l;
  l.gain = c.gain;
  l.snrDb = c.snrDb >= 1e9 ? std::numeric_limits<double>::infinity() : c.snrDb;
  l.dcOffset = c.dcOffset;
  return l;
}

}  // namespace

LinkResult runReplyLink(const LinkConditions& c) {
  LinkResult result;
  std::mt19937_64 rng(c.seed);
  SimAudioReader::Config config;
  // Only the reader's rate is shifted, while the decoder below stays at the nominal one: 4000
  // bit/s with a clock error of 0.02 makes the reader send at 4080.
  config.reply.dataRate = c.bitRate * (1 + c.readerClock);
  SimAudioReader reader(config);
  platform::VirtualHeadsetJack jack(c.seed);
  jack.connect(&reader);
  jack.setToPhone(line(c));
  jack.setDrift(c.drift);
  rivar::AE1_ManchesterRealTimeDecoder decoder;
  decoder.SetDataRate(static_cast<int>(c.bitRate));
  decoder.SetEndDetectingMethod(c.endByLength ? rivar::AE1_EndDetectingMethod_Length
                                              : rivar::AE1_EndDetectingMethod_Silence);

  const auto frames = static_cast<uint32_t>(c.framesPerBlock);
  std::vector<uint8_t> silence(frames * 4, 0);
  std::vector<int16_t> mic(frames, 0);
  uint8_t packet[2048];
  std::vector<uint8_t> got;
  for (int i = 0; i < c.packets; ++i) {
    const std::vector<uint8_t> sent = randomPacket(rng, c.packetBytes);
    ++result.sent;
    reader.sendReply(sent);
    bool matched = false;
    // Until the reply has been played and the line has been quiet for 40 ms.
    int quietBlocks = 0;
    // Rounded down, then padded by two blocks: 0.04 s is 1764 samples, which is 3 whole blocks of
    // 512, so 5 are required.
    const int quietNeeded = static_cast<int>(0.04 * 44100 / frames) + 2;
    while (quietBlocks < quietNeeded) {
      jack.playback(silence.data(), frames);
      jack.capture(mic.data(), frames);
      for (uint32_t k = 0; k < frames; ++k) {
        if (decoder.InputSample(mic[k])) {
          const int n = decoder.GetPacket(packet, sizeof(packet));
          got.assign(packet, packet + n);
          ++result.received;
          // Each decoded packet adds to the received count, which can therefore exceed the number
          // sent; the flag makes a sent packet count as correct at most once.
          if (got == sent) matched = true;
        }
      }
      quietBlocks = reader.isReplying() ? 0 : quietBlocks + 1;
    }
    if (matched) ++result.correct;
  }
  return result;
}

LinkResult runCommandLink(const LinkConditions& c) {
  LinkResult result;
  std::mt19937_64 rng(c.seed);
  SimAudioReader::Config config;
  config.command.code = CommandLineCode::Manchester;
  config.command.bitRate = c.bitRate * (1 + c.readerClock);
  SimAudioReader reader(config);
  platform::VirtualHeadsetJack jack(c.seed);
  jack.connect(&reader);
  jack.setToReader(line(c));
  jack.setDrift(c.drift);
  rivar::AE1_CommandGenerator generator;
  generator.setAudioCallbackCode(3);
  generator.setCmdOutputFrequency(c.bitRate);

  const auto frames = static_cast<uint32_t>(c.framesPerBlock);
  std::vector<uint8_t> out(frames * 4, 0);
  std::vector<int16_t> mic(frames, 0);
  platform::AudioBufferList list;
  list.count = 1;
  list.buffers[0] = platform::AudioBuffer{2, frames * 4, out.data()};
  const auto cycle = [&] {
    jack.capture(mic.data(), frames);
    generator.playerCallbackHandler(static_cast<int>(frames), &list);
    jack.playback(out.data(), frames);
  };
  // Let the reader learn the quiet line first.
  for (int k = 0; k < 8; ++k) cycle();
  for (int i = 0; i < c.packets; ++i) {
    const std::vector<uint8_t> sent = randomPacket(rng, c.packetBytes);
    ++result.sent;
    const size_t before = reader.receivedCount();
    // The length is doubled here and halved again for the block count: 16 bytes at 4000 bit/s take
    // 1411 samples, so length is 2822, and with the 0.05 s margin 9 blocks of 512 are run.
    const int length = 2 * static_cast<int>(44100.0 / c.bitRate * 8 * static_cast<double>(sent.size()));
    generator.GenerateTone_Command_wavLength(sent, length);
    const int blocks = static_cast<int>((length / 2 + 0.05 * 44100) / frames) + 2;
    for (int k = 0; k < blocks; ++k) cycle();
    generator.GenerateTone_PlayZero();
    // The reader closes a burst only after silence, so these quiet blocks (4 of 512 samples) have
    // to run before the count is compared.
    for (int k = 0; k < static_cast<int>(0.03 * 44100 / frames) + 2; ++k) cycle();
    const auto commands = reader.receivedCommands();
    // The list is not cleared during the run, so growth past the earlier count shows that this
    // packet produced something. Several bursts still count as one reception, and only the newest
    // is compared.
    if (commands.size() > before) {
      ++result.received;
      if (commands.back() == sent) ++result.correct;
    }
  }
  return result;
}

void runRobustnessGrid(int packets, const RobustnessCell& cell) {
  for (double rate : {4000.0, 7350.0})
    for (double snr : {30.0, 20.0, 15.0, 12.0, 10.0, 8.0, 6.0})
      for (double drift : {-0.02, 0.02}) {
        LinkConditions c;
        c.bitRate = rate;
        c.snrDb = snr;
        c.drift = drift;
        c.dcOffset = 1500;
        c.packets = packets;
        // Gives each cell a repeatable seed of its own: 4000 bit/s at 30 dB with positive drift
        // gets 4301.
        c.seed = static_cast<uint64_t>(rate + snr * 10 + (drift > 0 ? 1 : 0));
        const auto reply = runReplyLink(c);
        const auto command = runCommandLink(c);
        cell(c, reply, command);
      }
  for (double rate : {2000.0, 4000.0, 7350.0})
    for (double clock : {-0.02, -0.01, 0.01, 0.02}) {
      LinkConditions c;
      c.bitRate = rate;
      c.readerClock = clock;
      c.packets = packets;
      c.seed = static_cast<uint64_t>(rate + clock * 1000);
      cell(c, runReplyLink(c), runCommandLink(c));
    }
}

}  // namespace lumo::sim
