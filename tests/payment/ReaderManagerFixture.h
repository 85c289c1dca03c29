#pragma once
// The set-up the reader manager tests share: no reader adapters registered, a scripted headset
// jack, the payment screens registered, a root screen in a window, and the shared order's id.
#include <memory>
#include <string>

#include "foundation/records/ModelRQOrder.h"
#include "foundation/services/HeadsetAudioRoute.h"
#include "payment/PaymentScreens.h"
#include "platform/ui/UI.h"
#include "readers/adapter/ReaderAdapters.h"
#include "support/AppTest.h"

namespace lumo::testing {

class ReaderManagerFixture : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ReaderAdapters::reset();
    route = std::make_shared<ScriptedHeadsetAudioRoute>();
    HeadsetAudioRoute::install(route);
    registerPaymentScreens();
    window = platform::UiDriver::showRoot(std::make_shared<platform::ViewController>());
    ModelRQOrder::shareModelOrder()->setOrderId(std::string("2015"));
  }
  void TearDown() override {
    ReaderAdapters::reset();
    AppTest::TearDown();
  }

  std::shared_ptr<ScriptedHeadsetAudioRoute> route;
  std::shared_ptr<platform::Window> window;
};

}  // namespace lumo::testing
