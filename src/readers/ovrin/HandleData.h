#pragma once
// The Bluetooth controller's packet builders: the same packets as the audio controller's, returned
// as text for the caller to send. One shared instance, with its own kept request values.
#include "readers/ovrin/OvrinRequests.h"
#include "readers/ovrin/ReplyParser.h"

namespace lumo::ovrin {

class HandleData : public OvrinRequests {
 public:
  HandleData() : OvrinRequests(Side::Bluetooth) {}
  static HandleData& getInstance();

  // The Bluetooth controller parses its replies itself; this one stores nothing and returns 0.
  int ParseResult(const uint8_t* /*buf*/, size_t /*bufLen*/, ParsedReply& /*res*/) { return 0; }
  // The LEN data bytes of a raw reply into `pin`; returns LEN, or 0 for a frame that does not hold them.
  static int GetEnPinData(const uint8_t* buf, size_t len, Bytes& pin) {
    return ovrin::GetEnPinData(buf, len, pin);
  }
};

}  // namespace lumo::ovrin
