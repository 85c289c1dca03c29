#pragma once
// The listener through which a reader adapter reports to the reader manager that drives it.
// In every report the first argument is the reporting adapter's reader type code; 0 means the
// operation failed and the text is the message to show.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumo {

// One reader found by a Bluetooth scan. It is shown by its name and handed back unchanged to the
// adapter that found it when the user picks it.
class BTFoundDevice {
 public:
  virtual ~BTFoundDevice() = default;
  virtual std::string name() const = 0;
  // The peripheral's stable identifier; empty when unknown. A scan reports one reader again
  // under a new wrapper, so this, not the wrapper, says whether two reports are one reader.
  virtual std::string identifier() const { return {}; }
};
using BTFoundDeviceRef = std::shared_ptr<BTFoundDevice>;

class VKPOSDelegate {
 public:
  virtual ~VKPOSDelegate() = default;
  // The serial request ended: the reader serial, or the failure message with code 0.
  virtual void vkPOS_ksn(int posType, const std::string& ksnOrMessage) = 0;
  // The card-number read ended.
  virtual void vkPOS_cardNo(int posType, const std::string& cardNoOrMessage) = 0;
  // The card-data read ended: a card-data string and the PIN ("000000" from keypad readers, none
  // from readers whose PIN is typed on the phone), or the failure message with code 0.
  virtual void vkPOS_cardData_password(int posType, const std::string& cardDataOrMessage,
                                       const std::optional<std::string>& password) = 0;
  // The read changed state: 1 waiting for a card, 2 ended with the text, 3 the reader is busy.
  virtual void vkPOS_posState_msg(int posType, int state, const std::string& msg) = 0;
  // A Bluetooth scan found readers.
  virtual void vkPOS_newDevices(int posType, const std::vector<BTFoundDeviceRef>& devices) {}
  // The Bluetooth link changed state (1 off, 2 not connected, 3 connected, 5 scan time-out).
  virtual void vkPOS_posBTState_msg(int posType, int state, const std::string& msg) {}
};

}  // namespace lumo
