#pragma once
// The Bluetooth controller's packet builders: the same packets as the audio controller's, returned
// as text for the caller to send. One shared instance, with its own kept request values.
#include "readers/ovrin/OvrinRequests.h"

namespace lumo::ovrin {

class HandleData : public OvrinRequests {
 public:
  HandleData() : OvrinRequests(Side::Bluetooth) {}
  static HandleData& getInstance();
};

}  // namespace lumo::ovrin
