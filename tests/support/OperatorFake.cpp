/*
 * Stands in for the operator by taking over the shared HTTP client's requests. start() installs
 * the handler and the protocol environment; each request then reaches receive(), which records it,
 * picks a reply and either passes it to respond() or parks the answer callback in hanging_. Parked
 * callbacks leave through answerHanging() or stop(). The mutex guards the reply settings, the
 * record and the parked callbacks, as requests may come from other threads than the test's.
 */
#include "support/OperatorFake.h"

#include "support/ProtocolEnvironment.h"

namespace lumo::testing {

using platform::net::HttpClient;
using platform::net::HttpError;
using platform::net::HttpErrorKind;
using platform::net::HttpRequest;
using platform::net::HttpResponse;

namespace {

constexpr const char* kEndpoints[] = {"https://operator.test/a/unifiedAction.do",
                                      "https://operator.test/b/unifiedAction.do",
                                      "https://operator.test/c/unifiedAction.do"};

// The "requestXml" field of a form body, decoded.
std::string requestXmlOf(const std::string& body) {
  static const std::string kName = "requestXml=";
  for (size_t start = 0; start <= body.size();) {
    size_t end = body.find('&', start);
    if (end == std::string::npos) end = body.size();
    // The name is compared only at the start of a field, so a match inside another value does not
    // count. In "a=1&requestXml=%3CZ%3E" the field at 0 fails, the one at 4 matches, and the
    // result is "<Z>".
    if (body.compare(start, kName.size(), kName) == 0)
      return HttpClient::urlDecode(body.substr(start + kName.size(), end - start - kName.size()));
    start = end + 1;
  }
  return {};
}

}  // namespace

std::string OperatorFake::endpoint(int index) {
  return kEndpoints[index];
}

OperatorFake::~OperatorFake() {
  stop();
  // The handler captures this object, so it must be taken out before the object goes. stop()
  // leaves it installed, which is how later requests still get refused.
  if (installed_) HttpClient::shared().useInProcessServer(nullptr);
}

void OperatorFake::start() {
  {
    std::lock_guard lock(mutex_);
    running_ = true;
  }
  installed_ = true;
  HttpClient::shared().useInProcessServer(
      [this](const HttpRequest& request, HttpClient::Answer answer) { receive(request, std::move(answer)); });
  installProtocolEnvironment(testDeployment({endpoint(0), endpoint(1), endpoint(2)}));
}

void OperatorFake::stop() {
  std::vector<HttpClient::Answer> hanging;
  {
    std::lock_guard lock(mutex_);
    if (!running_) return;
    running_ = false;
    // Swapped out under the lock and answered after it is released: a callback that posts again
    // would come back into receive() and lock the same mutex.
    hanging.swap(hanging_);
  }
  for (auto& answer : hanging) answer(HttpError{HttpErrorKind::ConnectionFailed, "connection closed"});
}

void OperatorFake::replyWith(Answer answer) {
  std::lock_guard lock(mutex_);
  answer_ = std::move(answer);
}

void OperatorFake::replyXml(const std::string& xml) {
  replyWith([xml](const std::string&, const std::string&) { return sim::TestReply::xml(xml); });
}

void OperatorFake::reply(const std::string& operation, const std::string& dataJson) {
  std::lock_guard lock(mutex_);
  replies_[operation] = rspXml(operation, dataJson);
}

void OperatorFake::replyOtherwise(Answer answer) {
  std::lock_guard lock(mutex_);
  otherwise_ = std::move(answer);
}

void OperatorFake::receive(const HttpRequest& request, HttpClient::Answer answer) {
  // An address outside the three endpoints keeps -1; the message is still recorded before its 404,
  // so a test can see it.
  int index = -1;
  for (int i = 0; i < 3; ++i)
    if (request.url == kEndpoints[i]) index = i;
  const std::string xml = requestXmlOf(request.body);
  const std::string operation = operationOf(xml);
  sim::TestReply reply;
  {
    std::lock_guard lock(mutex_);
    if (!running_) {
      answer(HttpError{HttpErrorKind::ConnectionFailed, "connection refused"});
      return;
    }
    posted_.push_back({index, operation, xml});
    if (index < 0) {
      reply = sim::TestReply::text(404, "not found");
    } else if (auto it = replies_.find(operation); it != replies_.end()) {
      reply = sim::TestReply::xml(it->second);
    } else if (answer_) {
      // Runs with mutex_ held, so the function must not call this object's locking methods, such
      // as posted() or reply().
      reply = answer_(operation, xml);
    } else if (otherwise_) {
      reply = otherwise_(operation, xml);
    } else {
      reply = sim::TestReply::text(500, "no reply set");
    }
    if (reply.action == sim::TestReply::Action::Hang) {
      // Parked under the same lock as the running_ check, so a concurrent stop() either refuses
      // this request or finds it here.
      hanging_.push_back(std::move(answer));
      return;
    }
  }
  respond(reply, answer);
}

void OperatorFake::respond(const sim::TestReply& reply, const HttpClient::Answer& answer) {
  if (reply.action == sim::TestReply::Action::Drop) {
    answer(HttpError{HttpErrorKind::ConnectionFailed, "connection closed"});
    return;
  }
  HttpResponse response;
  response.status = reply.status;
  response.body = reply.body;
  response.headers["content-type"] = reply.contentType;
  for (const auto& [name, value] : reply.headers) {
    std::string lower;
    // Names are stored in lower case, so a "Content-Type" among the reply's own headers replaces
    // the value set from contentType.
    for (char c : name) lower.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    response.headers[lower] = value;
  }
  answer(std::move(response));
}

void OperatorFake::answerHanging(const sim::TestReply& reply) {
  std::vector<HttpClient::Answer> hanging;
  {
    std::lock_guard lock(mutex_);
    hanging.swap(hanging_);
  }
  for (auto& answer : hanging) respond(reply, answer);
}

std::vector<OperatorFake::Posted> OperatorFake::posted() {
  std::lock_guard lock(mutex_);
  return posted_;
}

std::vector<OperatorFake::Posted> OperatorFake::postedOf(const std::string& operation) {
  std::vector<Posted> out;
  // Works on a copy taken under the lock, so requests arriving meanwhile neither wait for nor
  // disturb the loop.
  for (auto& p : posted())
    if (p.operation == operation) out.push_back(p);
  return out;
}

std::vector<std::string> OperatorFake::operationsPosted() {
  std::vector<std::string> out;
  for (auto& p : posted()) out.push_back(p.operation);
  return out;
}

std::vector<std::string> OperatorFake::postedTexts(const std::string& operation) {
  std::vector<std::string> out;
  for (auto& p : posted())
    if (operation.empty() || p.operation == operation) out.push_back(p.text);
  return out;
}

}  // namespace lumo::testing
