/*
 * Plays the reader's end of the link over two transports that share one command path. Jack bursts
 * enter through handleJackBurst and radio writes through onWrite; both cut out a frame and pass it
 * to answer(), which checks it, records it and runs the handler. The caller then sends the
 * acknowledgement ahead of the replies, or a refusal if the frame did not parse. mutex_ guards the
 * handlers, the record, the partial radio input and the start-up flag, and is released before a
 * handler runs. Raw writes bypass this path, and the channel block helpers only build and check
 * bytes.
 */
#include "sim/readers/SimLinkReader.h"

#include <algorithm>

#include "readers/rivar/link/GA_BTReceiveParser.h"
#include "readers/rivar/link/GA_Checksum.h"

namespace lumo::sim {

using platform::ble::UUID;
using rivar::GA_BTReceiveParser;
using Bytes = SimLinkReader::Bytes;

namespace {

const UUID kLinkService = UUID::from16(0xFFA0);
const UUID kLinkNotify = UUID::from16(0xFFA1);
const UUID kLinkWrite = UUID::from16(0xFFA2);
const UUID kLinkWriteNoResponse = UUID::from16(0xFFA3);
const Bytes kStartUpPacket{0x66, 0x07, 0x00, 0x3F, 0x00, 0x00, 0x03, 0xE8, 0x01, 0xBD};
constexpr uint8_t kLinkAck = 0xF1;

}  // namespace

SimLinkReader::SimLinkReader() {
  handler_ = [](uint8_t cmd, const Bytes& data, bool) {
    // The sum is cut to one byte, so command FF is answered as 00.
    return std::vector<Reply>{{static_cast<uint8_t>(cmd + 1), data}};
  };
  setJackRates(3000.0, 4000.0);
  audio_.setHandler([this](const Bytes& burst) { return handleJackBurst(burst); });
  jack_.connect(&audio_);
}

SimLinkReader::~SimLinkReader() {
  // The jack is disconnected before the members go: the audio handler captures `this`, and
  // received_, declared after jack_, is destroyed before it.
  jack_.setPlugged(false);
  jack_.connect(nullptr);
}

void SimLinkReader::setJackRates(double outBitRate, double replyBitRate) {
  SimAudioReader::Config config;
  // The rate is a double, so a narrow window stands in for equality. Any rate outside it, such as
  // the constructor's 3000, selects Manchester with the zeros and start byte.
  const bool symbols = outBitRate > 11024.0 && outBitRate < 11026.0;
  config.command.code = symbols ? CommandLineCode::Symbol11025 : CommandLineCode::Manchester;
  config.command.bitRate = outBitRate;
  config.command.zerosThenStartByte = !symbols;
  config.reply.dataRate = replyBitRate;
  config.replyDelaySeconds = 0.02;
  audio_.setConfig(config);
}

// Returns the last frame to play; earlier ones are handed to audio_ on the way. Nullopt therefore
// means nothing further to play, not that nothing was sent.
std::optional<Bytes> SimLinkReader::handleJackBurst(const Bytes& burst) {
  // Preamble: zeros, then 01; the frame follows (a trailing zero is ignored by its length).
  size_t at = 0;
  while (at < burst.size() && burst[at] == 0x00) ++at;
  if (at >= burst.size() || burst[at] != 0x01) return std::nullopt;
  Bytes body(burst.begin() + static_cast<std::ptrdiff_t>(at + 1), burst.end());
  if (!body.empty() && body[0] != kLinkAck && body.size() >= 4) {
    const size_t length = static_cast<size_t>(body[2] << 8 | body[3]);
    // Four header bytes, the data and the CRC make length + 5. With two data bytes the frame is 7
    // long, so an eighth byte, the trailing zero, is dropped. An acknowledgement has no length
    // field and is cut to its fixed 4 bytes.
    if (body.size() > length + 5) body.resize(length + 5);
  } else if (body.size() > 4) {
    body.resize(4);
  }
  const auto answered = answer(body);
  if (!answered) {
    const uint8_t cmd = body.empty() ? 0x00 : body[0];
    return frame(kLinkAck, {cmd, 0xF1});
  }
  // body[0] exists here because answer() succeeds only for frames of at least 4 bytes.
  // Acknowledgements are not acknowledged, or the two sides would go on answering each other.
  if (body[0] == kLinkAck || !answered->ackStatus) return std::nullopt;
  const std::vector<Reply>& replies = answered->replies;
  // The acknowledgement goes first; the replies follow after a pause, one burst each.
  audio_.sendReply(frame(kLinkAck, {body[0], *answered->ackStatus}));
  if (replies.empty()) return std::nullopt;
  // Writing i + 1 < size leaves the last reply for the return value: of three replies, two are
  // sent here and the third is returned.
  for (size_t i = 0; i + 1 < replies.size(); ++i) audio_.sendReply(frame(replies[i].cmd, replies[i].data));
  return frame(replies.back().cmd, replies.back().data);
}

std::optional<SimLinkReader::Answer> SimLinkReader::answer(const Bytes& unstuffed) {
  bool resend = false;
  const auto command = parse(unstuffed, &resend);
  if (!command) return std::nullopt;
  Handler handler;
  AnswerHandler answerHandler;
  {
    std::lock_guard g(mutex_);
    // Recorded before the handler runs, so a handler that calls receivedCommands() finds its own
    // command there. Repeated commands are recorded again.
    received_.push_back(*command);
    handler = handler_;
    answerHandler = answerHandler_;
  }
  if (command->cmd == kLinkAck) return Answer{};  // the phone's acknowledgement of a reply
  // Runs on a copy with the mutex released, so a handler may call the setters or
  // receivedCommands() without deadlocking. The answer handler wins over handler_ whenever it is
  // set.
  if (answerHandler) return answerHandler(command->cmd, command->data, resend);
  return Answer{0x00, handler(command->cmd, command->data, resend)};
}

void SimLinkReader::setAnswerHandler(AnswerHandler handler) {
  std::lock_guard g(mutex_);
  // An empty function hands commands back to handler_.
  answerHandler_ = std::move(handler);
}

void SimLinkReader::setHandler(Handler handler) {
  std::lock_guard g(mutex_);
  // Must not be empty while no answer handler is set, because answer() calls it unchecked and an
  // empty std::function throws.
  handler_ = std::move(handler);
}

std::vector<SimLinkReader::Reply> SimLinkReader::receivedCommands() const {
  std::lock_guard g(mutex_);
  return received_;
}

Bytes SimLinkReader::frame(uint8_t cmd, const Bytes& data, uint8_t flag) {
  Bytes out{cmd};
  if (cmd != kLinkAck) {
    out.push_back(flag);
    // The length field has 16 bits, so data must stay within 65535 bytes for the frame to parse
    // again.
    out.push_back(static_cast<uint8_t>(data.size() >> 8));
    out.push_back(static_cast<uint8_t>(data.size() & 0xFF));
  }
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(rivar::GA_getCRC8_CCITT(out));
  return out;
}

std::optional<SimLinkReader::Reply> SimLinkReader::parse(const Bytes& f, bool* resend) {
  if (f.size() < 4) return std::nullopt;
  // Tested before the length is read, because bytes 2 and 3 of an acknowledgement are its status
  // and CRC.
  if (f[0] == kLinkAck) {
    if (rivar::GA_getCRC8_CCITT(Bytes(f.begin(), f.begin() + 3)) != f[3]) return std::nullopt;
    return Reply{kLinkAck, Bytes(f.begin() + 1, f.begin() + 3)};
  }
  if (f.size() < 5) return std::nullopt;
  const size_t length = static_cast<size_t>(f[2] << 8 | f[3]);
  // Length bytes 01 02 mean 258 data bytes, so at least 263 bytes must be there. Bytes beyond that
  // are ignored.
  if (f.size() < length + 5) return std::nullopt;
  if (rivar::GA_getCRC8_CCITT(Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(length + 4))) != f[length + 4])
    return std::nullopt;
  // Written only for a valid command; on failure or for an acknowledgement the caller's value
  // stays, so it should be initialised.
  if (resend) *resend = (f[1] & 0x01) != 0;
  return Reply{f[0], Bytes(f.begin() + 4, f.begin() + static_cast<std::ptrdiff_t>(length + 4))};
}

std::vector<platform::ble::SimService> SimLinkReader::gattTable() const {
  using namespace platform::ble;
  return {{kLinkService,
           {{kLinkNotify, kPropertyNotify},
            {kLinkWrite, kPropertyWrite},
            {kLinkWriteNoResponse, kPropertyWriteWithoutResponse}}}};
}

void SimLinkReader::sendFrame(const Bytes& unstuffed) {
  const Bytes stuffed = GA_BTReceiveParser::addByteStuffing(unstuffed);
  // At an MTU of 23 a piece is 20 bytes, and 45 stuffed bytes go out as 20, 20 and 5. The floor of
  // 1 keeps the loop advancing when the MTU is 3 or less.
  const size_t piece = static_cast<size_t>(std::max(1, mtu() - 3));
  for (size_t at = 0; at < stuffed.size(); at += piece)
    notify(kLinkNotify, Bytes(stuffed.begin() + static_cast<std::ptrdiff_t>(at),
                              stuffed.begin() + static_cast<std::ptrdiff_t>(std::min(stuffed.size(), at + piece))));
}

void SimLinkReader::onNotifyChanged(const UUID& characteristic, bool enabled) {
  bool startUp = false;
  {
    std::lock_guard g(mutex_);
    startUp = startUpOnNotify_;
  }
  // Goes straight to notify, so the packet is neither stuffed nor split.
  if (enabled && startUp && characteristic == kLinkNotify) notify(kLinkNotify, kStartUpPacket);
}

void SimLinkReader::setStartUpOnNotify(bool on) {
  std::lock_guard g(mutex_);
  startUpOnNotify_ = on;
}

void SimLinkReader::setRawWriteHandler(RawWriteHandler handler) {
  std::lock_guard g(mutex_);
  rawWriteHandler_ = std::move(handler);
}

void SimLinkReader::notifyRaw(const Bytes& bytes) {
  const size_t piece = static_cast<size_t>(std::max(1, mtu() - 3));
  for (size_t at = 0; at < bytes.size(); at += piece)
    notify(kLinkNotify, Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + piece))));
}

Bytes SimLinkReader::c11Frame(const C11Block& block) {
  // Fields are masked to their bit widths: status 1 with resend gives 41, and index 1 of last
  // index 2 gives 21 in the second byte. An index above 15 would wrap.
  Bytes out{static_cast<uint8_t>((block.status & 0x07) | (block.resend ? 0x40 : 0x00)),
            static_cast<uint8_t>((block.maxIndex & 0x0F) << 4 | (block.index & 0x0F)),
            static_cast<uint8_t>(block.data.size() >> 8), static_cast<uint8_t>(block.data.size() & 0xFF)};
  out.insert(out.end(), block.data.begin(), block.data.end());
  out.push_back(rivar::GA_getCRC8_CCITT(out));
  return out;
}

size_t SimLinkReader::c11FrameLength(const Bytes& bytes) {
  // Zero cannot be mistaken for a real length, since even a block without data takes 5 bytes.
  if (bytes.size() < 4) return 0;
  return static_cast<size_t>(bytes[2] << 8 | bytes[3]) + 5;
}

std::optional<SimLinkReader::C11Block> SimLinkReader::parseC11(const Bytes& f) {
  const size_t length = c11FrameLength(f);
  if (length == 0 || f.size() < length) return std::nullopt;
  if (rivar::GA_getCRC8_CCITT(Bytes(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(length - 1))) != f[length - 1])
    return std::nullopt;
  C11Block b;
  b.status = f[0] & 0x07;
  b.resend = (f[0] & 0x40) != 0;
  b.maxIndex = f[1] >> 4;
  b.index = f[1] & 0x0F;
  b.data.assign(f.begin() + 4, f.begin() + static_cast<std::ptrdiff_t>(length - 1));
  return b;
}

void SimLinkReader::onDisconnected() {
  std::lock_guard g(mutex_);
  // Otherwise half a command from the old connection would be joined to the first write of the
  // next one.
  pending_.clear();
}

void SimLinkReader::onWrite(const UUID& characteristic, const Bytes& data, bool) {
  if (characteristic != kLinkWrite && characteristic != kLinkWriteNoResponse) return;
  GA_BTReceiveParser::Output out;
  RawWriteHandler raw;
  {
    std::lock_guard g(mutex_);
    raw = rawWriteHandler_;
  }
  if (raw) {
    raw(data);
    return;
  }
  {
    std::lock_guard g(mutex_);
    GA_BTReceiveParser parser;
    // Each write is parsed together with what the last one left over, so a frame may span several
    // writes. The lock covers both reading and storing the remainder.
    Bytes all = pending_;
    all.insert(all.end(), data.begin(), data.end());
    out = parser.handleAnalyseByteStuffingData_AABB(all);
    pending_ = parser.buffer();
  }
  // Done after the lock is released, because answer() takes the same non-recursive mutex.
  for (const Bytes& f : out.frames) handleFrame(f);
}

void SimLinkReader::handleFrame(const Bytes& unstuffed) {
  const auto answered = answer(unstuffed);
  if (!answered) {
    const uint8_t cmd = unstuffed.empty() ? 0x00 : unstuffed[0];
    sendFrame(frame(kLinkAck, {cmd, 0xF1}));
    return;
  }
  if (unstuffed[0] == kLinkAck || !answered->ackStatus) return;
  sendFrame(frame(kLinkAck, {unstuffed[0], *answered->ackStatus}));
  for (const Reply& r : answered->replies) sendFrame(frame(r.cmd, r.data));
}

}  // namespace lumo::sim
