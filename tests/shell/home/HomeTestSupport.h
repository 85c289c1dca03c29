#pragma once
// A loopback operator server for the home screen tests: replies chosen per operation, every
// posted message kept, and a wait on the main loop without moving the virtual clock.
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/MainLoopWait.h"
#include "foundation/ProtocolTestSupport.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Certificates.h"
#include "platform/net/HttpClient.h"
#include "sim/testing/TlsTestServer.h"

namespace lumo::testing {

inline std::string rspXml(const std::string& application, const std::string& dataJson) {
  return "<Zoral application=\"" + application + ".Rsp\" dataType=\"json\"><data>" + dataJson +
         "</data></Zoral>";
}

// The operation of a posted message ("X" of application="X.Req").
inline std::string operationOf(const std::string& xml) {
  auto at = xml.find("application=\"");
  if (at == std::string::npos) return {};
  at += 13;
  auto end = xml.find(".Req\"", at);
  return end == std::string::npos ? std::string() : xml.substr(at, end - at);
}

// The text of a child element of a posted message.
inline std::string fieldOf(const std::string& xml, const std::string& name) {
  const std::string open = "<" + name + ">";
  auto at = xml.find(open);
  if (at == std::string::npos) return {};
  at += open.size();
  auto end = xml.find("</" + name + ">", at);
  return end == std::string::npos ? std::string() : xml.substr(at, end - at);
}

inline const platform::crypto::CertificateAuthority& homeTestCa() {
  static const auto ca = *platform::crypto::makeCertificateAuthority("Home Test CA");
  return ca;
}

class OperatorStub {
 public:
  OperatorStub() {
    server_.handle("/unifiedAction.do", [this](const sim::TestRequest& r) {
      const std::string xml = r.field("requestXml");
      const std::string op = operationOf(xml);
      std::lock_guard lock(mutex_);
      posted_.push_back(xml);
      auto it = replies_.find(op);
      if (it == replies_.end())
        return sim::TestReply::xml(rspXml(op, "{\"respCode\":\"0099\",\"respDesc\":\"no reply\"}"));
      return sim::TestReply::xml(it->second);
    });
  }
  ~OperatorStub() { server_.stop(); }

  // Starts the server and points the request layer at it.
  bool start() {
    if (!server_.start()) return false;
    platform::net::HttpClient::shared().clearCaFiles();
    const std::string url = server_.url("/unifiedAction.do");
    auto deployment = testDeployment({url, url, url});
    deployment.caFile = server_.writeCaFile(platform::Paths::tmp());
    installProtocolEnvironment(deployment);
    return true;
  }

  void reply(const std::string& operation, const std::string& dataJson) {
    std::lock_guard lock(mutex_);
    replies_[operation] = rspXml(operation, dataJson);
  }

  std::vector<std::string> posted(const std::string& operation = {}) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& xml : posted_)
      if (operation.empty() || operationOf(xml) == operation) out.push_back(xml);
    return out;
  }

  // Runs what the main loop has until `done` holds (bounded in real time).
  static bool waitFor(const std::function<bool()>& done) { return runMainLoopUntil(done); }
  // Lets replies in flight arrive.
  static void settle() {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < until || platform::Clock::pendingExternalWork() > 0) {
      if (platform::RunLoop::main().runReady() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (std::chrono::steady_clock::now() > until + std::chrono::seconds(20)) break;
    }
  }

 private:
  sim::TlsTestServer server_{homeTestCa(), sim::TlsTestServer::Options{}};
  std::mutex mutex_;
  std::map<std::string, std::string> replies_;
  std::vector<std::string> posted_;
};

}  // namespace lumo::testing
