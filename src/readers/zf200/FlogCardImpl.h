#pragma once
// The card-read controller of the ZF200 driver: on a worker it prompts on the reader's screen,
// waits for a swipe or a chip card (with a confirmed stripe fall-back for chip cards), runs the
// reader's EMV kernel, lets the reader take the PIN on its own keypad, has the reader encrypt
// track, chip, PIN and MAC data under its key index 1 with a fresh encryption factor for each,
// and hands the finished card record to its listener.
//
// Encryption factor: 8 bytes, four random bytes (from the secure generator), FF, and the read's
// six-digit transaction serial as three BCD bytes; the record carries each random part right
// after what it protects, so the host rebuilds the factor from the record and the serial.
//
// Threads: start, stop and the pay result come from the driver's threads, the card loop runs on a
// worker of the global queue. The flags, the read's fields and the buffers are guarded by one
// lock (two threads write them; unguarded, a stop could tear a buffer the worker is filling);
// every read carries a number, and a record or card number of a read that was stopped
// meanwhile is dropped, never delivered.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "readers/zf200/Tool.h"
#include "readers/zf200/arq/EmvParam.h"

namespace lumo::zf200 {

class FlotCardListener {
 public:
  virtual ~FlotCardListener() = default;
  virtual void onFlotError(int code, const std::string& message) = 0;
  // The record as upper-case hexadecimal text, the card number, the kind (1 chip, 2 stripe).
  virtual void onBackDesData(const std::string& record, const std::string& cardNo, int type) = 0;
  virtual void onBankCardNo(const std::string& cardNo, bool onlyReadCard) = 0;
  virtual void onBackTransStatus(int status) = 0;
  virtual void onBackCancelFLot() = 0;
  virtual bool isNewVersion() = 0;
  virtual std::optional<std::string> getFlotDeviceInfo() = 0;
  virtual bool getConnectState() = 0;
};

class FlogCardImpl {
 public:
  // Progress statuses.
  static constexpr int kStatusRecordPrepared = 2;
  static constexpr int kStatusPinTaken = 3;
  static constexpr int kStatusLoopEnded = 5;

  // The one controller, with its listener set (not owned; null drops the reports).
  static FlogCardImpl& getFlotCardCtr(std::shared_ptr<FlotCardListener> listener);

  // 1 started; -1 a read runs already; the EMV library's code when it cannot be initialised.
  int startFlotCard(int transType, const std::string& cash, const std::string& transNo, const std::string& orderId,
                    bool readCardNo);
  void stopFlotCard(bool userStop);
  bool getFlotCardStatus() const;
  // Whether the read waits for a card on the reader right now.
  bool waitsForCard() const;
  void releaseInfo() {}
  // Shows the reason; for a chip card with field 55 data, completes the EMV transaction with the
  // authorisation response "00" when approved and "05" when refused.
  void sendPayResult(bool ok, const std::string& reason, const Bytes& field55, int length);
  void showMainView();

  // Property accessors. The buffers hold the card record and the MAC input being built; a read
  // replaces both with new empty ones at its start and at every stop.
  std::shared_ptr<FlotCardListener> flotListener() const;
  void setFlotListener(std::shared_ptr<FlotCardListener> l);
  Bytes dataBuffer() const;
  void setDataBuffer(Bytes buffer);
  Bytes macBuffer() const;
  void setMacBuffer(Bytes buffer);

  static std::string convertTransType(int type);
  // Record pieces, for tests.
  static std::string createPanSer(const std::string& value);
  static std::string processExpDate(const std::string& value);
  // The 8-byte factor of a random part (4 bytes) and a six-digit serial.
  static Bytes factor(const Bytes& random, const std::string& serial);

  FlogCardImpl();
  ~FlogCardImpl();

 private:
  struct Read;
  void processFlotCard(uint64_t run);
  int processMagcFlot(uint64_t run);
  int processDownTrans(uint64_t run);
  // In a card-number-only read: shows and reports the number and stops (true); else false.
  bool endCardNoRead(uint64_t run, const std::string& cardNo);
  void processIccFlot(uint64_t run);
  int startEmv(uint64_t run, int mode);
  void retEmvDeal(uint64_t run);
  void showTransResult(uint64_t run, int t, int r);
  void backOnErr(uint64_t run, int code, std::string message);
  void stopEmv(int mode);
  // Screen output with the read's trans type; the read's card-number-only flag unless one is given.
  // Always 0.
  int transBeginShow(uint64_t run, const std::string& content, double amount,
                     std::optional<bool> readCardNo = {});
  int waitKey(int timeOutMs, uint8_t* key);
  // Record steps.
  int desMagcData(uint64_t run, const std::string& cardNo, const Bytes& expiry, const std::optional<Bytes>& track2,
                  const std::optional<Bytes>& track3);
  int startInputPin(uint64_t run, const std::string& cardNo, const Bytes& expiry);
  int collectIccData(uint64_t run, const std::string& cardNo);
  int desIccData(uint64_t run, const std::string& iccData, const std::string& pan, const std::string& panSer,
                 const std::string& expDate);
  int desMacData(uint64_t run, int kind, const std::string& cardNo);
  // Encrypts under a fresh factor: the reader's result as bytes and the random part, or the code.
  int encrypt(const Bytes& data, Bytes* out, Bytes* random);
  Bytes newRandom() const;
  // The chip PIN key factor of the read (its serial `myTransNo`): 16 hex digits; its random part
  // is kept for the record.
  std::string createIccPinKey();
  bool running(uint64_t run) const;
  double cash() const;

  mutable std::mutex mutex_;
  std::shared_ptr<FlotCardListener> listener_;
  uint64_t run_ = 0;  // moves on at every start and stop
  bool transFlag_ = false;
  bool inTrade_ = false;
  bool isCanStop_ = true;
  bool cardWait_ = false;
  bool selfStopFlot_ = false;
  bool myReadCardNo_ = false;
  bool onlyIccTrans_ = false;
  bool showIccAlert_ = false;
  // The EMV library of the read: from its start, dropped once a stripe card was read; it stays
  // after a chip card for the second phase. Only its presence is kept: the screen, stripe, chip,
  // encryption and EMV wrappers are made per command, since wrappers first made at a start would be
  // missing before it, and the host's answer and the idle screen would then show nothing.
  bool mEmvLib_ = false;
  std::string myTransNo_, myOrderId_, myCash_ = "0";
  // Starts as a payment, not 0: a result shown before any read would otherwise be labelled a
  // pre-authorisation, which this application never makes.
  int myTransType_ = 2;
  std::string iccDesPinRandom_;  // the 8 random hexadecimal digits of the chip PIN key factor
  Bytes pin_;  // the PIN block of the read's EMV result (8 bytes), empty when none was taken
  Bytes dataBuffer_, macBuffer_;
  EmvReturn mEmvReturn_;
};

}  // namespace lumo::zf200
