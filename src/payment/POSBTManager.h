#pragma once
// The reader manager of the Bluetooth LE readers (reader type codes 21 to 25): the link check is
// Bluetooth switched on; it also scans for readers for the Bluetooth scan screen.
#include <functional>
#include <memory>
#include <vector>

#include "payment/POSReaderManager.h"

namespace lumo {

class POSBTManager : public POSReaderManager {
 public:
  using ScanCallback = std::function<void(const std::vector<BTFoundDeviceRef>& devices)>;

  static std::shared_ptr<POSBTManager> sharedPOSBLManager();
  // Whether the current Bluetooth reader (21, 22, 23 or 25) has a link; 24 always counts as not.
  static bool isConnected();

  // Starts a scan for readers of type `posType`; every list found goes to `devices`. With
  // Bluetooth off the scan starts once it is on again, and the person is told it is off (unless
  // an adapter told them since it went off).
  void scanBtDevice(int posType, ScanCallback devices);
  void vkPOS_newDevices(int posType, const std::vector<BTFoundDeviceRef>& devices) override;
  // An adapter's report of the link's state: Bluetooth off (1) means the adapter told the person.
  void vkPOS_posBTState_msg(int posType, int state, const std::string& msg) override;
  // A pick on the scan screen started a new connect (BTBaseManager::pickOnScan; one that joins a
  // connect under way is none): a detection whose connect failed owns it again (main thread).
  void connectPickedOnScan() { resumeFailedDetection(); }
  // The scan window closed (left with back, the link up, Bluetooth off): main thread.
  void scanWindowClosed() { forgetFailedDetection(); }
  // The scan window of `posType` closed with nothing connecting (BTConnectOwner tells it): the
  // detection that opened it is driven by nothing any more and waits for its row (main thread).
  void scanClosedIdle(int posType);

 protected:
  std::shared_ptr<AudioBaseManager> adapterFor(AdapterOp op, int posType) const override;
  bool linkIsUp() const override;
  const char* linkDownText() const override;
  void resetOwnCallbacks() override { btFindDevices_ = nullptr; }
  bool scanPickResumesDetection() const override { return true; }

 private:
  void startScan(int posType);
  // Until Bluetooth is on again (once told, or told by an adapter).
  void holdOffTold();

  ScanCallback btFindDevices_;
  int scanType_ = 0;        // the reader type the scan screen's scan was asked for (main thread)
  uint64_t scanAsked_ = 0;  // scans asked for (main thread): a scan waiting for Bluetooth is the last
  // The person was told that Bluetooth is off, since it went off (main thread).
  bool offTold_ = false;
};

}  // namespace lumo
