#pragma once
// Users (salted slow password hashes), sessions, SMS codes and account balances in fen. The
// `...In(Conn)` members run inside a lock or transaction another store already holds, so that a
// payment and its balance change commit together.
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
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

// A code typed for one purpose, checked at `now`.
struct SmsUse {
  std::string mobile;
  std::string purpose;
  std::string code;
  int64_t now = 0;
};

// How often a number may be sent a code.
struct SmsThrottle {
  int64_t intervalSeconds = 0;  // 0: no minimum interval
  int perHour = 0;              // 0: no hourly limit
};

// Wrong passwords before a lock-out, and how long it lasts.
struct LockOut {
  int failures = 5;
  int64_t seconds = 900;
};

// The outcome of a password check under the lock-out.
struct PasswordTry {
  enum class Outcome { Right, Wrong, Locked };
  Outcome outcome = Outcome::Wrong;
  int left = 0;             // Wrong: tries left before a lock-out (0: locked from now on)
  int64_t lockedUntil = 0;  // Locked: when the lock ends
};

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
  // The hash columns of a new password, made outside any lock (the hash is slow).
  struct PasswordHash {
    Bytes salt, hash;
    int iterations = 0;
  };
  static PasswordHash hashPassword(const std::string& password, int iterations);
  bool createUserIn(Conn c, const UserRecord& user, const PasswordHash& password, Balance opening);
  bool setPasswordIn(Conn c, const std::string& mobile, const PasswordHash& password);
  size_t userCount();

  // Sessions: the token is kept only as its SHA-256.
  std::string createSession(const std::string& mobile, int64_t now);
  SessionState checkSession(const std::string& mobile, const std::string& token, int64_t now, int64_t idleSeconds);
  // The same look-up changing nothing (the session's last use is not moved, an expired one not
  // dropped): whether `token` is a live session of `mobile`.
  bool sessionLive(const std::string& mobile, const std::string& token, int64_t now, int64_t idleSeconds);
  void dropSessions(const std::string& mobile);
  // Makes every session of the user look idle since `since` (tests, fault injection).
  void ageSessions(const std::string& mobile, int64_t since);

  // SMS codes: one per number and purpose. Five wrong tries within an hour make every code of
  // that number and purpose useless until the hour has passed; a new code does not reset them.
  // False with the seconds to wait when the throttle refuses a new code for the number.
  bool putSmsCode(const std::string& mobile, const std::string& purpose, const std::string& code, int64_t now,
                  int64_t lifetimeSeconds, SmsThrottle throttle, int64_t* waitSeconds = nullptr);
  // Checks the code; when it is right, runs `effect` and spends the code in the same
  // transaction. An effect that returns false rolls everything back and leaves the code as it
  // was (the result is still Ok: the caller knows why its effect failed). A wrong code counts a
  // failed try and runs nothing.
  SmsCheck useSmsCode(const SmsUse& use, const std::function<bool(Conn)>& effect);

  // Password check under the lock-out, as one step however many checks run at once: a try is
  // counted before its slow hash runs, so no more than `rule.failures` hashes run between two
  // lock-outs; a lock once set holds until it ends (a right password is refused while it lasts,
  // and no check in flight lifts it); a right password clears the count.
  PasswordTry tryPassword(const std::string& mobile, const std::string& password, int64_t now, LockOut rule);
  void clearWrongPasswords(const std::string& mobile);

  // Balances.
  std::optional<Balance> balance(const std::string& mobile);
  void setBalance(const std::string& mobile, Balance balance);
  std::optional<Balance> balanceIn(Conn c, const std::string& mobile);
  bool setBalanceIn(Conn c, const std::string& mobile, Balance balance);

 private:
  SandboxDb& db_;
  // Password tries on one account run one after another (the hash included), so every try sees
  // the count the tries before it left; tries on different accounts rarely share a stripe.
  std::array<std::mutex, 32> passwordStripes_;
};

}  // namespace lumo::sandbox
