#include "readers/zf200/DataTransmitImp.h"

#include <mutex>

#include "platform/core/Singletons.h"
#include "readers/zf200/VKBTManager.h"

namespace lumo::zf200 {

namespace {

std::mutex& bridgeMutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<DataTransmitImp>& bridgeHolder() {
  static std::shared_ptr<DataTransmitImp> h;
  return h;
}

}  // namespace

std::shared_ptr<DataTransmitImp> DataTransmitImp::sharedInstance() {
  // Under a lock: the singletons' reset empties the holder on another thread than the commands that take it.
  std::lock_guard g(bridgeMutex());
  auto& h = bridgeHolder();
  if (!h) {
    h = std::make_shared<DataTransmitImp>();
    platform::Singletons::registerReset("zf200.DataTransmitImp", [] {
      std::shared_ptr<DataTransmitImp> old;
      std::lock_guard g2(bridgeMutex());
      old.swap(bridgeHolder());
    });
  }
  return h;
}

int DataTransmitImp::_arq_send_frame(const uint8_t* frame, int len) {
  if (!frame || len < 0) return -1;  // nothing to copy: taking the count would read outside the bytes
  auto data = std::make_shared<const Bytes>(frame, frame + len);
  // One strand rather than a new thread per frame: the transport writes its pieces without a lock,
  // and two frames on two threads could interleave their pieces on the radio.
  strand_.async([data] { VKBTManager::sharedBTManager().sendToDevice(data.get()); });
  return len;
}

void DataTransmitImp::flush() {
  strand_.sync([] {});
}

}  // namespace lumo::zf200
