#pragma once
// The R70 library's Bluetooth LE side: one process-wide transport that scans, connects to one
// reader at a time, picks the reader's service "FF00" (a read+notify characteristic for replies,
// a write characteristic for commands), writes each command frame as one write with response and
// gathers the notifications into whole reply frames, cut by the frame's own length field.
//
// A read waits for the first data up to its time-out, keeps the window open for more, and hands
// on one whole frame. It wakes on queued data, on its deadlines and on loss of the link; on the
// main thread it keeps the main loop serving (radio events, the user's Cancel) while it waits.
// Replies are queued from the write of their command on (each write empties the queue), so a
// reply that comes before the reading thread starts its read is not lost; values that come while
// no command awaits a reply are dropped.
//
// Threads: radio events arrive on the main loop. Writes and reads run on the caller's thread; the
// receive queue and the read flags are locked, and a read's busy test-and-set is one step.
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "platform/ble/CentralManager.h"
#include "platform/ble/ConnectWithdrawal.h"
#include "platform/core/Condition.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Value.h"
#include "readers/r70/Crypto.h"

namespace lumo::r70 {

using platform::ble::PeripheralRef;

// The transport's answer to a read.
struct BtRsp {
  // 0 link not ready, 1 a packet was read, 2 no whole packet within the time-out, 3 another read
  // is in progress; as a write result: 5 nothing to write, 6 a read is in progress.
  int32_t status = 0;
  Bytes rawData;
};

struct PeripheralInfo {
  PeripheralRef peripheral;
  platform::Value advertisementData;
  int RSSI = 0;
};

// What the command client needs of the transport.
class TransDelegate {
 public:
  virtual ~TransDelegate() = default;
  // Write codes: 0 link not ready, 5 no data, 6 a read is in progress (not forced), 4 written.
  virtual int writeData(const Bytes& data) = 0;
  virtual int writeData_force(const Bytes& data, bool force) = 0;
  virtual BtRsp readDataWithTimeOut(int seconds) = 0;
  virtual BtRsp readDataWait_withTimeOut(int windowMs, int seconds) = 0;
  // The same read of a reply that another reply follows: reception stays open after it, so the
  // next one is kept even when it comes before the next read starts.
  virtual BtRsp readFirstOfTwoReplies(int windowMs, int seconds) {
    return readDataWait_withTimeOut(windowMs, seconds);
  }
  virtual bool hasData() = 0;
  virtual Bytes readBuffer() = 0;
};

// Packet assembly over a receive queue of chunks as they came: a packet is the two length bytes
// (big-endian, counting what follows) and what they count, possibly spread over several chunks or
// sharing one with the next packet.
bool queueHoldsWholePacket(const std::deque<Bytes>& queue);
// Takes one whole packet off the queue (a rest of its last chunk stays at the head); empty when
// the queue holds no whole packet.
Bytes takePacket(std::deque<Bytes>& queue);
// The most the queue holds: a command has at most two replies, each at most kMaxRecvFrame bytes.
inline constexpr size_t kMaxQueuedBytes = 2 * static_cast<size_t>(kMaxRecvFrame);
// Queues a received chunk. False when it is dropped: a head packet announcing more than
// kMaxRecvFrame bytes can never be a frame, so it goes with everything queued (the next chunk
// starts a packet again); a chunk that would take the queue past kMaxQueuedBytes is not kept.
bool queueChunk(std::deque<Bytes>& queue, Bytes chunk);
// The bytes the queue holds.
size_t queuedBytes(const std::deque<Bytes>& queue);

// Bluetooth events, all optional, with the platform's own arguments (an error is null on success).
// They arrive on the main loop, except `onReadTimeOut`, which comes from the reading thread.
class BlueToothDelegate {
 public:
  virtual ~BlueToothDelegate() = default;
  virtual void onScanTimeOut() {}
  virtual void onConnectTimeOut(const PeripheralRef& /*peripheral*/) {}
  virtual void onReadTimeOut(const PeripheralRef& /*peripheral*/) {}
  virtual void centralManagerDidUpdateState(int /*state*/) {}
  virtual void centralManager_didDiscoverPeripheral(const PeripheralRef&, const platform::Value&, int /*rssi*/) {}
  virtual void centralManager_didConnectPeripheral(const PeripheralRef&) {}
  virtual void centralManager_didFailToConnectPeripheral(const PeripheralRef&, const platform::ble::Error*) {}
  virtual void centralManager_didDisconnectPeripheral(const PeripheralRef&, const platform::ble::Error*) {}
  // The platform reports no answer to a signal-strength read of its own; a new strength comes
  // here.
  virtual void peripheralDidUpdateRSSI(const PeripheralRef&, const platform::ble::Error*) {}
  virtual void peripheral_didDiscoverServices(const PeripheralRef&, const platform::ble::Error*) {}
  // Passed on only without an error.
  virtual void peripheral_didDiscoverCharacteristicsForService(const PeripheralRef&, platform::ble::Service&,
                                                               const platform::ble::Error*) {}
  virtual void peripheral_didUpdateValueForCharacteristic(const PeripheralRef&,
                                                          platform::ble::Characteristic&,
                                                          const platform::ble::Error*) {}
  virtual void peripheral_didUpdateNotificationStateForCharacteristic(const PeripheralRef&,
                                                                      platform::ble::Characteristic&,
                                                                      const platform::ble::Error*) {}
  virtual void peripheral_didWriteValueForCharacteristic(const PeripheralRef&, platform::ble::Characteristic&,
                                                         const platform::ble::Error*) {}
};

class BlueToothSDK : public TransDelegate,
                     public platform::ble::CentralManagerDelegate,
                     public platform::ble::PeripheralDelegate {
 public:
  static constexpr int kDefaultWindowMs = 200;

  static BlueToothSDK& sharedInstance();
  BlueToothSDK();
  ~BlueToothSDK() override;

  // ---- link operations ----
  bool isBlueToothEnable() const;
  bool isBlueToothConnected() const;
  bool isReadWriteCharacteristicReady() const;
  bool scanForPeripheralsWithTimeOut(int seconds);
  void stopScanPeripherals();
  // False for no peripheral. A new connect forgets the characteristics of the previous one.
  bool connect_withTimeOut(const PeripheralRef& peripheral, int seconds);
  void disConnect(const PeripheralRef& peripheral);
  // Gives up the connect of `peripheral` (its time-out passed): the radio's pending connect is
  // cancelled or the link closed, the transport forgets the reader and its characteristics (a
  // read waiting on it ends with status 0), and the closing is not passed on to the delegate.
  void withdrawConnect(const PeripheralRef& peripheral);
  PeripheralRef peripheral() const;

  void setDelegate(BlueToothDelegate* delegate);
  // A read's time-out, passed on to the delegate with the held peripheral (none when none).
  void onReadTimeOut(const PeripheralRef& peripheral);

  // ---- TransDelegate ----
  int writeData(const Bytes& data) override { return writeData_force(data, false); }
  int writeData_force(const Bytes& data, bool force) override;
  BtRsp readDataWithTimeOut(int seconds) override { return readDataWait_withTimeOut(kDefaultWindowMs, seconds); }
  BtRsp readDataWait_withTimeOut(int windowMs, int seconds) override {
    return read(windowMs, seconds, false);
  }
  BtRsp readFirstOfTwoReplies(int windowMs, int seconds) override { return read(windowMs, seconds, true); }
  bool hasData() override;
  Bytes readBuffer() override;

  void clearBuffer();
  void writeBuffer(const Bytes& value);
  // The bytes queued for reads.
  size_t bufferedBytes() const;

  // ---- platform reports ----
  void centralManagerDidUpdateState(platform::ble::ManagerState state) override;
  void centralManager_didDiscoverPeripheral(const PeripheralRef& p, const platform::Value& adv, int rssi) override;
  void centralManager_didConnectPeripheral(const PeripheralRef& p) override;
  void centralManager_didFailToConnectPeripheral(const PeripheralRef& p, const platform::ble::Error* e) override;
  void centralManager_didDisconnectPeripheral(const PeripheralRef& p, const platform::ble::Error* e) override;
  void peripheral_didDiscoverServices(platform::ble::Peripheral& p, const platform::ble::Error* e) override;
  void peripheral_didDiscoverCharacteristicsForService(platform::ble::Peripheral& p, platform::ble::Service& s,
                                                       const platform::ble::Error* e) override;
  void peripheral_didUpdateValueForCharacteristic(platform::ble::Peripheral& p, platform::ble::Characteristic& c,
                                                  const platform::ble::Error* e) override;
  void peripheral_didWriteValueForCharacteristic(platform::ble::Peripheral& p, platform::ble::Characteristic& c,
                                                 const platform::ble::Error* e) override;
  void peripheral_didUpdateNotificationStateForCharacteristic(platform::ble::Peripheral& p,
                                                              platform::ble::Characteristic& c,
                                                              const platform::ble::Error* e) override;
  void peripheralDidUpdateRSSI(platform::ble::Peripheral& p, const platform::ble::Error* e) override;

 private:
  BtRsp read(int windowMs, int seconds, bool moreFollow);
  bool connectedLocked() const;
  bool readyLocked() const;
  bool wholePacketLocked() const { return queueHoldsWholePacket(buffer_); }
  // Waits until `done` holds (checked under the lock) or `deadline`; wakes on every event.
  void waitUntil(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done, platform::MonoTime deadline);
  void wake();
  BlueToothDelegate* delegate() const;

  mutable std::mutex mutex_;
  platform::Condition changed_;
  std::unique_ptr<platform::ble::CentralManager> manager_;
  bool isConnected_ = false;
  bool readFinish_ = true;
  // Reply notifications are queued: from a command's write (or a read) to the end of the read of
  // its last reply.
  bool isWaitingForData_ = false;
  int centralState_ = 0;
  PeripheralRef peripheral_;
  std::shared_ptr<platform::ble::Characteristic> writeCharacteristic_;
  std::shared_ptr<platform::ble::Characteristic> readCharacteristic_;
  std::map<std::string, PeripheralInfo> peripheralInfos_;
  std::deque<Bytes> buffer_;
  platform::TimerRef scanTimer_;
  platform::TimerRef connectTimer_;
  // Connects given up: their links' closing is not reported.
  platform::ble::ConnectWithdrawal withdrawal_;
  BlueToothDelegate* delegate_ = nullptr;
};

}  // namespace lumo::r70
