#pragma once
// A facade on the integrated controller on a recording link: events are raised through the
// controller's dispatcher (as its replies raise them) and heard by the facade's delegate; requests
// are compared with what the controller sends when called directly with the converted input.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "readers/rivar/integrated/EmvTestSupport.h"
#include "support/CallLog.h"

namespace lumo::testing {

// What one request caused: the link's sends with their command data, and the events raised.
struct FacadeSends {
  std::vector<std::string> sends;
  std::vector<std::string> data;
  std::vector<std::string> events;
  bool operator==(const FacadeSends&) const = default;
};

inline void PrintTo(const FacadeSends& s, std::ostream* os) {
  *os << ::testing::PrintToString(s.sends) << " " << ::testing::PrintToString(s.data) << " "
      << ::testing::PrintToString(s.events);
}

template <class Facade>
class FacadeTest : public EmvControllerTest {
 protected:
  using Event = std::pair<std::string, Value>;

  void SetUp() override {
    EmvControllerTest::SetUp();
    identified();
    facade = std::make_unique<Facade>(*controller);
  }
  void TearDown() override {
    facade.reset();
    EmvControllerTest::TearDown();
  }
  // Raises the event as the controller's replies do, and lets every queued call run.
  void raise(const std::string& name, const Value& record = Value::dict()) {
    controller->dispatch(name, record);
    drain();
  }
  // Runs `request` on an idle controller and records what it caused.
  FacadeSends sentBy(const std::function<void()>& request) {
    controller->ResetTimerAndResetTempData();
    controller->updateControllerState(rivar::EmvDeviceState_Idle);
    drain();
    link.take();
    link.records.clear();
    spy.take();
    const auto listener = controller->delegate();
    controller->setDelegate(&spy);
    controller->setCallbackType("Generic");
    request();
    drain();
    controller->setDelegate(listener);
    FacadeSends out{link.take(), {}, spy.take()};
    for (const Value& r : link.records) out.data.push_back(rivar::GA_hex(r["apiCommandData"].asBytes()));
    return out;
  }

  // The facade's request sends what the controller sends for the converted input, and sends
  // something (a refused or unbuilt command would make the comparison empty).
  void expectSameSends(const std::function<void()>& viaFacade, const std::function<void()>& direct) {
    const FacadeSends got = sentBy(viaFacade);
    EXPECT_FALSE(got.sends.empty()) << ::testing::PrintToString(got.events);
    EXPECT_EQ(got, sentBy(direct));
  }

  RecordingEmvDelegate spy;
  std::unique_ptr<Facade> facade;
};

}  // namespace lumo::testing
