#pragma once
// The one reader manager every screen talks to. It hands each request to the audio-jack manager
// or the Bluetooth manager by the reader type code in use (above 20: Bluetooth), listens to the
// headset jack so that plugging a reader in starts its detection, keeps the reader type last
// detected (user defaults "POS_Type") and hands out transaction serials. Main thread only.
#include <memory>
#include <string>

#include "foundation/services/HeadsetListener.h"
#include "payment/POSBaseManager.h"

namespace lumo {

class POSReaderManager;

class RQPOSManager : public POSBaseManager,
                     public HeadsetListenerDelegate,
                     public std::enable_shared_from_this<RQPOSManager> {
 public:
  static constexpr const char* kPOSTypeKey = "POS_Type";

  // Created on first use (which also starts listening to the jack); kept for the process.
  static std::shared_ptr<RQPOSManager> sharedRQPOSManager();

  void startDetect(int posType, DetectCallback complete) override;
  void getPsamNumber(SerialCallback result) override;
  void getCardNumber(StatesCallback states, CardNumberCallback result) override;
  void getCardData(StatesCallback states, CardDataCallback result) override;
  void posPaySucceed(bool succeeded, const std::string& msg);
  void posPrint(const std::string& text);
  void cancelSwipeAction() override;
  void resetElements() override;
  bool isBLPOS() const { return currentPOSType_ > 20; }
  // The jack's listener, whose delegate the facade is (not owned: it lives for the process).
  HeadsetListener* headset() const { return headset_; }

  // The headset jack.
  void headsetListenerPlugIn(bool pluggedIn) override;
  void posDidPlug();
  void posDidUnPlug();
  // Dismisses the reader chooser when it is the screen the window's root presents.
  void hideSelectView();

  // The reader type whose detection the jack started (a reader plugged in, or found there when the
  // facade came up) ended without a reader, while no detection has started since; 0 otherwise.
  // Asked without creating the facade.
  static int jackDetectionFoundNone();
  // That detection ended because the reader was pulled out of the jack.
  static bool jackDetectionPulledOut();

  static void setUserPOSType(int posType);
  static int getUserPOSType();
  static void setTransLogo(int64_t serial);
  static std::string getTransLogo();

  RQPOSManager();

 private:
  void setUp();
  // The manager for the code in use.
  std::shared_ptr<POSReaderManager> manager() const;

  HeadsetListener* headset_ = nullptr;
  int jackFoundNone_ = 0;
  bool jackPulledOut_ = false;
};

}  // namespace lumo
