#pragma once

namespace lumo {

// What the Bluetooth scan screen tells the adapter whose readers it lists.
class BTScanViewControllerDelegate {
 public:
  virtual ~BTScanViewControllerDelegate() = default;
  virtual void posDidConnect() = 0;
  virtual void posConnectCancel() = 0;
};

}  // namespace lumo
