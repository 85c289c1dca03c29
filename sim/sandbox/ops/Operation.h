#pragma once
// What an operation of the sandbox is made of. Each domain (account, payment, and later
// services, travel, mall) keeps its operations in a file of its own and registers their rows in
// the one table the dispatcher (SandboxOperations) reads:
//
//   void registerPaymentOperations(OperationTable& t) {
//     t.add({"RequestOrder", Session::Required, Repeat::Replay, &requestOrder});
//   }
//
// A handler gets a Call: the request (sign and time already checked; the session too for rows
// that require one), the request log entry, the instant and the shared services.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/core/Clock.h"
#include "sim/readers/ReaderFile.h"
#include "sim/sandbox/SandboxCodes.h"
#include "sim/sandbox/SandboxMessage.h"
#include "sim/sandbox/SandboxRequestLog.h"
#include "sim/sandbox/store/AccountStore.h"
#include "sim/sandbox/store/PaymentStore.h"

namespace lumo::sandbox {

class SandboxStore;
struct SandboxKeys;
class CardDecoderRegistry;

struct OperationSettings {
  int passwordIterations = 100000;
  int64_t timeSkewSeconds = 600;  // < 0: transDate and transTime are not checked
  int64_t sessionIdleSeconds = 1800;
  int64_t smsLifetimeSeconds = 600;
  std::string fixedSmsCode;  // empty: six random digits
  int pageSize = 10;
  int64_t trainOrderLifetimeSeconds = 1800;  // an unpaid train order then expires
  SmsThrottle smsThrottle;  // code requests per number
  LockOut lockOut;          // wrong passwords
  // The test cards and simulated readers, and the card-data decoders of the reader families.
  const sim::ReaderFile* readerFile = nullptr;
  const CardDecoderRegistry* cardDecoders = nullptr;
  std::optional<int> utcOffsetSeconds;  // the clients' time zone; default the local one
  std::function<platform::WallTime()> now;
  // Where a new SMS code goes (event log and console).
  std::function<void(const std::string& mobile, const std::string& purpose, const std::string& code)> smsSink;
  // Told when a user's password was changed or reset.
  std::function<void(const std::string& mobile)> passwordChanged;
  // Base address of the content server, for download addresses.
  std::function<std::string()> contentServer;
  // The bank's payment page of a user's order (card-not-present web payment), the same page for
  // every ask of one order; "" when the bank's site is not running.
  std::function<std::string(const std::string& orderId, const std::string& mobile, int64_t amountFen)> bankPage;
  // For a partner site's merchant: the amount (fen) of that partner's order `orderNo`, or -1 when
  // it has no such order; nullopt for every other merchant.
  std::function<std::optional<int64_t>(const std::string& merchantId, const std::string& orderNo)>
      partnerOrderAmount;
};

// Local calendar texts of an instant.
struct LocalStamp {
  int64_t unixSeconds = 0;
  int64_t localSeconds = 0;  // unixSeconds shifted into the local zone
  std::string date;          // yyyyMMdd
  std::string time;          // HHmmss
};
LocalStamp localStamp(platform::WallTime when, std::optional<int> utcOffsetSeconds);
// yyyyMMdd + HHmmss read as local seconds (same scale as LocalStamp::localSeconds).
std::optional<int64_t> parseLocal(const std::string& date, const std::string& time);
// Fen as yuan text with two decimals: 12345 -> "123.45", -5 -> "-0.05".
std::string yuanText(int64_t fen);

struct Call {
  SandboxStore& store;
  const SandboxKeys& keys;
  const OperationSettings& settings;
  const SandboxRequest& req;
  RequestLogEntry& log;
  LocalStamp now;
  std::string sessionMobile;  // set once the session check passed
  std::string repeatKey;      // the request's duplicate key

  const std::string& op() const { return req.operation; }
  // The refusal when phone and token name no live session; sets `sessionMobile` otherwise.
  std::optional<SandboxReply> requireSession();
  // The password inside the password block of `field`, when it opens with this request's layout.
  std::optional<std::string> openPassword(const std::string& field);
  // The refusal when the account is locked or the password is wrong (its "respDesc" says the
  // tries left, or how long the lock-out it starts lasts); nullopt when it is right.
  std::optional<SandboxReply> checkPassword(const std::string& mobile, const std::string& password);
  SandboxReply refuse(const codes::Code& code) const { return SandboxReply(op(), code.code, code.desc); }
  // `reply`, to be committed with a payment as the answer to a repeat of this request.
  KeptReply keep(const SandboxReply& reply) const { return {repeatKey, reply.toJson()}; }
  std::string newSmsCode() const;
};

using Handler = SandboxReply (*)(Call&);

enum class Session { None, Required };
// What a repeated request (same sender, transDate, transTime and transLogNo inside the time
// window, and the same content) gets: a refusal, or the first request's reply, the operation
// being applied once, or (queries whose replies hold card or account numbers, which the duplicate
// table does not keep) a new answer. A repeated key with other content is always refused.
enum class Repeat { Refuse, Replay, Rerun };

struct Operation {
  std::string name;
  Session session = Session::None;
  Repeat repeat = Repeat::Replay;
  Handler handler = nullptr;
};

class OperationTable {
 public:
  void add(Operation operation);
  const Operation* find(const std::string& name) const;

 private:
  std::map<std::string, Operation> rows_;
};

// One per domain.
void registerAccountOperations(OperationTable& table);
void registerPaymentOperations(OperationTable& table);
void registerServicesOperations(OperationTable& table);
void registerTravelOperations(OperationTable& table);
void registerHotelOperations(OperationTable& table);
// Air tickets, registered with the travel domain.
void registerAirOperations(OperationTable& table);
void registerMallOperations(OperationTable& table);
// Gift packets, registered with the mall domain.
void registerGiftBagOperations(OperationTable& table);
// Notes the picture and greeting a payment request carries for a gift packet order.
void noteGiftGreeting(Call& c, const OrderRecord& order);
void registerWithdrawalOperations(OperationTable& table);
void registerWalletOperations(OperationTable& table);
void registerTopUpOperations(OperationTable& table);
void registerIdentityOperations(OperationTable& table);
void registerBillOperations(OperationTable& table);
void registerGiftCardOperations(OperationTable& table);
// Card services' parts of other domains' operations: the saved credit cards ("04") and payees
// ("02") behind the bank-card list and its removal (nullopt: not a saved card's index), the
// remark an order of a card-services merchant must carry, and the prepaid account's balance.
bool isServicesCardList(const std::string& bindType);
SandboxReply servicesCardList(Call& c, const std::string& bindType);
std::optional<SandboxReply> servicesCardRemoval(Call& c, int64_t cardIdx);
std::optional<codes::Code> servicesOrderProblem(const std::string& merchantId, const std::string& remark);
std::optional<int64_t> servicesPrepaidAccount(Call& c);
// The refusal of a top-up order (phone, game card, data, points) whose account or amount does not
// fit what it buys; nullopt for any other merchant.
std::optional<codes::Code> topUpOrderProblem(Call& c, const std::string& merchantId, int64_t amount,
                                             const std::string& desc, const std::string& remark);
// The refusal of a fine or bill order that names no unpaid fine or bill of that amount; nullopt
// for any other merchant.
std::optional<codes::Code> billOrderProblem(Call& c, const std::string& merchantId, int64_t amount,
                                            const std::string& desc, const std::string& remark);
// Gift cards and vouchers: the refusal of an order whose product or amount is wrong, and, just
// before a payment, of a purchase that does not fit its product (range, stock, price), which is
// otherwise staged for the payment to issue.
std::optional<codes::Code> giftOrderProblem(Call& c, const std::string& merchantId, int64_t amount);
std::optional<codes::Code> giftPaymentProblem(Call& c, const OrderRecord& order);
// A charge made on the bank's payment page: the user's order paid with a test card and the card's
// password, once; `message` is what the page shows.
struct BankPageCharge {
  bool paid = false;
  std::string message;
};
BankPageCharge chargeOnBankPage(SandboxStore& store, const SandboxKeys& keys, const OperationSettings& settings,
                                const std::string& orderId, const std::string& mobile, const std::string& pan,
                                const std::string& password);
// A card payment naming a goods order ("c2corderid"): the refusal when this payment order may not
// pay it (another buyer, seller or amount; paid or cancelled), else nullopt with `settle` set to
// pay it inside the payment's transaction (left empty when no goods order is named).
std::optional<codes::Code> goodsOrderPayment(Call& c, const OrderRecord& order, Fulfilment* settle);
// How long a buyer's wallet pay code stays usable.
int64_t walletCodeLifetimeSeconds();
// The wallet's pay link of a wallet order (what its QR code holds): the buyer's wallet reads the
// order number from its "outTradeNo".
std::string walletPayLink(const std::string& contentServer, const std::string& outTradeNo);

}  // namespace lumo::sandbox
