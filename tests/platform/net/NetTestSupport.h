#pragma once
// Shared pieces of the network tests: a recorded outcome and waiting for real network work.
#include <optional>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Certificates.h"
#include "platform/net/HttpClient.h"
#include "support/LumoTest.h"

namespace lumo::testing {

struct Outcome {
  std::optional<platform::net::HttpResponse> reply;
  std::optional<platform::net::HttpError> error;
  int calls = 0;
  std::thread::id thread;

  platform::net::HttpClient::OnReply onReply() {
    return [this](const platform::net::HttpResponse& r) {
      reply = r;
      ++calls;
      thread = std::this_thread::get_id();
    };
  }
  platform::net::HttpClient::OnFailure onFailure() {
    return [this](const platform::net::HttpError& e) {
      error = e;
      ++calls;
      thread = std::this_thread::get_id();
    };
  }
  bool done() const { return calls > 0; }
};

// Runs the main loop until `done` holds, for real network work that answers by posting to it.
// Posted tasks do not depend on time, so this does not move the virtual clock far.
inline bool waitFor(const std::function<bool()>& done) {
  return platform::RunLoop::main().runUntil(done, platform::seconds(20));
}

// One CA for the whole test program (key generation is slow).
inline const platform::crypto::CertificateAuthority& sharedTestCa() {
  static const platform::crypto::CertificateAuthority ca =
      *platform::crypto::makeCertificateAuthority("Net Test CA");
  return ca;
}

}  // namespace lumo::testing
