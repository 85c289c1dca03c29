#pragma once
// An operator server in process, at the HTTP client's boundary: the request layer's posts to the
// deployment's three endpoints are answered as the test says, without sockets or TLS. For screen
// tests; the end-to-end tests talk HTTPS to the sandbox.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/net/HttpClient.h"
#include "sim/testing/TlsTestServer.h"

namespace lumo::testing {

class OperatorFake {
 public:
  // The reply to a posted message (its operation and text). Respond, drop (a closed connection)
  // and hang (no answer until stop()) are honoured; delays are not.
  using Answer = std::function<sim::TestReply(const std::string& operation, const std::string& posted)>;

  OperatorFake() = default;
  ~OperatorFake();
  OperatorFake(const OperatorFake&) = delete;
  OperatorFake& operator=(const OperatorFake&) = delete;

  // Answers the HTTP client's requests from now on and installs the protocol environment with
  // the three endpoints.
  void start();
  // Fails the requests left hanging as a closed connection; later requests are refused.
  void stop();
  // Answers the requests left hanging so far with `reply`, in the order they came. A test that
  // needs a reply held back hangs it and answers it here: an answer function must not block, as
  // it runs on whichever thread starts the transfer (for the first messages of a process, the
  // thread that writes their serials, with the defaults locked).
  void answerHanging(const sim::TestReply& reply);
  // The address of endpoint 0, 1 or 2.
  static std::string endpoint(int index);

  // Every message answered by one function (after the per-operation replies).
  void replyWith(Answer answer);
  // Every message answered with the same reply element.
  void replyXml(const std::string& xml);
  // One operation answered with its fields as JSON in "data" (see rspXml).
  void reply(const std::string& operation, const std::string& dataJson);
  // What a message gets that nothing above answers (status 500 unless set).
  void replyOtherwise(Answer answer);

  struct Posted {
    int endpoint;
    std::string operation;
    std::string text;
  };
  std::vector<Posted> posted();
  std::vector<Posted> postedOf(const std::string& operation);
  std::vector<std::string> operationsPosted();
  // The texts of the posted messages (of one operation, or all).
  std::vector<std::string> postedTexts(const std::string& operation = {});

 private:
  void receive(const platform::net::HttpRequest& request, platform::net::HttpClient::Answer answer);
  static void respond(const sim::TestReply& reply, const platform::net::HttpClient::Answer& answer);

  std::mutex mutex_;
  bool running_ = false;
  bool installed_ = false;
  Answer answer_;
  std::map<std::string, std::string> replies_;
  Answer otherwise_;
  std::vector<Posted> posted_;
  std::vector<platform::net::HttpClient::Answer> hanging_;
};

}  // namespace lumo::testing
