/*
 * Plays the reader's side of the protocol on the LE radio and the audio jack. Radio writes enter
 * at onChunk and are cut into frames by takeFrames; jack bursts enter at onJackBurst; both lead to
 * handleBlock, which joins channel blocks into commands for handleCommand. Answers go through
 * post, queueReply and sendBlock, which split them into blocks and wait for the phone's ACKs. The
 * steps in between run under mutex_ and only collect frames in `out`; the frames are sent once the
 * mutex is released. An injected fault bends this path at the point it concerns.
 */
#include "sim/readers/integrated/SimEmvReader.h"

#include <algorithm>
#include <cctype>
#include <optional>

#include "platform/ble/Radio.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "sim/readers/SimRadioKinds.h"
#include "sim/readers/integrated/EmvCardBlock.h"

namespace lumo::sim {

using Bytes = SimEmvReader::Bytes;

namespace {

const Bytes kStartUpCommand{0x55, 0x07, 0x00, 0x3F, 0x00, 0x00, 0x03, 0xE8, 0x01, 0xCE};
const Bytes kStartUpResponse{0x66, 0x07, 0x00, 0x3F, 0x00, 0x00, 0x03, 0xE8, 0x01, 0xBD};

std::string toHex(const Bytes& b) {
  return emvcard::hex(b);
}

// Malformed hex gives no bytes instead of an error, so a slip in the TLV text of a reply sends
// that reply with length 0.
Bytes fromHex(const std::string& text) {
  return emvcard::bytesOf(text).value_or(Bytes{});
}

using emvcard::tlv;

std::string asciiHex(const std::string& text) {
  return toHex(Bytes(text.begin(), text.end()));
}

// The API frame: ID, status, length, data, CRC-8.
Bytes apiFrame(const std::string& idHex, uint8_t status, const Bytes& data) {
  // The fields around the data take six bytes: two of ID, one of status, two of length (high byte
  // first) and the CRC over all before it. An empty 002B reply is thus 00 2B 00 00 00 and its CRC.
  Bytes f = fromHex(idHex);
  f.push_back(status);
  f.push_back(static_cast<uint8_t>(data.size() >> 8));
  f.push_back(static_cast<uint8_t>(data.size() & 0xFF));
  f.insert(f.end(), data.begin(), data.end());
  f.push_back(rivar::GA_getCRC8_CCITT(f));
  return f;
}

// The one-byte reader's answer to Init: F1 50 F1 with its check, stuffed.
Bytes oldFirmwareInitAnswer() {
  Bytes inner{0xF1, 0x50, 0xF1};
  inner.push_back(rivar::GA_getCRC8_CCITT(inner));
  Bytes out{0xAA};
  for (uint8_t b : inner) {
    // The CRC is taken before stuffing and may itself need it: an inner byte BB goes out as CC BB,
    // so that the receiver does not take it for the end mark. takeFrames undoes the same stuffing
    // on the phone's Init.
    if (b == 0xAA || b == 0xBB || b == 0xCC) out.push_back(0xCC);
    out.push_back(b);
  }
  out.push_back(0xBB);
  return out;
}

}  // namespace

std::optional<SimEmvReader::Identity> SimEmvReader::identityOf(const std::string& kind) {
  const Bytes ksn{0xFF, 0xFF, 0x98, 0x76, 0x54, 0x32, 0x10, 0xE0, 0x00, 0x01};
  // A fixed test key and one chip card, for readers made without a reader file.
  const Bytes bdk = emvcard::bytesOf("0123456789ABCDEFFEDCBA9876543210").value_or(Bytes{});
  const Bytes ipek = rivar::GA_DUKPTServer::GetIPEK(ksn, bdk).value_or(Bytes(16, 0));
  platform::Value raw = platform::Value::dict({{"id", "chip"}, {"cardKey", "00112233445566778899AABBCCDDEEFF"},
                                               {"atr", "3B6800000073C84013009000"}});
  std::vector<TestCard> cards{{"chip", "6222021234567890123", "3012", "TEST/CARD", "201", "123456", "approve", raw}};
  std::optional<Identity> id;
  if (kind == "m360") id = Identity{"M360", "0C01", "0001", ksn, 100, kind, ipek, cards};
  if (kind == "m361") id = Identity{"M361", "0D01", "0001", ksn, 100, kind, ipek, cards};
  if (kind == "m188") id = Identity{"M188", "1101", "0001", ksn, 100, kind, ipek, cards};
  if (kind == "ic") id = Identity{"IC", "0201", "0001", ksn, 256, kind, ipek, cards};
  return id;
}

// Starts from the built-in identity of the entry's model and replaces only the KSN, the initial
// key and the cards; product id, vendor id and block size stay those of the model. The first
// problem found ends the work, and its text goes to `error` when that is not null.
std::optional<SimEmvReader::Identity> SimEmvReader::fromEntry(const ReaderEntry& entry,
                                                              const std::vector<TestCard>& cards, std::string* error) {
  const auto bad = [&](const std::string& what) -> std::optional<Identity> {
    if (error) *error = "reader \"" + entry.name + "\": " + what;
    return std::nullopt;
  };
  if (entry.family != kFamily) return bad("not an integrated EMV reader");
  auto id = identityOf(entry.raw.getString("model"));
  if (!id) return bad("unknown \"model\"");
  const auto ksn = platform::crypto::hexDecode(entry.ksn);
  if (!ksn || ksn->size() != 10) return bad("\"ksn\" must be 20 hex digits");
  const auto bdk = platform::crypto::hexDecode(entry.raw.getString("bdk"));
  if (!bdk || bdk->size() != 16) return bad("\"bdk\" must be 32 hex digits");
  const auto ipek = rivar::GA_DUKPTServer::GetIPEK(*ksn, *bdk);
  if (!ipek) return bad("no initial key");
  id->ksn = *ksn;
  id->ipek = *ipek;
  id->cards = cards;
  return id;
}

// The first usable entry of the model wins. An entry that fails fromEntry is passed over without a
// message, and with none left the built-in test identity serves, so nullopt comes back only for a
// kind identityOf does not know.
std::optional<SimEmvReader::Identity> SimEmvReader::identityFor(const std::string& kind, const ReaderFile* file) {
  if (file)
    for (const auto& entry : file->readers)
      if (entry.family == kFamily && entry.raw.getString("model") == kind) {
        auto id = fromEntry(entry, file->cards);
        if (id) return id;
      }
  return identityOf(kind);
}

void SimEmvReader::registerRadioKinds(const ReaderFile* file) {
  // A reader's keys are derived when one is put on the radio, not at start.
  std::optional<ReaderFile> copy;
  // The factories below run later, when the caller's file may be gone, so each one keeps its own
  // copy.
  if (file) copy = *file;
  for (const std::string kind : {"m360", "m361", "m188"}) {
    std::string name = kind;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    SimRadioKinds::add(kind, "the " + name + " integrated EMV reader (service FFA0)", [kind, copy] {
      // The dereference relies on all three kinds being known to identityOf; a kind added to the
      // list must be added there first.
      return std::make_shared<SimEmvReader>(*identityFor(kind, copy ? &*copy : nullptr));
    });
  }
}

// The jack side listens for two command codings, as Init comes at 3000 bits per second and channel
// blocks at 11025. Both handlers hold a bare pointer to this object, which is why the destructor
// takes them off.
SimEmvReader::SimEmvReader(Identity identity) : identity_(std::move(identity)), ksn_(identity_.ksn) {
  setStartUpOnNotify(false);
  setRawWriteHandler([this](const Bytes& chunk) { onChunk(chunk); });
  SimAudioReader::Config config;
  config.command.code = CommandLineCode::Manchester;  // Init
  config.command.bitRate = 3000.0;
  config.command.zerosThenStartByte = true;
  CommandLineOptions blocks;  // channel blocks
  blocks.code = CommandLineCode::Manchester;
  blocks.bitRate = 11025.0;
  blocks.zerosThenStartByte = true;
  config.alternateCommands.push_back(blocks);
  config.reply.dataRate = 7350.0;
  config.replyDelaySeconds = 0.02;
  audio().setConfig(config);
  audio().setHandler([this](const Bytes& burst) { return onJackBurst(burst); });
}

SimEmvReader::~SimEmvReader() {
  // The timer thread is stopped before anything else is taken down, as its work uses this object.
  timerThread_.stop();
  unplug();
  audio().setHandler(nullptr);
  setRawWriteHandler(nullptr);
}

// Leading zeros are skipped up to the start byte 01; what follows is a channel block (10) or Init
// (50). nullopt means the burst was not one this reader reads, while empty bytes mean it was taken
// but gets no answer.
std::optional<Bytes> SimEmvReader::onJackBurst(const Bytes& burst) {
  size_t at = 0;
  while (at < burst.size() && burst[at] == 0x00) ++at;
  if (at >= burst.size() || burst[at] != 0x01) return std::nullopt;
  const Bytes body(burst.begin() + static_cast<std::ptrdiff_t>(at + 1), burst.end());
  std::vector<Bytes> out;
  {
    std::lock_guard g(mutex_);
    onJack_ = true;
    if (body.size() >= 6 && body[0] == 0x10) {
      // A channel block: 10, header 1, header 2, length, data, CRC-8 over all of these.
      const Bytes frame(body.begin() + 1, body.end());
      const size_t length = c11FrameLength(frame);
      if (length == 0 || frame.size() < length) return std::nullopt;
      // `length` counts the frame without the leading 10 but with its CRC. In `body`, which still
      // has the 10, the first `length` bytes are therefore what the CRC covers, and body[length]
      // is the CRC itself.
      const Bytes checked(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(length));
      if (rivar::GA_getCRC8_CCITT(checked) != body[length]) {
        out.push_back(c11Frame({1, false, 0, 0, {}}));
      } else {
        Bytes plain(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(length - 1));
        // The jack's CRC also covers the leading 10, which the radio form of a block does not
        // have. Once it has been checked, a CRC over the shorter frame replaces it, so that
        // parseC11 and handleBlock serve both links.
        plain.push_back(rivar::GA_getCRC8_CCITT(plain));
        handleBlock(*parseC11(plain), out);
      }
    } else if (body.size() >= 5 && body[0] == 0x50) {
      commands_.push_back("50");
      if (fault_ == Fault::Silence) {
        if (--silenceLeft_ <= 0) fault_ = Fault::None;
      } else if (!silenced()) {
        answerInit(out);
      }
    } else {
      return std::nullopt;
    }
  }
  if (out.empty()) return Bytes{};
  // Only one frame can be returned, so the earlier ones are sent here first, which keeps the
  // replies in order.
  for (size_t i = 0; i + 1 < out.size(); ++i) audio().sendReply(out[i]);
  return out.back();
}

void SimEmvReader::answerInit(std::vector<Bytes>& out) {
  if (oldFirmware_) {
    if (onJack_) {  // the one-byte reader's acknowledgement of Init, as the jack reader sends it
      Bytes ack{0xF1, 0x50, 0x00};
      ack.push_back(rivar::GA_getCRC8_CCITT(ack));
      out.push_back(ack);
    } else {
      out.push_back(oldFirmwareInitAnswer());
    }
    return;
  }
  // The block size travels as two bytes, high byte first: 100 goes out as 0064, 256 as 0100.
  post("5001",
             tlv("D3", identity_.productId) +
                 tlv("DF3A", toHex({static_cast<uint8_t>(identity_.blockSize >> 8), static_cast<uint8_t>(identity_.blockSize)})) +
                 tlv("DF25", identity_.vendorId),
             out);
}

void SimEmvReader::injectFault(Fault fault, int value) {
  std::lock_guard g(mutex_);
  fault_ = fault;
  faultValue_ = value;
  // Unless something else clears it first, Silence swallows four messages. A start-up command, an
  // Init or the last block of a command counts 4 down to 3, 2, 1 and 0; the fourth still gets no
  // answer, and the next one is answered again.
  silenceLeft_ = fault == Fault::Silence ? 4 : 0;
}

void SimEmvReader::onDisconnected() {
  {
    std::lock_guard g(mutex_);
    // A reader whose link is lost gives up what it was doing for the phone (a card wait, an
    // amount to confirm, a PIN on its keypad, a reply half sent) and shows its idle screen; a
    // card in its slot stays there.
    timers_.clear();
    step_ = Step::Idle;
    txn_ = Transaction{};
    swiped_.reset();
    platform::crypto::wipe(keys_);
    presetAmount_.clear();
    buffer_.clear();
    commandBlocks_.clear();
    replyBlocks_.clear();
    posted_.clear();
    sending_ = false;
    print_.reset();
    // The recorded commands, the current KSN, an injected fault and an OTA update under way are
    // not reset here.
    display_ = "欢迎使用";
  }
  SimLinkReader::onDisconnected();
}

void SimEmvReader::setOldFirmware(bool old) {
  std::lock_guard g(mutex_);
  oldFirmware_ = old;
}

std::vector<std::string> SimEmvReader::receivedCommandIds() const {
  std::lock_guard g(mutex_);
  return commands_;
}

std::vector<std::string> SimEmvReader::hostAnswers() const {
  std::lock_guard g(mutex_);
  return hostAnswers_;
}

void SimEmvReader::clearHostAnswers() {
  std::lock_guard g(mutex_);
  hostAnswers_.clear();
}

std::vector<std::string> SimEmvReader::receivedBlocks() const {
  std::lock_guard g(mutex_);
  return blocks_;
}

void SimEmvReader::send(const std::vector<Bytes>& frames) {
  // Frames follow the link the phone last used, jack or radio. The tap is copied under the lock
  // and called outside it, so it may call back into the reader; it sees each frame before the link
  // does.
  bool jack = false;
  {
    std::lock_guard g(mutex_);
    jack = onJack_;
  }
  std::function<void(const Bytes&)> tap;
  {
    std::lock_guard g(mutex_);
    tap = tap_;
  }
  for (const Bytes& f : frames) {
    if (tap) tap(f);
    if (jack)
      audio().sendReply(f);
    else
      notifyRaw(f);
  }
}

// Takes the same queue as the answers to commands, so it waits behind a long reply the phone has
// not finished acknowledging; in that case nothing goes out yet.
void SimEmvReader::sendReply(const std::string& idHex, const std::string& tlvHex) {
  std::vector<Bytes> out;
  {
    std::lock_guard g(mutex_);
    post(idHex, tlvHex, out);
  }
  send(out);
}

void SimEmvReader::setSentTap(std::function<void(const Bytes&)> tap) {
  std::lock_guard g(mutex_);
  tap_ = std::move(tap);
}

Bytes SimEmvReader::currentKsn() const {
  std::lock_guard g(mutex_);
  return ksn_;
}

void SimEmvReader::post(const std::string& idHex, const std::string& tlvHex, std::vector<Bytes>& out) {
  posted_.emplace_back(idHex, tlvHex);
  sendNextPosted(out);
}

void SimEmvReader::sendNextPosted(std::vector<Bytes>& out) {
  // A reply of one block leaves sending_ false, so several short replies go out in one pass. A
  // longer one sets it and stops the loop until handleBlock sees the ACK of its last block.
  while (!sending_ && !posted_.empty()) {
    // Taken as a copy, since the erase below destroys the queue's element.
    const auto [id, data] = posted_.front();
    posted_.erase(posted_.begin());
    queueReply(id, data, out);
  }
}

void SimEmvReader::onChunk(const Bytes& chunk) {
  std::vector<Bytes> out;
  {
    std::lock_guard g(mutex_);
    onJack_ = false;
    buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
    out = takeFrames();
  }
  send(out);
}

// The first byte decides the kind of frame: 55 the start-up command, AA a stuffed frame, anything
// else a channel block. An incomplete frame ends the loop and stays in buffer_ for the next write,
// so a write may hold part of a frame or several frames.
std::vector<Bytes> SimEmvReader::takeFrames() {
  std::vector<Bytes> out;
  while (!buffer_.empty()) {
    if (buffer_[0] == 0x55) {  // the start-up command
      if (buffer_.size() < kStartUpCommand.size()) break;
      const bool match = std::equal(kStartUpCommand.begin(), kStartUpCommand.end(), buffer_.begin());
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(kStartUpCommand.size()));
      commands_.push_back("55");
      if (match && fault_ != Fault::Silence && !silenced()) out.push_back(kStartUpResponse);
      if (fault_ == Fault::Silence && --silenceLeft_ <= 0) fault_ = Fault::None;
      continue;
    }
    if (buffer_[0] == 0xAA) {  // a stuffed one-byte frame: Init
      size_t end = 1;
      bool escaped = false;
      // BB ends the frame only when no CC stands before it as an escape. In AA 50 CC BB BB the
      // first BB is data and the second the end, which leaves 50 BB as the inner bytes. A CC that
      // is itself escaped does not escape the byte after it.
      while (end < buffer_.size() && (escaped || buffer_[end] != 0xBB)) {
        escaped = !escaped && buffer_[end] == 0xCC;
        ++end;
      }
      if (end >= buffer_.size()) break;
      Bytes inner;
      for (size_t i = 1; i < end; ++i) {
        if (buffer_[i] == 0xCC && i + 1 < end) ++i;
        inner.push_back(buffer_[i]);
      }
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end + 1));
      if (inner.empty() || inner[0] != 0x50) continue;
      commands_.push_back("50");
      if (silenced()) continue;
      if (fault_ == Fault::Silence) {
        if (--silenceLeft_ <= 0) fault_ = Fault::None;
        continue;
      }
      answerInit(out);
      continue;
    }
    const size_t length = c11FrameLength(buffer_);
    if (length == 0 || buffer_.size() < length) break;
    const Bytes frame(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(length));
    const auto block = parseC11(frame);
    if (!block) {
      // After an unreadable block there is no telling where the next one starts, so all that has
      // been received is dropped and the phone gets status 1.
      buffer_.clear();
      out.push_back(c11Frame({1, false, 0, 0, {}}));
      continue;
    }
    handleBlock(*block, out);
  }
  return out;
}

// A block without data is the phone's word on one of the reader's reply blocks: status 0
// acknowledges it, any other status has it sent again with the resend mark. A block with data is a
// command or a piece of one.
void SimEmvReader::handleBlock(const C11Block& block, std::vector<Bytes>& out) {
  const std::string at = std::to_string(block.index) + "/" + std::to_string(block.maxIndex);
  if (block.data.empty()) {
    blocks_.push_back((block.status == 0 ? "ACK " : "NACK " + std::to_string(block.status) + " ") + at);
    if (replyBlocks_.empty()) return;
    if (block.status == 0) {
      // For a reply of three blocks, ACK 0/2 brings block 1 and ACK 1/2 brings block 2. ACK 2/2
      // gives next = 3, which is past the end, so the reply is done and the next posted one may
      // start.
      const size_t next = static_cast<size_t>(block.index) + 1;
      if (next < replyBlocks_.size()) {
        sendBlock(next, false, out);
      } else if (sending_) {
        sending_ = false;
        sendNextPosted(out);
      }
    } else if (block.status == 6) {
      sendBlock(static_cast<size_t>(block.index), true, out);
    } else {
      sendBlock(static_cast<size_t>(block.index), true, out);
    }
    return;
  }
  blocks_.push_back("DATA " + at);
  sending_ = false;  // a new command: a long message the phone stopped taking is given up
  if (silenced()) return;
  if (fault_ == Fault::Silence) {
    if (block.index == block.maxIndex && --silenceLeft_ <= 0) fault_ = Fault::None;
    return;
  }
  if (fault_ == Fault::Nack1 || fault_ == Fault::Nack2 || fault_ == Fault::Nack6) {
    const int status = fault_ == Fault::Nack1 ? 1 : fault_ == Fault::Nack2 ? 2 : 6;
    // Cleared before the refusal goes out, so the phone's repeat of the block is taken.
    fault_ = Fault::None;
    out.push_back(c11Frame({status, false, block.index, block.maxIndex, {}}));
    return;
  }
  if (block.maxIndex > 0) {
    // Block 0 starts the command afresh, dropping what an abandoned one left. Each piece is
    // acknowledged, the last one before the command is handled, so its ACK precedes the reply. A
    // command of a single block gets no ACK, only its reply.
    if (block.index == 0) commandBlocks_.clear();
    commandBlocks_.insert(commandBlocks_.end(), block.data.begin(), block.data.end());
    out.push_back(c11Frame({0, false, block.index, block.maxIndex, {}}));
    if (block.index < block.maxIndex) return;
    const Bytes whole = commandBlocks_;
    commandBlocks_.clear();
    handleCommand(whole, out);
    return;
  }
  handleCommand(block.data, out);
}

void SimEmvReader::handleCommand(const Bytes& f, std::vector<Bytes>& out) {
  // The size is tested first because the length is read from bytes 3 and 4. A length of 00 05
  // calls for 11 bytes: five of header, five of data and the CRC.
  if (f.size() < 6 || f.size() != static_cast<size_t>(f[3] << 8 | f[4]) + 6 ||
      rivar::GA_getCRC8_CCITT(Bytes(f.begin(), f.end() - 1)) != f.back()) {
    out.push_back(c11Frame({2, false, 0, 0, {}}));
    return;
  }
  const std::string id = toHex({f[0], f[1]});
  commands_.push_back(id);
  const std::string ksn = toHex(ksn_);
  const Bytes data(f.begin() + 5, f.end() - 1);
  if (id == "8000") {
    post("0001",
         tlv("D3", identity_.productId) + tlv("DF25", identity_.vendorId) + tlv("D5", asciiHex("1.0.2")) +
             tlv("D7", asciiHex(firmwareVersion_)) + tlv("D6", asciiHex("1.0.0")) +
             tlv("DF12", asciiHex("HW-" + identity_.name)) + tlv("D8", "0102030405060708") +
             tlv("DF31", "1122334455667788") + tlv("D9", "0B40") + tlv("DF05", ksn) + tlv("DF06", ksn) +
             tlv("DF07", ksn) + tlv("DF08", ksn),
         out);
  } else if (id == "8238") {
    post("0239", tlv("DF05", ksn) + tlv("DF06", ksn) + tlv("DF07", ksn) + tlv("DF08", ksn), out);
  } else if (id == "802A") {
    post("002B", "", out);
  } else if (id == "8300") {
    post("0301", tlv("DF30", otaStep(data)), out);
  } else if (handleCardCommand(id, data, out)) {
    // the card side answered
  } else if (id.rfind("8", 0) == 0 && (f[1] & 0x01) == 0) {
    // Another command this reader does not carry out.
    std::string reply = toHex({static_cast<uint8_t>(f[0] & 0x7F), static_cast<uint8_t>(f[1] + 1)});
    // The reply ID is the command's with the top bit cleared and one added, so 8102 is answered by
    // 0103, here with status 0D and no data. It bypasses queueReply, so the kept reply blocks and
    // a pending fault are left alone.
    Bytes frame = apiFrame(reply, 0x0D, {});
    out.push_back(c11Frame({0, false, 0, 0, frame}));
  }
  // Response ACKs of the phone (odd IDs) need nothing.
}

void SimEmvReader::queueReply(const std::string& idHex, const std::string& tlvHex, std::vector<Bytes>& out) {
  uint8_t status = 0x00;
  std::string id = idHex;
  Bytes frame;
  // The copy is needed because fault_ is usually cleared below before the fault has been acted on.
  // BadChannelCrc stays set for sendBlock, ResendReply until a reply fits one block, and BlockGap
  // until one does not.
  const Fault fault = fault_;
  switch (fault) {
    case Fault::StatusNibble:
      status = static_cast<uint8_t>(faultValue_ & 0x0F);
      break;
    case Fault::BatteryBits:
      status = static_cast<uint8_t>(faultValue_ & 0xC0);
      break;
    case Fault::UnknownId:
      id = "0777";
      break;
    case Fault::PowerOffNotice:
      out.push_back(c11Frame({0, false, 0, 0, apiFrame("0010", 0, {})}));
      break;
    default:
      break;
  }
  frame = apiFrame(id, status, fromHex(tlvHex));
  if (fault == Fault::BadApiCrc) frame.back() ^= 0x5A;
  if (fault == Fault::BadApiLength) frame[4] = static_cast<uint8_t>(frame[4] + 1);
  const bool pieceFault = fault == Fault::BlockGap || fault == Fault::RepeatBlock;
  const bool chunked = frame.size() > static_cast<size_t>(identity_.blockSize);
  if (fault != Fault::None && fault != Fault::BadChannelCrc && (!pieceFault || chunked) && fault != Fault::ResendReply)
    fault_ = Fault::None;
  replyBlocks_.clear();
  // At least 1, or a block size of 0 would never advance the loop. With blocks of 100, 94 data
  // bytes make a frame of exactly 100 and one block; 95 make 101 and so two blocks, the second
  // holding one byte.
  const size_t size = static_cast<size_t>(std::max(1, identity_.blockSize));
  for (size_t at = 0; at < frame.size(); at += size)
    replyBlocks_.push_back(Bytes(frame.begin() + static_cast<std::ptrdiff_t>(at),
                                 frame.begin() + static_cast<std::ptrdiff_t>(std::min(frame.size(), at + size))));
  sending_ = replyBlocks_.size() > 1;
  if (replyBlocks_.size() == 1) {  // kept until the next reply, in case the phone asks again
    sendBlock(0, false, out);
    if (fault == Fault::ResendReply) {
      fault_ = Fault::None;
      sendBlock(0, true, out);
    }
    return;
  }
  sendBlock(0, false, out);
  if (fault == Fault::BlockGap) {
    // Block 2 follows block 0 at once, so the phone sees block 1 missing.
    if (replyBlocks_.size() > 2) sendBlock(2, false, out);
  }
}

void SimEmvReader::sendBlock(size_t index, bool resend, std::vector<Bytes>& out) {
  if (index >= replyBlocks_.size() && !(index == 0 && !replyBlocks_.empty())) return;
  const int maxIndex = static_cast<int>(replyBlocks_.size()) - 1;
  Bytes frame = c11Frame({0, resend, static_cast<int>(index), maxIndex, replyBlocks_[index]});
  // Spoils one frame only. replyBlocks_ keeps the data itself, so a resend builds the frame anew
  // with the right CRC.
  if (fault_ == Fault::BadChannelCrc) {
    fault_ = Fault::None;
    frame.back() ^= 0xFF;
  }
  out.push_back(frame);
  if (fault_ == Fault::RepeatBlock && index == 1) {
    fault_ = Fault::None;
    out.push_back(frame);
  }
}

// Carries out one update step from DF2F and returns the answer for DF30: 01 starts with a
// four-byte length and the version text, 02 adds image bytes, 03 ends with a two-byte sum. The
// answer 00 means done, 01 that the image did not match, 02 that the step was unreadable or came
// before a start.
std::string SimEmvReader::otaStep(const Bytes& data) {
  const auto tlvs = emvcard::parseTlv(data);
  const auto value = tlvs ? emvcard::find(*tlvs, "DF2F") : std::nullopt;
  const Bytes step = value ? fromHex(*value) : Bytes{};
  if (step.empty()) return "02";
  if (step[0] == 0x01 && step.size() >= 5) {
    OtaUpdate update;
    update.length = static_cast<size_t>(step[1]) << 24 | static_cast<size_t>(step[2]) << 16 |
                    static_cast<size_t>(step[3]) << 8 | step[4];
    update.version.assign(step.begin() + 5, step.end());
    ota_ = std::move(update);
    return "00";
  }
  if (!ota_) return "02";
  if (step[0] == 0x02) {
    ota_->image.insert(ota_->image.end(), step.begin() + 1, step.end());
    // The answer carries the total received so far, not the size of this piece: after pieces of
    // 200 and 100 bytes it is 00 0000012C.
    const auto n = static_cast<uint32_t>(ota_->image.size());
    return "00" + toHex({static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                         static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
  }
  if (step[0] == 0x03 && step.size() == 3) {
    unsigned sum = 0;
    for (uint8_t b : ota_->image) sum += b;
    // Both the announced length and the low 16 bits of the byte sum must agree; an image FF FF 02
    // sums to 512, so the step must read 03 02 00. The update is dropped either way, so after a
    // mismatch the phone has to begin again with step 01.
    const bool good = ota_->image.size() == ota_->length &&
                      (sum & 0xFFFF) == (static_cast<unsigned>(step[1]) << 8 | step[2]);
    if (good) firmwareVersion_ = ota_->version;
    ota_.reset();
    return good ? "00" : "01";
  }
  return "02";
}

std::string SimEmvReader::firmwareVersion() const {
  std::lock_guard g(mutex_);
  return firmwareVersion_;
}

void SimEmvReader::setCardReaderName(const std::string& name) {
  std::lock_guard g(mutex_);
  cardReaderName_ = name;
}

std::string SimEmvReader::cardReaderName() const {
  {
    std::lock_guard g(mutex_);
    if (!cardReaderName_.empty()) return cardReaderName_;
  }
  // Without a name of its own the reader looks for itself among the radio's peripherals, by
  // address, and takes the name it is listed under. The mutex is released by then, so the radio is
  // not called with it held.
  auto radio = platform::ble::Radio::shared();
  for (const auto& info : radio->peripherals())
    if (radio->peripheral(info.name).get() == this) return info.name;
  return identity_.name;
}

}  // namespace lumo::sim
