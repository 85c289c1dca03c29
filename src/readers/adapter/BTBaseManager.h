#pragma once
// Base of the Bluetooth reader adapters: scanning and connecting (nothing in the base), the
// reports of found readers and of the link's state, and the scan window the adapter opens while
// it has no link (the Bluetooth scan screen in a window of its own above everything else).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/RunLoop.h"
#include "platform/ui/Window.h"
#include "readers/adapter/AudioBaseManager.h"
#include "readers/adapter/BTConnectOwner.h"
#include "readers/adapter/BTScanViewControllerDelegate.h"

namespace lumo {

class BTBaseManager : public AudioBaseManager, public BTScanViewControllerDelegate {
 public:
  // Bluetooth link states reported through vkPOS_posBTState_msg.
  static constexpr int kBTStateOff = 1;
  static constexpr int kBTStateNotConnected = 2;
  static constexpr int kBTStateConnected = 3;
  static constexpr int kBTStateScanTimeout = 5;
  // Seconds between a connection and the adapter's own serial request.
  static constexpr double kSerialDelaySeconds = 2.0;

  // The pick of a reader on the scan screen, as the one owner of connects (BTConnectOwner::pick)
  // decides it: the reader whose connect this adapter runs (its row tapped again before its link
  // came up) joins that connect, which ends once, as a single pick's would (a second connect over
  // the first would leave the library with two attempts of which neither ends); another reader
  // starts a new connect, the one under way withdrawn first, whichever adapter ran it; a reader
  // this adapter cannot speak to is refused, nothing started or withdrawn. A pick that starts a
  // connect hands it to the detection whose connect failed meanwhile, if any.
  void pickOnScan(const BTFoundDeviceRef& device);
  // Whether this adapter can connect the device (one its own scan found); else `why` says why.
  virtual bool canConnect(const BTFoundDeviceRef& device, std::string* why) const;
  // A connect picked on the scan screen has neither given the reader's serial nor failed yet.
  bool connectUnderway() const { return connectUnderway_.load(); }

  // Scanning and connecting; the base does nothing.
  virtual void scanNewDevices() {}
  virtual void connectBT_Peripheral(const BTFoundDeviceRef& device) {}
  virtual void connectBT_UUID(const std::string& uuid) {}

  // Reports.
  void didFineNewDevices(const std::vector<BTFoundDeviceRef>& devices);
  void didPOSBTStateChange(int state, const std::string& msg);
  // No link: state 2 and the scan window with this adapter's scan screen.
  void isBTNotConnect();
  // Link up: the scan window closes, the serial is asked for 2 s later, state 3.
  void isBTConnected();

  // The scan screen's delegate: nothing in the base (each adapter overrides them).
  void posDidConnect() override {}
  void posConnectCancel() override {}

  // The scan window, while it is open (the window and the reports are defined by the payment
  // layer, in src/payment/adapter/BTBaseManager.cpp, beside the scan screen).
  platform::Window* searchWin() const { return searchWin_.get(); }
  // Closes the scan window (an adapter's cancel does this after stopping its scan).
  void closeSearchWin();
  // The scan window is open and its scan screen lists no reader yet (main thread).
  bool scanListsNothing() const;

  // What the connect owner (BTConnectOwner) does to this adapter's connect under way, on the main
  // thread. Ends it with its one failure (the detection's alert): nothing of it runs on, its
  // connect or link is withdrawn (its scan window stays, as after a failed connect).
  void abandonConnect(const std::string& text);
  // Withdraws it with no report, and closes its scan window: the reader manager has moved on to
  // another reader.
  void leaveConnect();
  // Withdraws it with no report, the scan window staying: another reader was picked on it.
  void withdrawForPick();
  // How long a connect of this adapter may stay in a phase (linking from the pick, identifying
  // from the link) before the owner ends it; 0: no bound of the owner's. Beyond the family's own
  // time-outs, which end a connect first.
  virtual double connectBoundSeconds(BTConnectOwner::Phase) const { return 0; }

 protected:
  explicit BTBaseManager(int posType) : AudioBaseManager(posType) {}
  // The serial was reported (given or failed): the connect, if one was under way, is over.
  void serialReported() override;
  // The link went down (or Bluetooth off): what was asked of that link no longer runs (the serial
  // request `isBTConnected` put off until the link settles). True when a connect was under way:
  // it has ended, and the adapter reports its one failure (the connect's, no alert of its own).
  bool linkLost();

  // The adapter's own serial request after a connection.
  virtual void getKsn_() { getKsn(); }

  // The family's part of ending a connect under way that has not given the serial: its radio
  // connect cancelled or its link closed, the closing not acted on (no report of it), and nothing
  // of the connect running on (time-outs, retries, the start-up exchange). The base has nothing.
  virtual void withdrawConnect() {}

  // Runs work on the main loop with this adapter as its own class: at once when already there,
  // else posted, and dropped if the adapter is gone by then (reader libraries report from their
  // own threads).
  template <class Self>
  void onMainAs(std::function<void(Self&)> work) {
    if (platform::RunLoop::isMainThread()) {
      work(static_cast<Self&>(*this));
      return;
    }
    std::weak_ptr<AudioBaseManager> weak = weak_from_this();
    platform::postToMain([weak, work = std::move(work)] {
      if (auto self = weak.lock()) work(static_cast<Self&>(*self));
    });
  }

 private:
  std::shared_ptr<platform::Window> searchWin_;  // main thread only
  std::atomic<bool> connectUnderway_{false};
  // Counts the links this adapter saw go down: a delayed serial request of an earlier link is
  // dropped (main thread only).
  uint64_t linkEpoch_ = 0;
};

}  // namespace lumo
