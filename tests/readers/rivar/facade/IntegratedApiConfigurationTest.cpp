// The library's version registry: one dictionary of version (or build) texts, keyed by public
// controller, answered alike by the registry, the integrated controller and both facades.
#include <gtest/gtest.h>

#include "readers/rivar/facade/DiviRodController.h"
#include "readers/rivar/facade/FacadeTestSupport.h"
#include "readers/rivar/facade/IntegratedAPI_Configuration.h"
#include "readers/rivar/facade/ZedAveriController.h"
#include "readers/rivar/legacy/DUriredIzavorudez.h"

namespace lumo::testing {
namespace {

using rivar::DiviRodController;
using rivar::DUriredIzavorudez;
using rivar::IntegratedAPI_Configuration;
using rivar::ZedAveriController;

// The DiviRod fixture supplies both the controller and the facade asked below. The registry and
// the ZedAveri facade are asked through static functions and need no object.
class IntegratedApiVersions : public FacadeTest<DiviRodController> {};

TEST_F(IntegratedApiVersions, EveryWayToAskAnswersTheSameTable) {
  // Build texts are put together from the engine's own text, so ZedAveri's is expected as
  // "W126.1164.133.259.A1B0B1.1068.T1". The RUzoved entry has no such prefix and comes from its
  // own shared controller.
  const std::string engineBuild = rivar::EmvDeviceController::sharedController().getApiBuildNumber();
  const struct {
    const char* key;
    std::string version;
    std::string build;
  } expected[] = {
      {"RUzoved", "2.20.1", DUriredIzavorudez::sharedController().getApiBuildNumber()},
      {"ZedAveri", "2.8.2", "W126." + engineBuild},
      {"DiviRod", "2.7.0-Beta5", "W127." + engineBuild},
  };
  // Each way to ask is wrapped in a function without arguments, so one loop can hold them all to
  // the same table and name the one that differs.
  const struct {
    const char* who;
    std::function<Value()> version;
    std::function<Value()> build;
  } askers[] = {
      {"registry", [] { return IntegratedAPI_Configuration::getIntegratedApiVersion(); },
       [] { return IntegratedAPI_Configuration::getIntegratedApiBuildNumber(); }},
      {"controller", [this] { return controller->getIntegratedApiVersion(); },
       [this] { return controller->getIntegratedApiBuildNumber(); }},
      {"DiviRod facade", [this] { return facade->getIntegratedApiVersion(); },
       [this] { return facade->getIntegratedApiBuildNumber(); }},
      {"ZedAveri facade", [] { return ZedAveriController::getIntegratedApiVersion(); },
       [] { return ZedAveriController::getIntegratedApiBuildNumber(); }},
  };
  for (const auto& a : askers) {
    const Value versions = a.version();
    const Value builds = a.build();
    // The loop below looks up just the expected keys, so an extra entry would go unnoticed without
    // the size checks.
    EXPECT_EQ(versions.size(), 3u) << a.who;
    EXPECT_EQ(builds.size(), 3u) << a.who;
    for (const auto& e : expected) {
      EXPECT_EQ(versions.getString(e.key), e.version) << a.who << " " << e.key;
      EXPECT_EQ(builds.getString(e.key), e.build) << a.who << " " << e.key;
    }
  }
  // A build text is the engine's versions with the controller's own marks.
  EXPECT_EQ(engineBuild, "1164.133.259.A1B0B1.1068.T1");
}

TEST_F(IntegratedApiVersions, EachAnswerIsANewDictionary) {
  // Writing into a returned dictionary must leave later answers alone. If callers shared one
  // table, the second call would give "changed" instead of "2.8.2".
  Value first = IntegratedAPI_Configuration::getIntegratedApiVersion();
  first["ZedAveri"] = "changed";
  EXPECT_EQ(IntegratedAPI_Configuration::getIntegratedApiVersion().getString("ZedAveri"), "2.8.2");
}

}  // namespace
}  // namespace lumo::testing
