#pragma once
// A sandbox started in-process on ephemeral ports for each test, in a fresh data folder. The
// key material is made once per test program and copied in, so tests stay fast.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sim/sandbox/Sandbox.h"
#include "sim/sandbox/SandboxClient.h"
#include "support/LumoTest.h"

namespace lumo::sandbox::test {

inline constexpr const char* kSmsCode = "246810";
inline constexpr const char* kDemoPassword = "Demo#1234";

class SandboxFixture : public lumo::testing::LumoTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts (or starts again) the sandbox on the test's data folder.
  void startSandbox();
  virtual SandboxOptions sandboxOptions() const;
  std::string readFile(const std::string& name) const;
  // A second client, registered and logged in as a new user; its serials go on from the test's
  // client (set the test's client going on from it again before it sends more).
  std::unique_ptr<SandboxClient> otherUser(const std::string& mobile, const std::string& password);
  // A shop order of `fen` for the logged-in client (a phone top-up), its id.
  std::string shopOrder(int64_t fen);

  std::string dir_;
  std::unique_ptr<Sandbox> sandbox_;
  std::unique_ptr<SandboxClient> client_;
};

}  // namespace lumo::sandbox::test
