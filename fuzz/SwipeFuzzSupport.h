#pragma once
// What the swipe reader fuzz targets share: a delegate that takes every report and says nothing,
// and the controller set up once with it.
#include "platform/core/RunLoop.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"

namespace lumo::rivar::fuzzing {

struct QuietDelegate : DUriredIzavorudezDelegate {
  void onGetFirmwareVersionCompleted(const std::string&) override {}
  void onGetKsnCompleted(const std::string&) override {}
  void onGetBatteryVoltageCompleted(const std::string&) override {}
  void onWaitingForDevice() override {}
  void onWaitingForCardSwipe() override {}
  void onCardSwipeDetected() override {}
  void onDecodingStart() override {}
  void onInterrupted() override {}
  void onIllegalStateError() override {}
  void onTimeout() override {}
  void onDecodeError(int) override {}
  void onDecodeCompleted(const Value&) override {}
  void onError(int, const std::string&) override {}
  void onNoDeviceDetected() override {}
};

// The controller, stopped, waiting for the answer to `command` in `state`.
inline DUriredIzavorudez& controllerWaitingFor(const char* command, int state) {
  static QuietDelegate delegate;
  static bool ready = [] {
    platform::RunLoop::setMainThread();
    DUriredIzavorudez::sharedController().setDelegate(&delegate);
    return true;
  }();
  (void)ready;
  DUriredIzavorudez& controller = DUriredIzavorudez::sharedController();
  controller.stopRUzoved();
  controller.objCmdTempData().currCmdName = command;
  controller.updateControllerState(state);
  return controller;
}

}  // namespace lumo::rivar::fuzzing
