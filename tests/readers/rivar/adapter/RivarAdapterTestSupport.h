#pragma once
// An adapter of the integrated RIVAR readers on a facade of a test's own controller (on a recording
// link): what the adapter sends is kept as "ID DATA" texts (command ID, TLV data in hex), what it
// reports as the manager's listener hears it, and the application has a root screen for the PIN
// screen and alerts to be shown over.
#include <memory>
#include <string>
#include <vector>

#include "foundation/records/ModelRQOrder.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "readers/rivar/integrated/EmvTestSupport.h"
#include "support/SwipeReaderFixture.h"

namespace lumo::testing {

template <class Facade>
class RivarAdapterTest : public EmvControllerTest {
 protected:
  using Reports = std::vector<std::string>;

  void SetUp() override {
    EmvControllerTest::SetUp();
    identified();
    facade = std::make_unique<Facade>(*controller);
    window = std::make_shared<platform::Window>();
    window->setRootViewController(std::make_shared<platform::ViewController>());
    window->makeKeyAndVisible();
    auto order = ModelRQOrder::shareModelOrder();
    order->setOrderId("2015");
    order->transLogo = "000123";
    order->realAmount = 1234;
    order->orderType = 1;
  }
  void TearDown() override {
    facade.reset();
    window.reset();
    EmvControllerTest::TearDown();
  }
  // The controller is free for the next command (as after the reader's answer); sends so far
  // are forgotten.
  void idle() {
    drain();
    controller->updateControllerState(rivar::EmvDeviceState_Idle);
    link.take();
    link.records.clear();
  }
  // Commands sent since the last call: "ID DATA".
  std::vector<std::string> sent() {
    drain();
    std::vector<std::string> out;
    for (const Value& r : link.records) {
      const std::string id = r.getString("apiCommandID");
      if (id.empty() || r.getString("apiCommandName").find("HostAck_") == 0) continue;
      out.push_back(id + " " + rivar::GA_hex(r["apiCommandData"].asBytes()));
    }
    link.records.clear();
    link.take();
    return out;
  }
  // Only the command IDs sent since the last call.
  std::vector<std::string> sentIds() {
    std::vector<std::string> ids;
    for (const std::string& s : sent()) ids.push_back(s.substr(0, s.find(' ')));
    return ids;
  }
  Reports reports() {
    drain();
    return listener->take();
  }
  platform::ViewController* presented() { return window->rootViewController()->presentedViewController(); }

  std::unique_ptr<Facade> facade;
  std::shared_ptr<platform::Window> window;
  std::shared_ptr<RecordingListener> listener = std::make_shared<RecordingListener>();
};

}  // namespace lumo::testing
