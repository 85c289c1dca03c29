#pragma once
// The arq exchange: one process-wide service that frames a command's package, hands the frame to
// the transport, blocks the calling worker until the matching reply, a link drop
// (OnFinishService) or the command's time-out, and re-assembles replies from the chunks the link
// delivers on the main loop.
//
// One exchange at a time: a command step (ArqServerFunction::Step) holds the exchange lock from
// taking the transceiver to reading its reply; replacing the transceiver waits for that lock too,
// so a command object created meanwhile never swaps the transceiver under a waiting command.
// The wait is a condition with a deadline on the platform clock; it ends only on the matching
// reply, OnFinishService or the deadline (a spurious wake-up goes back to waiting).
//
// Commands block: never run one on the thread that delivers the chunks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/core/Condition.h"
#include "readers/zf200/arq/ArqTransceiver.h"

namespace lumo::zf200 {

// The link below the library: takes one whole frame, returns the number of bytes accepted.
class DataTransmit {
 public:
  virtual ~DataTransmit() = default;
  virtual int _arq_send_frame(const uint8_t* frame, int len) = 0;
};

class DataTransmitWrapper {
 public:
  explicit DataTransmitWrapper(std::shared_ptr<DataTransmit> transmit) : transmit_(std::move(transmit)) {}
  // No transport object: nothing accepted (-1) rather than a call through nothing (a crash).
  int _arq_send_frame(const uint8_t* frame, int len) { return transmit_ ? transmit_->_arq_send_frame(frame, len) : -1; }

 private:
  std::shared_ptr<DataTransmit> transmit_;
};

class ArqService {
 public:
  // The largest reply frame the collection buffer holds (LEN at most 1013).
  static constexpr int kCollectSize = 1024;
  static constexpr int kMaxReplyData = kCollectSize - 11;

  // The service, made once on first call; under a guard, since two first calls on concurrent queues
  // would otherwise make two services and a reply could reach the one no command waits on.
  static ArqService* sharedInstance();
  // Process-wide SEQ counter, 1 at start; advanced before each frame (above 254 becomes 1).
  static std::atomic<int> frame_sequence;

  // The exchange lock: a waiting taker blocks on a platform condition, so that the virtual clock
  // sees it as waiting and moves on.
  class ExchangeLock {
   public:
    void lock();
    void unlock();

   private:
    std::mutex mutex_;
    platform::Condition free_;
    bool held_ = false;
  };

  ArqService();
  ~ArqService();
  ArqService(const ArqService&) = delete;
  ArqService& operator=(const ArqService&) = delete;

  // Both wait for the exchange in progress, if any, before replacing: a transceiver swapped under a
  // waiting command would take its reply while the command reads the old one and fails.
  void setDataTransmit(std::shared_ptr<DataTransmitWrapper> transmit);
  void setTransceiver(std::shared_ptr<ArqTransceiver> transceiver);
  std::shared_ptr<ArqTransceiver> getTransceiver() const;

  // The whole frame of a package (TYPE, ID, LEN, DATA) with the current SEQ.
  Bytes packetframe(const uint8_t* package) const;
  // 0 when the transport took exactly the frame; -1 when it took another count; -1000 unbound.
  int arqSendFrame(const uint8_t* package);
  // Sends and waits for the matching reply: 0 when it arrived, -1 when the wait ended without it,
  // the arqSendFrame code when sending failed. Runs inside a command step.
  int arqSendReceive(const uint8_t* package, int len, int timeOutMs);
  // One received chunk: 0 while the frame is incomplete, negative for a refused chunk or frame,
  // else the parsed reply's LEN + 4.
  int arqOnFrameReceived(const uint8_t* chunk, int len);
  // Ends the wait of the command in progress, which then fails; no effect without one.
  void OnFinishService();
  // The link ended: a reply it cut short is dropped. Its rest never comes, and the next link's
  // first reply would be taken for it (and lost, with the command waiting for it).
  void dropPartialReply();

  // The exchange lock a command step holds.
  std::unique_lock<ExchangeLock> lockExchange() { return std::unique_lock<ExchangeLock>(exchange_); }
  // With the exchange lock held: the current transceiver, made when there is none yet (a command
  // before any object bound one would otherwise work on no transceiver at all).
  std::shared_ptr<ArqTransceiver> transceiverForStep();

 private:
  void resetCollect();
  int parseCollected();

  ExchangeLock exchange_;  // one command step at a time

  mutable std::mutex bindingMutex_;
  std::shared_ptr<DataTransmitWrapper> transmit_;
  std::shared_ptr<ArqTransceiver> transceiver_;

  std::mutex mutex_;  // the condition's lock: receive flag, waiting state
  platform::Condition cond_;
  bool awaiting_ = false;
  uint64_t finishCount_ = 0;

  // Re-assembly, on the delivery thread.
  std::mutex collectMutex_;
  bool collecting_ = false;
  int frameLen_ = 0;  // LEN + 11 once known
  int count_ = 0;
  uint8_t collect_[kCollectSize] = {};
  // Replies are parsed here and copied into the current transceiver only when they answer the
  // waiting command: parsing into it would let a late or foreign reply overwrite its package.
  ArqSimpleTransceiver parser_;
};

// Base of every command module: runs one request and reply on the service.
class ArqServerFunction {
 public:
  explicit ArqServerFunction(ArqService* service);
  virtual ~ArqServerFunction() = default;

  // 0 on success; -1000 without service, -2 when the package cannot be built, else the exchange's
  // code. Sets the receive flag on success.
  int sendRecvMessage(int type, int id, ArqTransceiver* transceiver);

 protected:
  // One command step: holds the exchange lock and the transceiver (whose parameter list starts
  // empty) until it goes out of scope. Without a service it works on a transceiver of its own, and
  // the exchange then fails with -1000.
  // Steps are serialised here although the caller owes one command at a time: the driver runs its
  // start-up commands and the card read on concurrent queues, and two commands at once would mix
  // their parameters in the one shared transceiver and take each other's replies.
  class Step {
   public:
    explicit Step(ArqService* service);
    ArqTransceiver* operator->() const { return transceiver_.get(); }
    ArqTransceiver* get() const { return transceiver_.get(); }

   private:
    std::unique_lock<ArqService::ExchangeLock> lock_;
    std::shared_ptr<ArqTransceiver> transceiver_;
  };

  // The exchange of a step: 0, or -1 with "IO Error!" under `tag` when it failed.
  int exchange(ArqTransceiver* transceiver, int type, int id, const char* tag);
  // A BCD number of n payload bytes at `index`; nullopt when the payload does not hold them or
  // they read above ArqConverts::kMaxEightDigits (nibbles above 9: no number of the reader's).
  static std::optional<long> payloadBcd(const ArqTransceiver* transceiver, int index, int n);

  ArqService* mArqService;
};

// Entry of received data and link ends (the driver calls it on the main loop).
class DataReceiver {
 public:
  static DataReceiver* sharedInstance();
  int onArqDataReceived(const Bytes& data);
  int onArqDataReceived(const uint8_t* data, int len);
  void onArqFinishService();
  // The link ended (see ArqService::dropPartialReply).
  void onArqLinkEnded();
};

}  // namespace lumo::zf200
