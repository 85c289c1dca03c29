#pragma once
// What became of an order whose pay request ended without a plain answer (the reply was lost or
// unreadable, or the server called it a duplicate "0025"): the server is asked about the order
// ("EnquiryOrder") until it answers, with growing pauses on the platform clock while the link is
// down, and for a bounded total. The answer is one of: paid, not paid, or not known yet — never
// "failed", since the money may have moved.
//
// How a pay road uses it:
//   1. When its pay request ends, ask `PayOutcomeEnquiry::leavesOutcomeOpen(request, reply)`
//      (or `isAmbiguousReply(reply)` when the request surely left the phone).
//   2. If so, call `PayOutcomeEnquiry::start(orderId, done)` and keep the returned handle while
//      the road waits (a busy text such as `kConfirmingText` may be shown meanwhile).
//   3. `done` runs once, on the main loop, with a `PayOutcomeReport`: Paid → report "交易成功"
//      (and show the slip, with `report.printInfo` when the server kept one); NotPaid → tell the
//      user `report.message` (it says "未扣款") and let them pay again; Unknown → tell the user
//      `report.message` (the outcome is open: check the trade records before taking money again).
//   Dropping the handle (or cancel()) stops the asking; `done` is then never called.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "platform/core/Clock.h"
#include "platform/core/Value.h"

namespace lumo {

enum class PayOutcome { Paid, NotPaid, Unknown };

struct PayOutcomeReport {
  PayOutcome outcome = PayOutcome::Unknown;
  std::string orderId;
  // The text to show the user for this outcome.
  std::string message;
  // For a paid order, the slip items the server kept with the payment ("name value" joined by
  // ","), when it has them; empty otherwise.
  std::string printInfo;
  // How many times the server was asked.
  int attempts = 0;
};

class PayOutcomeEnquiry : public PyConnDelegate, public std::enable_shared_from_this<PayOutcomeEnquiry> {
 public:
  // The reply code of a request the server took for a repeat of one still being answered.
  static constexpr const char* kDuplicateCode = "0025";
  static constexpr const char* kConfirmingText = "正在确认支付结果，请稍候...";
  static constexpr const char* kPaidText = "支付已完成（已向服务器确认）";
  static constexpr const char* kNotPaidText = "未扣款：服务器没有这笔订单的付款，可以重新支付";
  static constexpr const char* kUnknownText =
      "支付结果暂未确认，可能已扣款。请先在交易记录中查询，确认前请勿重复收款";

  struct Options {
    // The pause before the first question, doubled after every unanswered one up to `maxDelay`.
    platform::Duration firstDelay = platform::seconds(1);
    platform::Duration maxDelay = platform::seconds(16);
    // No new question starts later than this after start(); the outcome is then Unknown.
    platform::Duration giveUpAfter = platform::seconds(90);
    // How long one question may wait for its answer.
    double requestTimeOutSeconds = 15;
  };
  using Done = std::function<void(const PayOutcomeReport&)>;

  // Starts asking about `orderId`; main thread only. The enquiry lives while the handle is held.
  static std::shared_ptr<PayOutcomeEnquiry> start(std::string orderId, Done done);
  static std::shared_ptr<PayOutcomeEnquiry> start(std::string orderId, Done done, Options options);
  ~PayOutcomeEnquiry() override;

  void cancel();
  bool isRunning() const { return !finished_; }
  int attempts() const { return attempts_; }

  // Whether a pay reply leaves the outcome open: none or unreadable (nullopt), or a duplicate.
  static bool isAmbiguousReply(const std::optional<platform::Value>& reply);
  // Whether a pay request's end leaves the outcome open: it left the phone (was not refused
  // locally) and got no readable answer, or got an ambiguous one. `reply` is the parsed reply, or
  // nullopt for a failure or an unreadable reply.
  static bool leavesOutcomeOpen(const PyRequest& request, const std::optional<platform::Value>& reply);

  // How one "EnquiryOrder" reply reads (nullopt: no reply or unreadable); nullopt when it settles
  // nothing and the question is to be asked again.
  static std::optional<PayOutcomeReport> readReply(const std::optional<platform::Value>& reply);

  void requestFinished(const PyRequestRef& request) override;
  void requestFailed(const PyRequestRef& request) override;

 private:
  PayOutcomeEnquiry(std::string orderId, Done done, Options options);
  void ask();
  void scheduleNext();
  void finish(PayOutcomeReport report);

  std::string orderId_;
  // The user who paid: the server answers about an order only to its own user, so "no such
  // order" says "not paid" only when asked as them.
  std::string mobile_;
  Done done_;
  Options options_;
  platform::MonoTime startedAt_{};
  platform::Duration nextDelay_{};
  int attempts_ = 0;
  bool finished_ = false;
  bool awaiting_ = false;  // a question is out
};

}  // namespace lumo
