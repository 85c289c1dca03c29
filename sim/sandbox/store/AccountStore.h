#pragma once
// Users (salted slow password hashes), sessions, SMS codes and account balances in fen. The
// `...In(Conn)` members run inside a lock or transaction another store already holds, so that a
// payment and its balance change commit together.
#include <cstdint>
#include <optional>
#include <string>

#include "sim/sandbox/store/SandboxDb.h"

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

enum class SessionState { Valid, Unknown, Expired };
enum class SmsCheck { Ok, Wrong, Missing };

class AccountStore {
 public:
  explicit AccountStore(SandboxDb& db);
  bool migrate(std::string* error);

  // Users and passwords.
  std::optional<UserRecord> user(const std::string& mobile);
  // False when the mobile number is taken.
  bool createUser(const UserRecord& user, const std::string& password, int iterations, Balance opening);
  bool checkPassword(const std::string& mobile, const std::string& password);
  bool setPassword(const std::string& mobile, const std::string& password, int iterations);
  size_t userCount();

  // Sessions: the token is kept only as its SHA-256.
  std::string createSession(const std::string& mobile, int64_t now);
  SessionState checkSession(const std::string& mobile, const std::string& token, int64_t now, int64_t idleSeconds);
  void dropSessions(const std::string& mobile);
  // Makes every session of the user look idle since `since` (tests, fault injection).
  void ageSessions(const std::string& mobile, int64_t since);

  // SMS codes: one per number and purpose; five wrong tries spend it.
  void putSmsCode(const std::string& mobile, const std::string& purpose, const std::string& code,
                  int64_t expiresAt);
  SmsCheck checkSmsCode(const std::string& mobile, const std::string& purpose, const std::string& code,
                        int64_t now);
  void spendSmsCode(const std::string& mobile, const std::string& purpose);

  // Balances.
  std::optional<Balance> balance(const std::string& mobile);
  void setBalance(const std::string& mobile, Balance balance);
  std::optional<Balance> balanceIn(Conn c, const std::string& mobile);
  bool setBalanceIn(Conn c, const std::string& mobile, Balance balance);

 private:
  SandboxDb& db_;
};

}  // namespace lumo::sandbox
