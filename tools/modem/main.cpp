// lumo-modem: modulate bytes into a WAV file in any of the phone modulator's line codes, write a
// reader reply, demodulate WAV recordings into packets (hex, one per line), and print the
// robustness table of the audio link.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/AudioTypes.h"
#include "platform/audio/WavFile.h"
#include "readers/rivar/modem/AE1_CommandGenerator.h"
#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"
#include "sim/readers/CommandDemodulator.h"
#include "sim/readers/ModemLab.h"
#include "sim/readers/ReplyLineCode.h"

namespace {

using namespace lumo;
using namespace lumo::rivar;

// Prints to the error stream, so standard output carries only results, and returns 2 so that
// callers can write `return usage()`. Exit status 1 is left for failures after the arguments were
// accepted.
int usage() {
  std::fprintf(
      stderr,
      "usage:\n"
      "  lumo-modem modulate [--rate BPS] [--mode 0-4] [--code 1|3|4|5|6] [--tone HZ,SECONDS]\n"
      "                      [--lead SECONDS] [--tail SECONDS] -o OUT.wav HEX\n"
      "      phone output (stereo): Manchester at BPS (mode 0/1), 11025 bit/s symbols (rate 11025),\n"
      "      FSK (modes 2-4); rendered by the audio callback code (default 3)\n"
      "  lumo-modem reply [--rate BPS] [--amplitude A] [--preamble HALF_PERIODS] -o OUT.wav HEX\n"
      "      reader reply (mono) in the reply line code\n"
      "  lumo-modem demodulate [--line reply|manchester|symbol|fsk] [--rate BPS[,BPS2]] [--mode 2-4]\n"
      "                        [--end silence|length] [--tone HZ,SECONDS] [--channel N] IN.wav\n"
      "      prints every packet found as upper-case hex, one per line; reads the recording piece\n"
      "      by piece; a reply longer than the decoder's packet limit is reported, not printed\n"
      "  lumo-modem robustness [--packets N]\n"
      "      packet error rate against SNR at 4000 and 7350 bit/s with drift and DC offset\n");
  return 2;
}

// Whitespace is dropped first and the rest is read two digits at a time, so "0A ff" gives the
// bytes 10 and 255. An odd digit count gives nullopt. Text with no digits gives an empty vector,
// not nullopt, so callers test for both.
std::optional<std::vector<uint8_t>> parseHex(const std::string& text) {
  std::vector<uint8_t> out;
  std::string digits;
  // The cast is needed because isspace is undefined for negative char values.
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) digits += c;
  if (digits.size() % 2 != 0) return std::nullopt;
  for (size_t i = 0; i < digits.size(); i += 2) {
    char* end = nullptr;
    // Kept in a named string because `end` points into its characters and is compared with them
    // below.
    const std::string pair = digits.substr(i, 2);
    const long v = std::strtol(pair.c_str(), &end, 16);
    // strtol stops at the first character it cannot use: for "1G" it returns 1 with `end` only one
    // character along, so the pair is refused.
    if (end != pair.c_str() + 2) return std::nullopt;
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string s;
  for (uint8_t b : bytes) {
    s += kDigits[b >> 4];
    s += kDigits[b & 15];
  }
  return s;
}

// Options are keyed by their full spelling, dashes included ("--rate", "-o"); everything else
// keeps its command-line order in `positional`.
struct Args {
  std::map<std::string, std::string> options;
  std::vector<std::string> positional;
  // The default applies only when the option is absent; an option given with an empty value
  // returns the empty string.
  std::string get(const std::string& k, const std::string& def = {}) const {
    auto it = options.find(k);
    return it == options.end() ? def : it->second;
  }
};

// Every option takes the next argument as its value, whatever that looks like, and a repeated
// option keeps the last value. Returns nullopt when the last argument is an option with nothing
// after it.
std::optional<Args> parseArgs(int argc, char** argv, int first) {
  Args a;
  for (int i = first; i < argc; ++i) {
    std::string s = argv[i];
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (s.rfind("--", 0) == 0 || s == "-o") {
      if (i + 1 >= argc) return std::nullopt;
      a.options[s] = argv[++i];
    } else {
      a.positional.push_back(s);
    }
  }
  return a;
}

// Splits "HZ,SECONDS" or "BPS,BPS2" at the first comma; both numbers must be positive. Without a
// comma the outputs stay untouched, but with one they are written even when the result is false.
bool parsePair(const std::string& s, double* a, double* b) {
  const auto comma = s.find(',');
  if (comma == std::string::npos) return false;
  *a = std::atof(s.substr(0, comma).c_str());
  *b = std::atof(s.substr(comma + 1).c_str());
  return *a > 0 && *b > 0;
}

int modulate(const Args& a) {
  if (a.positional.size() != 1 || a.get("-o").empty()) return usage();
  const auto data = parseHex(a.positional[0]);
  if (!data || data->empty()) {
    std::fprintf(stderr, "lumo-modem: bad hex bytes\n");
    return 2;
  }
  const double rate = std::atof(a.get("--rate", "3000").c_str());
  const int mode = std::atoi(a.get("--mode", "0").c_str());
  const int code = std::atoi(a.get("--code", "3").c_str());
  // `rate` must be positive before the length is computed, because it is the divisor there.
  if (rate <= 0 || mode < 0 || mode > 4) return usage();
  AE1_CommandGenerator g;
  g.setCmdOutputFrequency(rate);
  g.setAudioCallbackCode(code);
  // Two values per stereo frame. Truncating before doubling keeps the count even: one byte at 3000
  // bit/s is 14.7 * 8 = 117.6, cut to 117 frames, so 234 values.
  const int length = 2 * static_cast<int>(44100.0 / rate * 8 * static_cast<double>(data->size()));
  double toneHz = 0, toneSeconds = 0;
  if (!a.get("--tone").empty() && !parsePair(a.get("--tone"), &toneHz, &toneSeconds)) return usage();
  if (toneHz > 0)
    g.GenerateTone_FreqAndCommand_freqPlayTimeInSecond_wholeCmdData_wavLength_Mode(toneHz, toneSeconds, *data,
                                                                                   length, mode);
  else
    g.GenerateTone_Command_wavLength_Mode(*data, length, mode);
  // Read after the generator call above, since it measures the waveform that call produced;
  // halving turns values into stereo frames.
  const int waveFrames = static_cast<int>(g.currentWaveform().size() / 2);
  const int lead = static_cast<int>(std::atof(a.get("--lead", "0.05").c_str()) * 44100);
  const int tail = static_cast<int>(std::atof(a.get("--tail", "0.05").c_str()) * 44100);
  // Frames to take from the callback; the lead is not among them. `toneSeconds` is still 0 when no
  // tone was asked for, and the extra frame makes up for the fraction lost in the cast.
  const int total = waveFrames + static_cast<int>(toneSeconds * 44100) + 1 + tail;

  platform::WavData wav;
  wav.channels = 2;
  // The lead is written straight into the recording as zeros, before the callback first runs.
  wav.samples.assign(static_cast<size_t>(lead) * 2, 0);
  constexpr int kBlock = 512;
  std::vector<uint8_t> block(kBlock * 4);
  platform::AudioBufferList list;
  list.count = 1;
  // The list points into `block`, so the vector must not be resized while the callback is in use.
  // Its size is 512 frames * 2 channels * 2 bytes = 2048 bytes.
  list.buffers[0] = platform::AudioBuffer{2, static_cast<uint32_t>(block.size()), block.data()};
  for (int done = 0; done < total; done += kBlock) {
    // Clearing each time makes whatever the callback leaves unwritten come out as silence, not as
    // a repeat of the previous block.
    std::fill(block.begin(), block.end(), 0);
    g.playerCallbackHandler(kBlock, &list);
    // The callback is asked for whole blocks, and the second condition trims the last one: a total
    // of 1000 keeps 512 frames, then 488. Each sample is stored high byte first, so 0x12 0x34
    // becomes 0x1234.
    for (int i = 0; i < kBlock && done + i < total; ++i)
      for (int ch = 0; ch < 2; ++ch)
        wav.samples.push_back(static_cast<int16_t>(
            static_cast<uint16_t>(block[4 * i + 2 * ch] << 8 | block[4 * i + 2 * ch + 1])));
  }
  std::string error;
  if (!platform::writeWav(a.get("-o"), wav, &error)) {
    std::fprintf(stderr, "lumo-modem: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

int reply(const Args& a) {
  if (a.positional.size() != 1 || a.get("-o").empty()) return usage();
  const auto data = parseHex(a.positional[0]);
  if (!data || data->empty()) {
    std::fprintf(stderr, "lumo-modem: bad hex bytes\n");
    return 2;
  }
  sim::ReplyLineOptions o;
  o.dataRate = std::atof(a.get("--rate", "4000").c_str());
  o.amplitude = static_cast<int16_t>(std::atoi(a.get("--amplitude", "16000").c_str()));
  o.preambleHalfPeriods = std::atoi(a.get("--preamble", "80").c_str());
  // At 44100 samples per second, 2205 samples last 0.05 s, the same as the default lead and tail
  // of `modulate`.
  o.leadingSilence = 2205;
  o.trailingSilence = 2205;
  if (o.dataRate <= 0 || o.preambleHalfPeriods < 0) return usage();
  platform::WavData wav;
  wav.samples = sim::encodeReplyLine(*data, o);
  std::string error;
  if (!platform::writeWav(a.get("-o"), wav, &error)) {
    std::fprintf(stderr, "lumo-modem: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

// Frames read from the recording at a time: memory stays the same whatever the file's length.
constexpr size_t kChunkFrames = 16384;
// Command recordings are decoded as one burst; they hold a few seconds at most.
constexpr size_t kMaxCommandSeconds = 10;

// Reads `channel` of the recording piece by piece, handing each piece to `use`; false when the
// channel does not exist.
template <class Use>
bool forEachPiece(platform::WavReader& wav, int channel, std::vector<int16_t>& frames,
                  std::vector<int16_t>& mono, Use&& use) {
  const int channels = wav.channels();
  if (channel < 0 || channel >= channels) return false;
  // The vectors belong to the caller, so a second pass reuses their memory. Each piece overwrites
  // the last, so `use` must copy whatever it wants to keep.
  frames.resize(kChunkFrames * static_cast<size_t>(channels));
  // A mono recording is handed on as it was read; of several channels, the one asked for.
  if (channels > 1) mono.resize(kChunkFrames);
  // The last piece may be shorter than a full chunk; a read of 0 frames ends the loop.
  while (const size_t n = wav.read(frames.data(), kChunkFrames)) {
    if (channels == 1) {
      // `use` can stop the reading by returning false. The function still returns true then, so a
      // caller that needs to know must record it itself.
      if (!use(frames.data(), n)) break;
      continue;
    }
    // Samples are interleaved by frame: in a stereo recording, channel 1 of frame 3 is at index 3
    // * 2 + 1 = 7.
    for (size_t i = 0; i < n; ++i) mono[i] = frames[i * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
    if (!use(mono.data(), n)) break;
  }
  return true;
}

// Prints the decoder's finished packet; a packet cut at the decoder's limit is reported on the
// error stream instead. Returns false for a cut packet.
bool printPacket(AE1_ManchesterRealTimeDecoder& d) {
  uint8_t packet[AE1_ManchesterState::kBufferSize];
  const int n = d.GetPacket(packet, sizeof(packet));
  // The full reply length is what was kept plus what was dropped: 100 kept and 7 dropped are
  // reported as 107.
  if (const int dropped = d.droppedBytesOfPacket(); dropped > 0) {
    std::fprintf(stderr, "lumo-modem: a reply of %d bytes is longer than the decoder's limit of %d bytes; not printed\n",
                 n + dropped, AE1_ManchesterState::kBufferSize - 1);
    return false;
  }
  std::printf("%s\n", hex(std::vector<uint8_t>(packet, packet + n)).c_str());
  return true;
}

// Replies are decoded sample by sample, once per rate, and may yield many packets; the command
// line codes are collected into one burst and decoded in a single call.
int demodulate(const Args& a) {
  if (a.positional.size() != 1) return usage();
  std::string error;
  const auto wav = platform::WavReader::open(a.positional[0], &error);
  if (!wav) {
    std::fprintf(stderr, "lumo-modem: %s\n", error.c_str());
    return 1;
  }
  if (wav->sampleRate() != 44100)
    std::fprintf(stderr, "lumo-modem: warning: %d Hz recording, expected 44100\n", wav->sampleRate());
  const int channel = std::atoi(a.get("--channel", "0").c_str());
  // Checked here with its own message, which is why the results of `forEachPiece` are ignored
  // below.
  if (channel < 0 || channel >= wav->channels()) {
    std::fprintf(stderr, "lumo-modem: no channel %d\n", channel);
    return 1;
  }
  std::vector<int16_t> frames, mono;
  const std::string lineCode = a.get("--line", "reply");
  if (lineCode == "reply") {
    std::vector<double> rates;
    const std::string r = a.get("--rate", "4000");
    double r1 = 0, r2 = 0;
    // Anything that is not a pair of positive rates falls back to a single number: "4000,0" fails
    // as a pair, and atof then reads 4000 up to the comma.
    if (parsePair(r, &r1, &r2))
      rates = {r1, r2};
    else
      rates = {std::atof(r.c_str())};
    const bool byLength = a.get("--end", "silence") == "length";
    for (double rate : rates)
      if (rate <= 0) return usage();
    int count = 0;
    bool cut = false;
    // One pass over the recording per rate, so the packets come out grouped by rate.
    for (size_t k = 0; k < rates.size(); ++k) {
      if (k > 0 && !wav->rewind()) {
        std::fprintf(stderr, "lumo-modem: cannot read the recording again\n");
        return 1;
      }
      // A new decoder for each rate, so nothing half received in one pass leaks into the next.
      AE1_ManchesterRealTimeDecoder d;
      d.SetDataRate(static_cast<int>(rates[k]));
      d.SetEndDetectingMethod(byLength ? AE1_EndDetectingMethod_Length : AE1_EndDetectingMethod_Silence);
      // Runs as soon as `InputSample` reports a packet, before the next sample is fed in.
      const auto take = [&] {
        if (printPacket(d))
          ++count;
        else
          cut = true;
      };
      forEachPiece(*wav, channel, frames, mono, [&](const int16_t* samples, size_t n) {
        for (size_t i = 0; i < n; ++i)
          if (d.InputSample(samples[i])) take();
        return true;
      });
      // Let a packet that ends with the recording finish by silence.
      for (int i = 0; i < 2000; ++i)
        if (d.InputSample(0)) take();
    }
    // Success needs at least one printed packet and no cut one over all rates: three printed and
    // one cut still exit with 1.
    return count > 0 && !cut ? 0 : 1;
  }
  sim::CommandLineOptions o;
  if (lineCode == "manchester") {
    o.code = sim::CommandLineCode::Manchester;
  } else if (lineCode == "symbol") {
    o.code = sim::CommandLineCode::Symbol11025;
  } else if (lineCode == "fsk") {
    o.code = sim::CommandLineCode::Fsk;
  } else {
    return usage();
  }
  o.bitRate = std::atof(a.get("--rate", "3000").c_str());
  o.fskMode = std::atoi(a.get("--mode", "2").c_str());
  if (!a.get("--tone").empty() && !parsePair(a.get("--tone"), &o.prefixToneHz, &o.prefixToneSeconds))
    return usage();
  // 10 * 44100 = 441000 samples of the chosen channel.
  const size_t limit = kMaxCommandSeconds * 44100;
  std::vector<int16_t> burst;
  bool tooLong = false;
  forEachPiece(*wav, channel, frames, mono, [&](const int16_t* samples, size_t n) {
    // Tested before appending, so the burst never grows past the limit. After 26 full chunks it
    // holds 425984 samples; a 27th full one would make 442368 and stops the reading.
    if (burst.size() + n > limit) {
      tooLong = true;
      return false;
    }
    burst.insert(burst.end(), samples, samples + n);
    return true;
  });
  // `tooLong` is what tells an early stop from the end of the recording; the partial burst is not
  // decoded.
  if (tooLong) {
    std::fprintf(stderr, "lumo-modem: a command recording longer than %zu s is not decoded; cut it first\n",
                 kMaxCommandSeconds);
    return 1;
  }
  const auto bytes = sim::decodeCommandBurst(burst, o);
  // Nothing decoded shows only in the exit status; no line is printed.
  if (bytes.empty()) return 1;
  std::printf("%s\n", hex(bytes).c_str());
  return 0;
}

// Prints one row each time the grid calls back, with column widths matching the header. The exit
// status is 0 whatever the error rates are. With 40 packets, one lost packet shows as 0.025.
int robustness(const Args& a) {
  const int packets = std::atoi(a.get("--packets", "40").c_str());
  std::printf("%-8s %-6s %-7s %-7s %-6s %-10s %-10s\n", "bit/s", "SNR dB", "drift", "clock", "DC",
              "reply PER", "command PER");
  sim::runRobustnessGrid(
      packets, [](const sim::LinkConditions& c, const sim::LinkResult& r, const sim::LinkResult& m) {
        std::printf("%-8.0f %-6.0f %+-7.2f %+-7.2f %-6.0f %-10.3f %-10.3f\n", c.bitRate, c.snrDb, c.drift,
                    c.readerClock, c.dcOffset, r.packetErrorRate(), m.packetErrorRate());
      });
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  // Parsing starts after the program name and the command, and runs before the command is looked
  // at, so an option without a value gives the usage text for any command.
  const auto args = parseArgs(argc, argv, 2);
  if (!args) return usage();
  const std::string command = argv[1];
  if (command == "modulate") return modulate(*args);
  if (command == "reply") return reply(*args);
  if (command == "demodulate") return demodulate(*args);
  if (command == "robustness") return robustness(*args);
  return usage();
}
