#include "readers/zf200/arq/ArqService.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Singletons.h"
#include "readers/zf200/arq/Log.h"

namespace lumo::zf200 {

namespace {

constexpr const char* kServiceTag = "ArqService";
constexpr const char* kFunctionTag = "ArqServerFunction";

std::mutex& serviceGuard() {
  static auto* m = new std::mutex();
  return *m;
}

std::unique_ptr<ArqService>& serviceInstance() {
  static auto* p = new std::unique_ptr<ArqService>();
  return *p;
}

}  // namespace

std::atomic<int> ArqService::frame_sequence{1};

ArqService* ArqService::sharedInstance() {
  // Guarded: two first calls on concurrent queues would make two services, and a reply could reach
  // the one no command waits on.
  std::lock_guard guard(serviceGuard());
  auto& service = serviceInstance();
  if (!service) {
    service = std::make_unique<ArqService>();
    platform::Singletons::registerReset("zf200.ArqService", [] {
      std::lock_guard g(serviceGuard());
      serviceInstance().reset();
      frame_sequence = 1;
    });
  }
  return service.get();
}

void ArqService::ExchangeLock::lock() {
  std::unique_lock lock(mutex_);
  free_.wait(lock, [this] { return !held_; });
  held_ = true;
}

void ArqService::ExchangeLock::unlock() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  free_.notifyAll();
}

ArqService::ArqService() = default;
ArqService::~ArqService() = default;

void ArqService::setDataTransmit(std::shared_ptr<DataTransmitWrapper> transmit) {
  // Waits for a command waiting on its reply: rebinding under it would lose the reply it waits for.
  auto exchange = lockExchange();
  std::lock_guard lock(bindingMutex_);
  transmit_ = std::move(transmit);
}

void ArqService::setTransceiver(std::shared_ptr<ArqTransceiver> transceiver) {
  // Waits for a command waiting on its reply: a new transceiver would take that reply while the
  // command reads the old one and fails.
  auto exchange = lockExchange();
  std::lock_guard lock(bindingMutex_);
  transceiver_ = std::move(transceiver);
}

std::shared_ptr<ArqTransceiver> ArqService::getTransceiver() const {
  std::lock_guard lock(bindingMutex_);
  return transceiver_;
}

std::shared_ptr<ArqTransceiver> ArqService::transceiverForStep() {
  std::lock_guard lock(bindingMutex_);
  // No wrapper bound one yet: the command would build its package on no transceiver (a crash).
  if (!transceiver_) transceiver_ = std::make_shared<ArqSimpleTransceiver>();
  return transceiver_;
}

// ---------------------------------------------------------------------------------------------
// Sending

Bytes ArqService::packetframe(const uint8_t* package) const {
  Bytes frame;
  if (!package) return frame;  // no package: reading its LEN would crash
  const int len = static_cast<int>(ArqConverts::bcd2Dec(package, 2, 2));
  frame.reserve(static_cast<size_t>(len) + 11);
  frame.push_back(0x02);
  frame.push_back(0x81);
  frame.push_back(0x01);
  frame.push_back(static_cast<uint8_t>(frame_sequence.load()));
  frame.insert(frame.end(), package, package + len + 4);
  const uint16_t crc =
      static_cast<uint16_t>(CRC16::crc16(0, frame.data(), 1, static_cast<int>(frame.size()) - 1));
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
  frame.push_back(0x03);
  return frame;
}

int ArqService::arqSendFrame(const uint8_t* package) {
  std::shared_ptr<DataTransmitWrapper> transmit;
  {
    std::lock_guard lock(bindingMutex_);
    transmit = transmit_;
  }
  if (!transmit) {
    Log::e(kServiceTag, "mDataTransmit == null");
    return -1000;
  }
  Bytes frame = packetframe(package);
  const int sent = transmit->_arq_send_frame(frame.data(), static_cast<int>(frame.size()));
  return sent == static_cast<int>(frame.size()) ? 0 : -1;
}

int ArqService::arqSendReceive(const uint8_t* package, int /*len*/, int timeOutMs) {
  std::shared_ptr<ArqTransceiver> transceiver = getTransceiver();
  std::unique_lock lock(mutex_);
  int seq = frame_sequence.load();
  frame_sequence = seq > 254 ? 1 : seq + 1;
  int ret = arqSendFrame(package);
  if (ret != 0) {
    Log::e(kServiceTag, "Send frame failed. ret = %d", ret);
    return ret;
  }
  // No transceiver bound: no reply can be taken (the receiver refuses frames), so no wait; it fails.
  if (transceiver && !transceiver->getReceiveFlag()) {
    Log::i(kServiceTag, "wait for frame receiving...");
    const uint64_t finish = finishCount_;  // a link end counted from here ends this wait (see below)
    // Marked waiting: a reply arriving when no command waits is not taken (a late one would mark a
    // transceiver whose command already gave up).
    awaiting_ = true;
    const platform::MonoTime deadline =
        platform::addSaturated(platform::Clock::now(), platform::millis(timeOutMs));
    // Waits for the flag, not one wake-up: a spurious wake-up would fail a command whose reply is on
    // its way.
    cond_.waitUntil(lock, deadline, [&] { return transceiver->getReceiveFlag() || finishCount_ != finish; });
    awaiting_ = false;
  }
  lock.unlock();
  Log::i(kServiceTag, "arqReceiveLock unlocked");
  ret = transceiver && transceiver->getReceiveFlag() ? 0 : -1;
  if (ret != 0) Log::e(kServiceTag, "Recv error...");
  Log::i(kServiceTag, ("arqSendReceive return: " + std::to_string(ret)).c_str());
  return ret;
}

void ArqService::OnFinishService() {
  std::lock_guard lock(mutex_);
  ++finishCount_;
  cond_.notifyAll();
}

// ---------------------------------------------------------------------------------------------
// Receiving

void ArqService::dropPartialReply() {
  std::lock_guard collect(collectMutex_);
  resetCollect();
}

void ArqService::resetCollect() {
  collecting_ = false;
  frameLen_ = 0;
  count_ = 0;
}

int ArqService::arqOnFrameReceived(const uint8_t* chunk, int len) {
  if (!getTransceiver()) {
    Log::e(kServiceTag, "arqOnFrameReceived: mTransceiver NULL");
    return -1;
  }
  std::lock_guard collect(collectMutex_);
  // An empty chunk adds nothing to a frame being collected, and while idle it has no start byte.
  if (!chunk || len <= 0) return collecting_ ? 0 : -1;
  if (!collecting_) {
    if (chunk[0] != 0x02) return -1;  // a reply frame starts a chunk
    resetCollect();
    collecting_ = true;
  }
  // What runs past the collection buffer is dropped: a frame fits it whole (LEN at most 1013), so
  // only bytes after the frame are lost, as they are when the frame is parsed.
  const int n = std::min(len, kCollectSize - count_);
  std::memcpy(collect_ + count_, chunk, static_cast<size_t>(n));
  count_ += n;
  if (frameLen_ == 0) {
    if (count_ < 8) return 0;  // LEN not here yet
    const int dataLen = static_cast<int>(ArqConverts::bcd2Dec(collect_, 6, 2));
    if (dataLen > kMaxReplyData) {
      Log::e(kServiceTag, "receive frame error. ret = %d", -1);
      resetCollect();
      return -1;
    }
    frameLen_ = dataLen + 11;
  }
  if (count_ < frameLen_) return 0;
  // The frame is complete: the first valid frame in what was collected is the reply; bytes after
  // it (a last piece running past the frame's end) are dropped, not the piece: refusing it would
  // lose a complete reply and fail the command waiting for it.
  return parseCollected();
}

int ArqService::parseCollected() {
  const int count = count_;
  resetCollect();
  // Parsed apart, not into the current transceiver: a late or foreign reply would overwrite the
  // package of the command waiting there.
  const int ret = parser_.receiveframe(collect_, count);
  if (ret < 0) {
    Log::e(kServiceTag, "receive frame error. ret = %d", ret);
    return ret;
  }
  std::shared_ptr<ArqTransceiver> transceiver = getTransceiver();
  const uint8_t* reply = parser_.getTransceiverBuffer();
  std::lock_guard lock(mutex_);
  // Nobody waits for it: a second copy would overwrite the reply the command is reading, and a late
  // one, after its command gave up, would mark the transceiver as holding a reply nobody asked for.
  if (!transceiver || !awaiting_ || transceiver->getReceiveFlag()) return ret;
  if (reply[0] != transceiver->getCurrentCmdType() || reply[1] != transceiver->getCurrentCmdId()) return ret;
  // Kept in the transceiver's buffer, where its command reads it, and in no received-data list:
  // such a list is never read and would grow by every reply for the life of the process.
  std::memcpy(transceiver->getTransceiverBuffer(), reply, static_cast<size_t>(ret));
  transceiver->setReceiveFlag(true);
  cond_.notifyAll();
  return ret;
}

// ---------------------------------------------------------------------------------------------
// Command step

ArqServerFunction::ArqServerFunction(ArqService* service) : mArqService(service) {
  if (!service) Log::e(kFunctionTag, "mArqService == null");
}

ArqServerFunction::Step::Step(ArqService* service) {
  if (service) {
    // One step at a time: the driver issues commands from concurrent queues, and two at once would
    // mix their parameters in the shared transceiver and take each other's replies.
    lock_ = service->lockExchange();
    transceiver_ = service->transceiverForStep();
  } else {
    transceiver_ = std::make_shared<ArqSimpleTransceiver>();
  }
  // Parameters left by a command that ended before its package was built must not go out with this one.
  transceiver_->clearParameters();
}

int ArqServerFunction::sendRecvMessage(int type, int id, ArqTransceiver* transceiver) {
  if (!mArqService) {
    Log::e(kFunctionTag, "mArqService == null");
    return -1000;
  }
  // No transceiver: no package to build, refused like one that cannot be built instead of crashing.
  if (!transceiver) return -2;
  int len = 0;
  uint8_t* package = transceiver->buildSendPackage(type, id, &len);
  if (!package) {
    Log::e(kFunctionTag, "sendRecvMessage arqbuf == null.");
    // The previous command's reply, whose TYPE and ID the builder has just overwritten, is no reply.
    transceiver->setReceiveFlag(false);
    return -2;
  }
  const int timeOut = transceiver->getArqTimeOut();
  transceiver->setReceiveFlag(false);
  const int ret = mArqService->arqSendReceive(package, len, timeOut);
  if (ret != 0) {
    Log::e(kFunctionTag, "Send or receive frame error, Code: %d", ret);
    return ret;
  }
  Log::i(kFunctionTag, "send and receive a frame success.");
  transceiver->setReceiveFlag(true);
  return 0;
}

int ArqServerFunction::exchange(ArqTransceiver* transceiver, int type, int id, const char* tag) {
  if (sendRecvMessage(type, id, transceiver) < 0) {
    Log::e(tag, "IO Error!");
    return -1;
  }
  return 0;
}

std::optional<long> ArqServerFunction::payloadBcd(const ArqTransceiver* transceiver, int index, int n) {
  uint8_t bytes[8];
  if (!transceiver || n <= 0 || n > 8 || transceiver->getFrameData(bytes, n, index, n) != n)
    return std::nullopt;
  const long value = ArqConverts::bcd2Dec(bytes, n);
  // Refused as malformed: past 8 digits it would go on as a handle, position or size the library
  // refuses to send back.
  if (value > ArqConverts::kMaxEightDigits) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------------------------
// Receiver

DataReceiver* DataReceiver::sharedInstance() {
  static DataReceiver receiver;
  return &receiver;
}

int DataReceiver::onArqDataReceived(const Bytes& data) {
  return onArqDataReceived(data.data(), static_cast<int>(data.size()));
}

int DataReceiver::onArqDataReceived(const uint8_t* data, int len) {
  return ArqService::sharedInstance()->arqOnFrameReceived(data, len);
}

void DataReceiver::onArqFinishService() {
  ArqService::sharedInstance()->OnFinishService();
}

void DataReceiver::onArqLinkEnded() {
  ArqService::sharedInstance()->dropPartialReply();
}

}  // namespace lumo::zf200
