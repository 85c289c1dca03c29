#pragma once
// The sandbox's state in one SQLite file: users (salted slow password hashes), sessions, SMS
// codes, accounts in fen, orders, payments, trade records, signatures, notices and personal
// messages, help texts, client versions. Every statement binds its values. One connection,
// guarded by a mutex; money moves inside transactions.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace lumo::sandbox {

struct UserRecord {
  std::string mobile;
  std::string userName;
  std::string realName;
  std::string certType;
  std::string certPid;
  std::string email;
  std::string userType = "00";
  std::string authenFlag = "0";
  std::string vipLevel = "0";
  std::string vipCert = "0";
  std::string remark;
  std::string userIdentify;
  std::string referrer;
};

struct Balance {
  int64_t available = 0;      // fen
  int64_t cashAvailable = 0;  // fen
};

struct OrderRecord {
  std::string orderId;
  std::string mobile;
  std::string merchantId;
  std::string productId;
  int64_t orderAmount = 0;  // fen
  int64_t realAmount = 0;   // fen
  std::string orderDesc;
  std::string orderRemark;
  std::string status;  // "new", "paid"
  std::string payType;
  bool hasSignature = false;
};

struct TradeRecord {
  std::string transName;
  std::string status;
  int payTag = 1;      // 0 money in, 1 money out
  int64_t amount = 0;  // fen
  int64_t balance = 0;
  std::string localDate;  // yyyyMMdd
  std::string localTime;  // HHmmss
  std::string account;
  std::string payType;
  std::string mobile2;
  std::string account2;
  int64_t fee = 0;
  std::string orderId;
};

struct NoticeRecord {
  std::string noticeCode;  // fixed width, compared as text
  std::string type;        // "1" notice, "2" personal message
  std::string mobile;      // owner of a personal message; empty for notices
  std::string title;
  std::string content;
  std::string effectTime;  // yyyyMMddHHmmss
};

struct ClientVersion {
  std::string version;
  std::string must;  // "y" forced
  std::string updateUrl;
  std::vector<std::string> notes;
};

enum class SessionState { Valid, Unknown, Expired };
enum class SmsCheck { Ok, Wrong, Missing };
enum class PayOutcome { Paid, NoOrder, NotYours, AlreadyPaid, AmountMismatch, Insufficient, Failed };

class SandboxStore {
 public:
  // Opens (creating with mode 0600) and migrates the database.
  static std::unique_ptr<SandboxStore> open(const std::string& path, std::string* error = nullptr);
  ~SandboxStore();
  SandboxStore(const SandboxStore&) = delete;
  SandboxStore& operator=(const SandboxStore&) = delete;

  // Users and passwords.
  std::optional<UserRecord> user(const std::string& mobile);
  // False when the mobile number is taken.
  bool createUser(const UserRecord& user, const std::string& password, int iterations, Balance opening);
  bool checkPassword(const std::string& mobile, const std::string& password);
  bool setPassword(const std::string& mobile, const std::string& password, int iterations);
  size_t userCount();

  // Sessions: the token is kept only as its SHA-256.
  std::string createSession(const std::string& mobile, int64_t now);
  SessionState checkSession(const std::string& mobile, const std::string& token, int64_t now,
                            int64_t idleSeconds);
  void dropSessions(const std::string& mobile);
  // Makes every session of the user look idle since `since` (tests, fault injection).
  void ageSessions(const std::string& mobile, int64_t since);

  // SMS codes: one per number and purpose; five wrong tries spend it.
  void putSmsCode(const std::string& mobile, const std::string& purpose, const std::string& code,
                  int64_t expiresAt);
  SmsCheck checkSmsCode(const std::string& mobile, const std::string& purpose, const std::string& code,
                        int64_t now);
  void spendSmsCode(const std::string& mobile, const std::string& purpose);

  // Accounts.
  std::optional<Balance> balance(const std::string& mobile);
  void setBalance(const std::string& mobile, Balance balance);

  // Orders and payments.
  std::string nextOrderId(const std::string& datePrefix);
  bool createOrder(const OrderRecord& order, int64_t now);
  std::optional<OrderRecord> order(const std::string& orderId);
  PayOutcome payFromAccount(const std::string& orderId, const std::string& mobile, int64_t amount,
                            const TradeRecord& trade, int64_t now, Balance* after = nullptr);
  PayOutcome payByCard(const std::string& orderId, const std::string& mobile, int64_t amount,
                       const std::string& transLogNo, const std::string& cardFormat,
                       const std::string& cardDigest, const std::string& referenceNo,
                       const TradeRecord& trade, int64_t now);
  bool saveSignature(const std::string& orderId, const std::string& mobile, const std::vector<uint8_t>& png,
                     int64_t now);
  size_t paymentCount(const std::string& orderId);

  // Trade records, newest first; `page` counts from 0.
  std::vector<TradeRecord> trades(const std::string& mobile, int page, int pageSize, bool* isLast);
  void addTrade(const std::string& mobile, const TradeRecord& trade);

  // Notices (type "1", everyone's) and personal messages (type "2", one user's) with a code
  // above `afterCode`, highest first.
  std::vector<NoticeRecord> notices(const std::string& type, const std::string& mobile,
                                    const std::string& afterCode);
  void addNotice(const NoticeRecord& notice);

  // Help texts and their version; client versions.
  std::vector<std::pair<std::string, std::string>> helpTexts();
  void setHelpText(const std::string& code, const std::string& content);
  std::optional<ClientVersion> latestClientVersion();
  void addClientVersion(const ClientVersion& version, int64_t now);

  // Small named values (help version, service phone, serials).
  std::string meta(const std::string& key);
  void setMeta(const std::string& key, const std::string& value);

 private:
  explicit SandboxStore(sqlite3* db);
  bool exec(const char* sql);
  std::string metaLocked(const std::string& key);
  void setMetaLocked(const std::string& key, const std::string& value);
  PayOutcome checkOrderLocked(const std::string& orderId, const std::string& mobile, int64_t amount);
  // The amount an order charges (after any discount); nullopt when there is no such order.
  std::optional<int64_t> realAmountLocked(const std::string& orderId);

  sqlite3* db_;
  std::mutex mutex_;
};

}  // namespace lumo::sandbox
