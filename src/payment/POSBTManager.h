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

  // Starts a scan for readers of type `posType`; every list found goes to `devices`.
  void scanBtDevice(int posType, ScanCallback devices);
  void vkPOS_newDevices(int posType, const std::vector<BTFoundDeviceRef>& devices) override;

 protected:
  std::shared_ptr<AudioBaseManager> adapterFor(AdapterOp op, int posType) const override;
  bool linkIsUp() const override;
  const char* linkDownText() const override;
  void resetOwnCallbacks() override { btFindDevices_ = nullptr; }

 private:
  ScanCallback btFindDevices_;
};

}  // namespace lumo
