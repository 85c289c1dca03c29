#include "sim/sandbox/SandboxFixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "sim/sandbox/SandboxKeys.h"

namespace lumo::sandbox::test {

namespace fs = std::filesystem;

namespace {

// Key material shared by all tests of the program, removed when the program ends.
struct KeyTemplate {
  std::string dir;
  KeyTemplate() {
    char tmpl[] = "/tmp/lumo-sandbox-keys-XXXXXX";
    dir = mkdtemp(tmpl);
    if (!SandboxKeys::loadOrCreate(dir)) ADD_FAILURE() << "cannot make the key material";
  }
  ~KeyTemplate() { fs::remove_all(dir); }
};

const std::string& keyTemplate() {
  static const KeyTemplate keys;
  return keys.dir;
}

}  // namespace

void SandboxFixture::SetUp() {
  LumoTest::SetUp();
  const std::string& keys = keyTemplate();
  char tmpl[] = "/tmp/lumo-sandbox-test-XXXXXX";
  dir_ = mkdtemp(tmpl);
  for (const auto& entry : fs::directory_iterator(keys))
    fs::copy(entry.path(), fs::path(dir_) / entry.path().filename());
  startSandbox();
}

void SandboxFixture::TearDown() {
  client_.reset();
  sandbox_.reset();
  fs::remove_all(dir_);
  LumoTest::TearDown();
}

SandboxOptions SandboxFixture::sandboxOptions() const {
  SandboxOptions o;
  o.dataDir = dir_;
  o.smsCode = kSmsCode;
  o.passwordIterations = 1000;
  o.demoPassword = kDemoPassword;
  return o;
}

void SandboxFixture::startSandbox() {
  client_.reset();
  sandbox_.reset();
  std::string error;
  sandbox_ = Sandbox::start(sandboxOptions(), &error);
  ASSERT_TRUE(sandbox_) << error;
  auto deployment = Deployment::read(sandbox_->deploymentPath());
  ASSERT_TRUE(deployment);
  client_ = std::make_unique<SandboxClient>(*deployment);
}

std::string SandboxFixture::readFile(const std::string& name) const {
  std::ifstream in(fs::path(dir_) / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace lumo::sandbox::test
