#include "payment/PayOutcomeEnquiry.h"

#include <algorithm>

#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/ModelUserInfo.h"
#include "payment/PaymentTexts.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// The server's answer about an order that is no order of this user.
constexpr const char* kEnquiryNoOrderCode = "0014";

std::string enquiringMobile() {
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  return mobile ? mobile->asString() : std::string();
}

}  // namespace

PayOutcomeEnquiry::PayOutcomeEnquiry(std::string orderId, Done done, Options options)
    : orderId_(std::move(orderId)), done_(std::move(done)), options_(options) {}

PayOutcomeEnquiry::~PayOutcomeEnquiry() {
  RunLoop::main().cancel(this);
}

std::shared_ptr<PayOutcomeEnquiry> PayOutcomeEnquiry::start(std::string orderId, Done done) {
  return start(std::move(orderId), std::move(done), Options{});
}

std::shared_ptr<PayOutcomeEnquiry> PayOutcomeEnquiry::start(std::string orderId, Done done, Options options) {
  std::shared_ptr<PayOutcomeEnquiry> enquiry(
      new PayOutcomeEnquiry(std::move(orderId), std::move(done), options));
  enquiry->mobile_ = enquiringMobile();
  enquiry->startedAt_ = Clock::now();
  enquiry->nextDelay_ = options.firstDelay;
  if (enquiry->orderId_.empty()) {
    // Nothing to ask about: the outcome cannot be found out.
    std::weak_ptr<PayOutcomeEnquiry> weak = enquiry;
    RunLoop::main().post([weak] {
      if (auto self = weak.lock()) self->finish({PayOutcome::Unknown, {}, kUnknownText, {}, 0});
    });
    return enquiry;
  }
  // The link just failed or answered unclearly: ask after a first pause.
  enquiry->scheduleNext();
  return enquiry;
}

void PayOutcomeEnquiry::cancel() {
  finished_ = true;
  done_ = nullptr;
  RunLoop::main().cancel(this);
}

bool PayOutcomeEnquiry::isAmbiguousReply(const std::optional<Value>& reply) {
  return !reply || reply->getString("respCode") == kDuplicateCode;
}

bool PayOutcomeEnquiry::leavesOutcomeOpen(const PyRequest& request, const std::optional<Value>& reply) {
  if (request.isRefused()) return false;  // nothing left the phone
  return isAmbiguousReply(reply);
}

std::optional<PayOutcomeReport> PayOutcomeEnquiry::readReply(const std::optional<Value>& reply) {
  if (!reply || reply->getString("application") != "EnquiryOrder") return std::nullopt;
  const std::string code = reply->getString("respCode");
  PayOutcomeReport report;
  report.orderId = reply->getString("orderId");
  if (code == kOrderPaidCode) {
    report.outcome = PayOutcome::Paid;
    report.message = kPaidText;
    report.printInfo = reply->getString("printInfo");
    return report;
  }
  if (code == kEnquiryNoOrderCode) {
    // No order of this user by that number: nothing was charged for it.
    report.outcome = PayOutcome::NotPaid;
    report.message = kNotPaidText;
    return report;
  }
  if (code == "0000") {
    // The order is found and still payable: unpaid. An order the server marks otherwise is
    // read by its mark.
    const std::string status = reply->getString("orderStatus");
    if (status == "paid") {
      report.outcome = PayOutcome::Paid;
      report.message = kPaidText;
      report.printInfo = reply->getString("printInfo");
      return report;
    }
    const Value& result = (*reply)["result"];
    if (!status.empty() && status != "new") return std::nullopt;
    if (result.isDict() && result.getString("resultCode") != "0000") return std::nullopt;
    report.outcome = PayOutcome::NotPaid;
    report.message = kNotPaidText;
    return report;
  }
  if (code == "0001" || code == "0002") {
    // The session ended (the request layer brings the login screen): asking again cannot tell.
    report.outcome = PayOutcome::Unknown;
    report.message = kUnknownText;
    return report;
  }
  return std::nullopt;
}

void PayOutcomeEnquiry::scheduleNext() {
  if (finished_) return;
  const Duration elapsed = Clock::now() - startedAt_;
  if (attempts_ > 0 && elapsed + nextDelay_ > options_.giveUpAfter) {
    LOG_INFO("PayOutcomeEnquiry", "no answer about an order after {} questions", attempts_);
    finish({PayOutcome::Unknown, orderId_, kUnknownText, {}, attempts_});
    return;
  }
  std::weak_ptr<PayOutcomeEnquiry> weak = weak_from_this();
  RunLoop::main().postDelayed(
      nextDelay_,
      [weak] {
        if (auto self = weak.lock()) self->ask();
      },
      this, "ask");
  nextDelay_ = std::min(nextDelay_ * 2, options_.maxDelay);
}

void PayOutcomeEnquiry::ask() {
  if (finished_) return;
  if (enquiringMobile() != mobile_) {
    // Another user (or none) is logged in now: their answer cannot tell about this order.
    LOG_INFO("PayOutcomeEnquiry", "the user changed while an order was asked about");
    finish({PayOutcome::Unknown, orderId_, kUnknownText, {}, attempts_});
    return;
  }
  ++attempts_;
  awaiting_ = true;
  Value params = Value::dict({{"application", "EnquiryOrder"}, {"mobileNo", mobile_}, {"orderId", orderId_}});
  // The request layer may end a request at once (refused before sending): `awaiting_` tells.
  auto request = PyConn::AsyncRequest(shared_from_this(), ServerEndpoints::apiURLString(), params);
  if (awaiting_ && request) request->setTimeOutSeconds(options_.requestTimeOutSeconds);
}

void PayOutcomeEnquiry::requestFinished(const PyRequestRef& request) {
  if (finished_ || !awaiting_) return;
  awaiting_ = false;
  auto report = readReply(PyConn::parseRequest(*request));
  if (!report) {
    scheduleNext();
    return;
  }
  // An answer about another order says nothing of this one.
  if (!report->orderId.empty() && report->orderId != orderId_) {
    scheduleNext();
    return;
  }
  report->orderId = orderId_;
  report->attempts = attempts_;
  finish(std::move(*report));
}

void PayOutcomeEnquiry::requestFailed(const PyRequestRef&) {
  if (finished_ || !awaiting_) return;
  awaiting_ = false;
  scheduleNext();
}

void PayOutcomeEnquiry::finish(PayOutcomeReport report) {
  if (finished_) return;
  finished_ = true;
  RunLoop::main().cancel(this);
  auto done = std::move(done_);
  done_ = nullptr;
  if (done) done(report);
}

}  // namespace lumo
