/*
 * Puts an integrated EMV reader behind a paired Bluetooth accessory. onReceive checks the phone's
 * writes, strips their accessory frame and hands the data to the reader's hear(); frames the
 * reader sends come back through its sent tap, are wrapped and go out on the accessory link. One
 * reader file, shared under a mutex, supplies identities to make().
 */
#include "sim/readers/integrated/SimClassicEmvReader.h"

#include "readers/rivar/link/GA_GenericBTv2Controller.h"

namespace lumo::sim {

namespace {

uint8_t checkByte(const std::vector<uint8_t>& data) {
  unsigned sum = 0;
  for (uint8_t b : data) sum += b;
  const unsigned length = data.size() & 0xFF;
  // For the single data byte 50 this is 245 - 80 - 2 = 163, or A3. Unsigned arithmetic wraps, so
  // the mask also holds when the sum exceeds 245.
  return static_cast<uint8_t>((245u - sum - 2u * length) & 0xFF);
}

std::mutex& fileMutex() {
  static auto* m = new std::mutex();
  return *m;
}

std::optional<ReaderFile>& storedFile() {
  static auto* f = new std::optional<ReaderFile>();
  return *f;
}

}  // namespace

void SimClassicEmvReader::setReaderFile(const ReaderFile* file) {
  std::lock_guard g(fileMutex());
  if (file)
    storedFile() = *file;
  else
    storedFile().reset();
}

SimClassicEmvReader::SimClassicEmvReader(const std::string& name, SimEmvReader::Identity identity)
    : reader_(std::make_shared<SimEmvReader>(std::move(identity))) {
  reader_->setCardReaderName(name);
  reader_->setSentTap([this](const Bytes& frame) { send(accessoryFrame(frame)); });
}

SimClassicEmvReader::~SimClassicEmvReader() {
  // The tap holds a bare pointer to this object, so it is taken off before the members go.
  reader_->setSentTap(nullptr);
}

std::shared_ptr<SimClassicEmvReader> SimClassicEmvReader::make(const std::string& name,
                                                               const std::string& kind,
                                                               const ReaderFile* file) {
  if (kind != "m360" && kind != "m361" && kind != "m188") return nullptr;
  std::optional<SimEmvReader::Identity> identity;
  if (file) {
    identity = SimEmvReader::identityFor(kind, file);
  } else {
    // identityFor reads the stored file through a pointer, so the lock covers the whole call; the
    // identity comes back as a copy.
    std::lock_guard g(fileMutex());
    identity = SimEmvReader::identityFor(kind, storedFile() ? &*storedFile() : nullptr);
  }
  if (!identity) return nullptr;
  return std::make_shared<SimClassicEmvReader>(name, *identity);
}

std::vector<std::string> SimClassicEmvReader::protocolStrings() const {
  return {rivar::GA_GenericBTv2Controller::kProtocolOfRIVAR};
}

SimClassicEmvReader::Bytes SimClassicEmvReader::accessoryFrame(const Bytes& data) {
  const auto length = static_cast<uint8_t>(data.size() & 0xFF);
  Bytes out{0x95, 0x19, static_cast<uint8_t>(length + 8), 0x1B, 0x12, 0x82, length, 0x00};
  out.insert(out.end(), data.begin(), data.end());
  out.push_back(checkByte(data));
  return out;
}

std::optional<SimClassicEmvReader::Bytes> SimClassicEmvReader::phoneFrameData(const Bytes& frame) {
  if (frame.size() < 8 || frame[0] != 0x95 || frame[1] != 0x19 || frame[3] != 0x1B || frame[4] != 0x12 ||
      frame[5] != 0x82)
    return std::nullopt;
  const size_t length = frame[6];
  // Seven header bytes, the data and the check byte make length + 8. The reader's own frames carry
  // one more 00 and so do not pass here.
  if (frame.size() != length + 8 || frame[2] != static_cast<uint8_t>(length + 8)) return std::nullopt;
  Bytes data(frame.begin() + 7, frame.end() - 1);
  if (checkByte(data) != frame.back()) return std::nullopt;
  return data;
}

void SimClassicEmvReader::onReceive(const Bytes& frame) {
  const auto data = phoneFrameData(frame);
  if (!data) {
    std::lock_guard g(mutex_);
    ++malformed_;
    return;
  }
  reader_->hear(*data);
}

int SimClassicEmvReader::malformedWrites() const {
  std::lock_guard g(mutex_);
  return malformed_;
}

}  // namespace lumo::sim
