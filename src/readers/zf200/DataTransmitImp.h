#pragma once
// The frame bridge: the arq library hands each finished frame here; it is written to the reader
// through the Bluetooth transport on one send strand, so frames go out whole and in the order
// they were handed over. The length is returned at once, without waiting for the write (a frame
// without a connected reader is dropped by the transport; the arq layer sees the missing reply).
#include <memory>

#include "platform/core/Dispatch.h"
#include "readers/zf200/arq/ArqService.h"

namespace lumo::zf200 {

class DataTransmitImp : public DataTransmit {
 public:
  static std::shared_ptr<DataTransmitImp> sharedInstance();
  int _arq_send_frame(const uint8_t* frame, int len) override;
  // Waits until the frames handed over so far have been written.
  void flush();

 private:
  platform::SerialQueue strand_{"zf200.send"};
};

}  // namespace lumo::zf200
