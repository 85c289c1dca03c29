#pragma once
// The reader side of the one-byte link, behind the headset jack and on the radio.
//
// On the radio it is a peripheral offering the reader service
// "FFA0" (FFA1 notify, FFA2 write, FFA3 write without response). It strips the AA/BB stuffing of
// what the phone writes, checks the C05 frame (command, flag, length, data, CRC-8), acknowledges
// it with F1 (command, status) and hands it to its protocol handler, whose replies go back as
// stuffed C05 frames in notifications of at most the link's MTU - 3 bytes. When notifications go
// on it sends the reader's start-up packet. A command with a bad check is refused (status F1)
// and not handed on; a repeated command (resend flag 01) is acknowledged again and handed on.
//
// Behind the jack (SimAudioReader on a VirtualHeadsetJack) it hears the phone's frames with their
// preamble (zeros, 01) and trailing zero, and answers with an F1 acknowledgement and then each
// reply, unstuffed, in the reply line code.
//
// Threads: the radio calls it on the central's queue, the jack on its render thread; the
// operations below may be called from any thread.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/audio/HeadsetJack.h"
#include "platform/ble/Radio.h"
#include "sim/readers/SimAudioReader.h"

namespace lumo::sim {

class SimLinkReader : public platform::ble::SimPeripheral {
 public:
  using Bytes = std::vector<uint8_t>;
  struct Reply {
    uint8_t cmd;
    Bytes data;
  };
  // Command ID, data, resend flag -> the replies.
  using Handler = std::function<std::vector<Reply>(uint8_t cmd, const Bytes& data, bool resend)>;

  SimLinkReader();
  ~SimLinkReader() override;

  // ---- the jack ----
  // How the phone talks to it (Manchester at `outBitRate`, or the 11025 bit/s symbol code) and
  // how fast it answers (bit/s).
  void setJackRates(double outBitRate, double replyBitRate);
  // Plugged in or pulled out, the reader starts again as a fresh one (the jack powers it).
  void plug() {
    audio_.powerCycle();
    jack_.setPlugged(true);
  }
  void unplug() {
    jack_.setPlugged(false);
    audio_.powerCycle();
  }
  platform::VirtualHeadsetJack& jack() { return jack_; }
  SimAudioReader& audio() { return audio_; }
  // One command burst as heard on the jack; the reply to play after the acknowledgement.
  std::optional<Bytes> handleJackBurst(const Bytes& burst);

  // The default handler answers command c with c + 1 and the same data.
  void setHandler(Handler handler);
  // A reader that chooses its acknowledgement: its status (00, or F1 for a command it does not
  // know), or none at all (the command goes unheard, nothing is answered). Replaces the handler.
  struct Answer {
    std::optional<uint8_t> ackStatus = 0x00;
    std::vector<Reply> replies;
  };
  using AnswerHandler = std::function<Answer(uint8_t cmd, const Bytes& data, bool resend)>;
  void setAnswerHandler(AnswerHandler handler);
  // Commands the reader accepted, oldest first (acknowledgements from the phone included).
  std::vector<Reply> receivedCommands() const;

  // The reader's frames, unstuffed: command, flag, length, data, CRC-8; F1 frames without flag
  // and length.
  static Bytes frame(uint8_t cmd, const Bytes& data, uint8_t flag = 0x00);
  // The command in a C05 frame; nullopt when it is short or its check fails.
  static std::optional<Reply> parse(const Bytes& frame, bool* resend = nullptr);
  // Sends a reply frame now.
  void sendFrame(const Bytes& unstuffed);

  // ---- channel blocks (the integrated readers) ----
  // One channel block: header 1 (bits 2-0 status, bit 6 resend), header 2 (high nibble the last
  // block index, low nibble this block's), the 2-byte length, the channel data and a CRC-8 over
  // all of these. No data: an ACK (status 0) or a NACK.
  struct C11Block {
    int status = 0;
    bool resend = false;
    int index = 0;
    int maxIndex = 0;
    Bytes data;
  };
  static Bytes c11Frame(const C11Block& block);
  // The length of the channel block at the start of `bytes` once its header is there; 0 before.
  static size_t c11FrameLength(const Bytes& bytes);
  // The block in a whole channel frame; nullopt when it is short or its check fails.
  static std::optional<C11Block> parseC11(const Bytes& frame);
  // A reader with a framing of its own gets every write as it came (no AA/BB parsing) and sends
  // with notifyRaw, in notifications of at most the link's MTU - 3 bytes.
  using RawWriteHandler = std::function<void(const Bytes& chunk)>;
  void setRawWriteHandler(RawWriteHandler handler);
  void notifyRaw(const Bytes& bytes);
  // Whether the start-up packet goes out when notifications go on (on by default).
  void setStartUpOnNotify(bool on);

  // SimPeripheral
  std::vector<platform::ble::SimService> gattTable() const override;
  void onWrite(const platform::ble::UUID& characteristic, const Bytes& data, bool withResponse) override;
  void onNotifyChanged(const platform::ble::UUID& characteristic, bool enabled) override;
  void onDisconnected() override;

 private:
  void handleFrame(const Bytes& unstuffed);

  // The answer to a command; nullopt when it is not a command frame (then refused).
  std::optional<Answer> answer(const Bytes& unstuffed);

  mutable std::mutex mutex_;
  Handler handler_;
  AnswerHandler answerHandler_;
  SimAudioReader audio_;
  platform::VirtualHeadsetJack jack_;
  std::vector<Reply> received_;
  Bytes pending_;  // stuffed bytes of a command not complete yet
  RawWriteHandler rawWriteHandler_;
  bool startUpOnNotify_ = true;
};

}  // namespace lumo::sim
