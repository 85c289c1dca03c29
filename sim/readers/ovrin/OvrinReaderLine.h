#pragma once
// The Ovrin reader's side of the audio link, written apart from the phone library.
//
// Commands (phone to reader) arrive in two line codes at the jack's 44100 Hz: two-tone (a 1 is one
// 1000 Hz cycle, a 0 two 2000 Hz cycles, 1000 bit/s) or FSK (1200 Hz for a 1, 2200 Hz for a 0,
// 1200 bit/s). The listener cuts bursts out of the line with an envelope gate, classifies every half-wave as low or high
// tone, and reads the result as an asynchronous serial line (start bit, 8 bits least significant
// first, stop bit) sampled at bit centres. A command frame is 0x4D, LEN, the packet, a 4-byte MAC
// on FSK, and a check byte; the FSK MAC is checked with the reader's link key.
//
// Replies (reader to phone) are 0x6D, LEN, the packet and a check byte, sent in the reader's
// chosen line code: two-tone at 1000 or 4000 bit/s (square waves) or FSK at 1200 bit/s.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>


namespace lumo::sim {

enum class OvrinLine { Tone1000, Fsk1200, Tone4000 };

struct OvrinHeardCommand {
  OvrinLine line = OvrinLine::Tone1000;
  std::vector<uint8_t> packet;  // without the link frame
  bool macChecked = false;
};

// The reply frame around a packet.
std::vector<uint8_t> ovrinReplyFrame(const std::vector<uint8_t>& packet);
// Samples at 44100 Hz of `frame` in `line`, behind `silence` samples.
std::vector<int16_t> encodeOvrinReply(const std::vector<uint8_t>& frame, OvrinLine line, size_t silence = 400);

// The command frame in a burst, checked (head, length, check byte and, on FSK, the MAC).
std::optional<OvrinHeardCommand> decodeOvrinCommand(std::span<const int16_t> burst,
                                                    const std::vector<uint8_t>& linkMacKey);

class OvrinCommandListener {
 public:
  explicit OvrinCommandListener(std::vector<uint8_t> linkMacKey);
  // Commands heard in `n` more samples (44100 Hz). Bursts that hold no valid command are counted.
  std::vector<OvrinHeardCommand> feed(const int16_t* samples, size_t n);
  int rejected() const { return rejected_; }

 private:
  std::vector<uint8_t> key_;
  std::vector<int16_t> burst_, preroll_;
  double dc_ = 0, envelope_ = 0, floor_ = 0, peak_ = 0;
  bool open_ = false;
  size_t quiet_ = 0;
  int rejected_ = 0;
};

}  // namespace lumo::sim
