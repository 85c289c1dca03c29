#pragma once
// Fixture of the account tests: the protocol environment pointed at a loopback HTTPS server whose
// three endpoint paths answer as the test says, a UI driver, and helpers to present the login
// screen as the application does and to wait for replies without moving the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ProtocolTestSupport.h"
#include "foundation/protocol/UiHooks.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/UI.h"
#include "shell/VKNavigationController.h"
#include "sim/testing/TlsTestServer.h"
#include "support/MainLoopWait.h"

namespace lumo::testing {

// A reply element as the server sends it.
inline std::string rsp(const std::string& application, const std::string& code, const std::string& desc,
                       const std::string& more = {}) {
  return "<Zoral application=\"" + application + ".Rsp\"><respCode>" + code + "</respCode><respDesc>" + desc +
         "</respDesc>" + more + "</Zoral>";
}

// The operation of a posted message ("UserLogin" of application="UserLogin.Req").
inline std::string operationOf(const std::string& posted) {
  std::string app = attribute(posted, "application").value_or("");
  return app.size() > 4 ? app.substr(0, app.size() - 4) : app;
}

// The password inside a posted password block: the block opens to ten digits of length, the
// password, then the sending date, time and number.
inline std::optional<std::string> passwordInBlock(const std::optional<std::string>& block) {
  if (!block) return std::nullopt;
  auto plain = openBlock(*block, testKeys().user.privatePem);
  if (!plain || plain->size() < 10) return std::nullopt;
  size_t length = std::stoul(plain->substr(0, 10));
  if (plain->size() < 10 + length) return std::nullopt;
  return plain->substr(10, length);
}

// Stands for the login screen at the root of a stack.
class LoginPlace : public platform::ViewController {};

inline const platform::crypto::CertificateAuthority& accountTestCa() {
  static const auto ca = *platform::crypto::makeCertificateAuthority("Account Test CA");
  return ca;
}

class AccountTest : public LumoTest {
 protected:
  using Answer = std::function<sim::TestReply(const std::string& operation, const std::string& posted)>;

  void SetUp() override {
    LumoTest::SetUp();
    platform::net::HttpClient::shared().clearCaFiles();
    server_.handle("/a/unifiedAction.do", [this](const sim::TestRequest& r) { return answer(0, r); });
    server_.handle("/b/unifiedAction.do", [this](const sim::TestRequest& r) { return answer(1, r); });
    server_.handle("/c/unifiedAction.do", [this](const sim::TestRequest& r) { return answer(2, r); });
    ASSERT_TRUE(server_.start());
    auto deployment = testDeployment({server_.url("/a/unifiedAction.do"), server_.url("/b/unifiedAction.do"),
                                      server_.url("/c/unifiedAction.do")});
    deployment.caFile = server_.writeCaFile(platform::Paths::tmp());
    installProtocolEnvironment(deployment);
  }
  void TearDown() override {
    server_.stop();
    LumoTest::TearDown();
  }

  void replyWith(Answer answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
  }
  // Every operation answered with the same reply element.
  void replyXml(const std::string& xml) {
    replyWith([xml](const std::string&, const std::string&) { return sim::TestReply::xml(xml); });
  }

  struct Posted {
    int endpoint;
    std::string operation;
    std::string text;
  };
  std::vector<Posted> posted() {
    std::lock_guard lock(mutex_);
    return posted_;
  }
  std::vector<std::string> operationsPosted() {
    std::vector<std::string> out;
    for (auto& p : posted()) out.push_back(p.operation);
    return out;
  }
  std::vector<Posted> postedOf(const std::string& operation) {
    std::vector<Posted> out;
    for (auto& p : posted())
      if (p.operation == operation) out.push_back(p);
    return out;
  }

  // Runs what the network posts to the main loop, without moving the virtual clock, until `done`
  // holds (bounded in real time).
  static bool waitFor(const std::function<bool()>& done) { return testing::runMainLoopUntil(done); }
  // Waits until `count` requests of `operation` have been answered or have failed (their replies
  // handled on the main loop).
  bool waitForPosts(const std::string& operation, size_t count) {
    return waitFor([&] { return postedOf(operation).size() >= count; }) && settle();
  }
  // Lets the replies in flight arrive and be handled.
  bool settle() {
    return waitFor([] { return platform::net::HttpClient::shared().inFlight() == 0; }) &&
           (platform::RunLoop::main().runReady(), true);
  }

  // A root screen in a window, and `screen` presented over it as the application presents the
  // login screen: root of a navigation stack whose bar is hidden, flip transition.
  std::shared_ptr<VKNavigationController> presentModally(platform::ViewControllerRef screen) {
    root_ = std::make_shared<platform::ViewController>("RootViewController");
    window_ = platform::UiDriver::showRoot(root_, false);
    auto nav = std::make_shared<VKNavigationController>(std::move(screen));
    nav->setNavigationBarHidden(true);
    nav->setModalTransitionStyle(platform::ModalTransitionStyle::FlipHorizontal);
    root_->presentViewController(nav, true);
    return nav;
  }
  // `screen` pushed on a navigation stack in a window.
  std::shared_ptr<platform::Window> showInStack(platform::ViewControllerRef screen) {
    window_ = platform::UiDriver::showRoot(std::move(screen), true);
    return window_;
  }

  std::vector<std::string> alertMessages() const {
    std::vector<std::string> out;
    for (auto& a : driver.alerts()) out.push_back(a.title + "/" + a.message);
    return out;
  }
  // Texts of the standard short messages and screen toasts recorded by the UI hooks.
  static std::vector<std::string> shortMessages() {
    std::vector<std::string> out;
    for (auto& e : UiHooks::current().effects())
      if (e.kind == UiEffect::Kind::ErrorToast || e.kind == UiEffect::Kind::Toast) out.push_back(e.text);
    return out;
  }

  platform::UiDriver driver;
  sim::TlsTestServer server_{accountTestCa(), sim::TlsTestServer::Options{}};
  std::shared_ptr<platform::ViewController> root_;
  std::shared_ptr<platform::Window> window_;

 private:
  sim::TestReply answer(int endpoint, const sim::TestRequest& r) {
    std::string xml = r.field("requestXml");
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      answer = answer_;
    }
    auto reply = answer ? answer(operationOf(xml), xml) : sim::TestReply::text(500, "no reply set");
    std::lock_guard lock(mutex_);
    posted_.push_back({endpoint, operationOf(xml), xml});
    return reply;
  }

  std::mutex mutex_;
  Answer answer_;
  std::vector<Posted> posted_;
};

}  // namespace lumo::testing
