#pragma once
// Shared fixture of the application-frame tests: a clean environment, a driver, test deployment
// settings (three loopback addresses nothing listens on) and a temporary package folder for
// tests that need files of their own.
#include <fstream>
#include <string>
#include <vector>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/UiHooks.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/ui/UI.h"
#include "support/LumoTest.h"

namespace lumo::testing {

inline DeploymentSettings shellDeployment() {
  DeploymentSettings s;
  s.endpoints = {"https://lumo.test:5556/unifiedAction.do", "https://127.0.0.2:5556/unifiedAction.do",
                 "https://127.0.0.3:5556/unifiedAction.do"};
  s.contentServer = "http://127.0.0.1:1";
  s.signKey = "00112233445566778899aabbccddeeff";
  s.mallSignConstant = "M";
  s.noCardPayKey = "n";
  return s;
}

class ShellTest : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    Deployment::install(shellDeployment());
  }
  void TearDown() override {
    Deployment::reset();
    LumoTest::TearDown();
  }

  // A package folder of the test's own (Info values and edition list copied from the package).
  std::string usePackage() {
    std::string dir = platform::Paths::join(platform::Paths::tmp(), "package");
    platform::Paths::ensureDir(dir);
    for (const char* name : {"Info", "OEM"}) {
      std::ifstream in(platform::Bundle::pathForResource(name, "plist"), std::ios::binary);
      std::ofstream(platform::Paths::join(dir, std::string(name) + ".plist"), std::ios::binary) << in.rdbuf();
    }
    platform::Bundle::setResourcesDir(dir);
    return dir;
  }
  static void writeFile(const std::string& dir, const std::string& name, const std::string& contents) {
    std::ofstream(platform::Paths::join(dir, name), std::ios::binary) << contents;
  }

  platform::UiDriver driver;
};

}  // namespace lumo::testing
