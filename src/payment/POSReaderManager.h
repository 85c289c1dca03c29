#pragma once
// The flow the audio-jack and the Bluetooth reader managers share: at most one pending callback
// per operation, the communication step that decides which callback an adapter's report
// completes, the adapter of the current reader type as the receiver of every request, and the
// PIN typed on the phone for readers that hand over card data without one.
//
// Requests arrive on the main thread. Adapters report on their reader library's threads: every
// report moves to the main loop before it touches the manager, so callbacks run on the main
// thread. A read that is cancelled or reset ends once (one "已取消") and the adapter's later
// reports of that read are ignored.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "payment/POSBaseManager.h"
#include "platform/core/Clock.h"
#include "readers/adapter/AudioBaseManager.h"
#include "readers/adapter/VKPOSDelegate.h"

namespace lumo {

class PasswordInputViewController;

class POSReaderManager : public POSBaseManager,
                         public VKPOSDelegate,
                         public std::enable_shared_from_this<POSReaderManager> {
 public:
  // Posted (userInfo: the reader type) when a pending detection stops being driven by anything
  // (the link down at the pick, the scan screen closed with nothing connecting): it waits for its
  // row to be picked again.
  static constexpr const char* kDetectionParkedNotification = "POSDetectionParked";

  // Communication steps.
  static constexpr int kStepIdle = 0;
  static constexpr int kStepDetecting = 10;
  static constexpr int kStepReadingSerial = 11;
  static constexpr int kStepReadingCardNumber = 12;
  static constexpr int kStepReadingCardData = 13;

  ~POSReaderManager() override;

  void startDetect(int posType, DetectCallback complete) override;
  void getPsamNumber(SerialCallback result) override;
  void getCardNumber(StatesCallback states, CardNumberCallback result) override;
  void getCardData(StatesCallback states, CardDataCallback result) override;
  // Stops the read on the reader; a pending card read ends with state 2 "已取消" (or, when it has
  // no states callback, its result callback fails with "已取消"), once.
  void cancelSwipeAction() override;
  // Forgets the detection and every pending callback but the detection's.
  void resetElements() override;
  // Tells the reader the host result (where its adapter offers it).
  virtual void posPaySucceed(bool succeeded, const std::string& msg);
  // Prints receipt lines joined by "," (only the audio reader with printer prints).
  virtual void posPrint(const std::string& text) {}

  // An alert titled with the text, no message, the one button "确定".
  static void showAlertMSG(const std::string& text);

  int currentPOSCOMMType() const { return step_; }
  int oldPOSType() const { return oldPOSType_; }
  bool hasPendingDetection() const { return static_cast<bool>(posDetectComplete_); }
  // A pending detection that something drives (a connect, a scan screen, a serial request): not
  // one that the link being down stopped (no headset, Bluetooth off: its alert told it), which
  // waits for the person to pick the row again, with nothing running meanwhile.
  bool detectionRunning() const { return hasPendingDetection() && !detectionParked_; }
  bool hasPendingCardRead() const { return getCardDataResult_ || getCardNumber_; }
  // Since when the pending card read has waited for the reader's first answer (a state, the card
  // number or the card data): the phone and the reader are mid-exchange. Nullopt once answered.
  std::optional<platform::MonoTime> unansweredReadSince() const {
    return hasPendingCardRead() ? readAskedAt_ : std::nullopt;
  }
  // The phone's PIN screen is up for the pending card read (its reader handed the card over).
  bool phonePinShown() const { return !pinScreen_.expired(); }
  // Counts the card reads begun or ended: a step put off for one read finds another number.
  uint64_t readNumber() const { return readGeneration_; }
  // The reader detected last was lost (its link, or its serial), and none detected since.
  bool lostDetectedReader() const { return lostReader_; }
  // The road's owner (ReaderRoadOwner) ends the pending card read of a lost reader: one report of
  // `text` (the PIN screen closed), its later reports ignored; the reader is gone, nothing is sent.
  void endLostRead(const std::string& text);

  // Reports of the adapter (any thread).
  void vkPOS_ksn(int posType, const std::string& ksnOrMessage) override;
  void vkPOS_cardNo(int posType, const std::string& cardNoOrMessage) override;
  void vkPOS_cardData_password(int posType, const std::string& cardDataOrMessage,
                               const std::optional<std::string>& password) override;
  void vkPOS_posState_msg(int posType, int state, const std::string& msg) override;

 protected:
  enum class AdapterOp { Serial, Detach, CardNumber, CardData, Stop, HostResult };
  // The adapter doing `op` for a reader type code, or none.
  virtual std::shared_ptr<AudioBaseManager> adapterFor(AdapterOp op, int posType) const = 0;
  // The link check and the alert shown when it fails.
  virtual bool linkIsUp() const = 0;
  virtual const char* linkDownText() const = 0;
  // Asks the adapter for the serial (the Ovrin extended mode overrides this).
  virtual void requestSerial(AudioBaseManager& adapter, int posType) { adapter.getKsn(); }
  // Forgets callbacks of the manager's own (the Bluetooth scan).
  virtual void resetOwnCallbacks() {}
  // Whether a detection whose connect failed may be taken up again by a reader picked on the
  // scan screen that stays after the failure (the Bluetooth readers).
  virtual bool scanPickResumesDetection() const { return false; }

  // A reader whose link came up with no detection waiting (picked on a scan screen the adapter
  // opened itself, after its link was lost): its serial, which the adapter asks for on its own,
  // decides whether it is the manager's reader. Card reads asked for meanwhile wait for it.
  void linkUpWithoutDetection();
  // The reader's link is down again (or Bluetooth off): nothing more is awaited of it.
  void linkDownWithoutDetection();
  // The link went off under a pending detection (Bluetooth off closed the scan screen): the
  // detection waits for the row to be picked again.
  void parkDetection();
  // Marks the pending detection (of `posType`) as parked, and posts kDetectionParkedNotification.
  void currentParked(int posType);
  // A reader picked on a scan screen starts a new connect. With no detection pending, the
  // detection whose connect failed while that scan screen stayed owns it again: the connect ends
  // in the detection (the chooser closes) or in its one failure.
  void resumeFailedDetection();
  // The scan screen is gone (left with back, or closed): no pick can resume the failed detection.
  void forgetFailedDetection() { failedDetection_ = nullptr; }

  // Runs `work` on the main loop while the manager exists (at once on the main thread).
  void onMain(std::function<void(POSReaderManager&)> work);
  std::shared_ptr<VKPOSDelegate> listener() { return shared_from_this(); }
  void detach(int posType);
  // Serial reports the adapter made before now are not taken (the detection they answer was ended
  // by its owner, and they may still wait on the main loop).
  void dropLateSerialReports() { ++serialGeneration_; }

  // Internal steps.
  void startConnectPOS();
  void startGetCardNo();
  void startGetCardData();
  void posConnectSucceed();
  void posConnectFailed();
  // Holds `read` while the serial of a reader whose link came up is awaited; false when none is.
  bool holdUntilAnswered(std::function<void()> read);
  // Runs the held read, if any (the serial came, or will not).
  void releaseHeldRead();
  void deviceGetPsam(const std::string& serial);
  void vkGetCardNo(const std::string& cardNoOrMessage, bool succeeded);
  void vkGetTrackOrICInfo_password(std::string cardData, std::string pin);
  void vkGetTrackOrICInfo(std::string cardData);
  void vkGetTrackOrICInfoFailed(const std::string& message);
  void vkCancelSwipe(const std::string& message);
  void posStatesChange(int state, const std::string& msg);

  int step_ = kStepIdle;
  int oldPOSType_ = 0;
  DetectCallback posDetectComplete_;
  SerialCallback getPsamNumber_;
  CardNumberCallback getCardNumber_;
  CardDataCallback getCardDataResult_;
  StatesCallback getCardDataStatesChange_;

 private:
  // Starts a new card read: earlier reads' reports and PIN entry no longer count.
  void beginRead();
  // Ends the read in progress for good (cancel, reset): later reports are ignored.
  void abandonRead();
  // Ends the pending card read with one report of `text` (state 2, or a failed result when the
  // read has no states callback), optionally stopping the reader first.
  void endRead(const std::string& text, bool stopReader);

  uint64_t readGeneration_ = 0;
  std::atomic<uint64_t> serialGeneration_{0};  // read on the adapters' threads
  bool awaitingSerial_ = false;                // a reader's link is up, its serial not yet come
  bool lostReader_ = false;                    // see lostDetectedReader
  bool detectionParked_ = false;               // the pending detection was stopped by the link being down
  // The callback of the last detection that failed, while a pick on its scan screen may resume it.
  DetectCallback failedDetection_;
  std::function<void()> heldRead_;
  bool ignoreReadReports_ = false;
  std::optional<platform::MonoTime> readAskedAt_;
  std::weak_ptr<PasswordInputViewController> pinScreen_;
};

}  // namespace lumo
