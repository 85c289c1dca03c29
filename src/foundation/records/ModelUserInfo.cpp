/*
 * Keeps one login record per process in memory and a few small values in the user defaults. The
 * static functions read the record by value and write it back whole under one class lock, so edits
 * to a returned record count only once they are set again. Server queries go out with the shared
 * instance as delegate; it also holds the callbacks and the last known balance. Replies come back
 * through requestFinished, which updates the record or the balance and then calls the stored
 * callback. The display texts and colours are worked out from the record on each call.
 */
#include "foundation/records/ModelUserInfo.h"

#include <mutex>

#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/records/RecordFields.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Bundle.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"

namespace lumo {

using platform::Value;

namespace {

// Recursive, so a thread that already holds the region can enter it again without deadlock.
std::recursive_mutex& region() {
  return platform::ClassLock::of("ModelUserInfo");
}

// Not written to disk at once: the defaults' writer writes within UserDefaults::kWriteDelay (1 s)
// so that the main loop never waits for the disk; a killed process loses at most that second.
void storeLocked(const std::string& key, Value value) {
  // The caller must hold region(), as the three setters that use this do.
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(key, std::move(value));
}

// A missing or null entry reads as 0, so the switches below need no separate case for an absent
// field. Numbers may arrive as text or as numbers; both are accepted.
int64_t recordInt(const std::string& key) {
  auto v = ModelUserInfo::valueOfUserInfoDicForKey(key);
  if (!v) return 0;
  return v->isString() ? integerValue(v->asString()) : v->asInt();
}

// The login record lives for the session only: in memory, never in the defaults file, so the
// token and the identity number leave with the process (at logout, at quit, in a crash). A record
// an older version left in the defaults file is removed at the first use.
struct SessionRecord {
  Value record = Value::dict();
  bool purged = false;
};

SessionRecord& sessionLocked() {
  // Built once and never deleted, so the pointer captured by the reset stays valid until the
  // process ends. A reset assigns a fresh SessionRecord, which also clears purged and makes the
  // next use look for an old stored record again.
  static SessionRecord* s = [] {
    auto* p = new SessionRecord;
    platform::Singletons::registerReset("ModelUserInfo.record", [p] {
      std::lock_guard lock(region());
      *p = SessionRecord{};
    });
    return p;
  }();
  if (!s->purged) {
    s->purged = true;
    auto& defaults = platform::UserDefaults::standard();
    if (defaults.contains(kUserInfoDicKey)) {
      defaults.remove(kUserInfoDicKey);
      defaults.synchronize();
    }
  }
  return *s;
}

struct Shared {
  std::mutex mutex;
  std::shared_ptr<ModelUserInfo> instance;
};

Shared& shared() {
  static Shared* s = [] {
    auto* p = new Shared;
    platform::Singletons::registerReset("ModelUserInfo", [p] {
      std::lock_guard lock(p->mutex);
      // Only this reference is dropped: a request still holding the instance keeps it alive, while
      // the next shareModelUserInfo() starts with empty callbacks and zero amounts.
      p->instance.reset();
    });
    return p;
  }();
  return *s;
}

}  // namespace

std::shared_ptr<ModelUserInfo> ModelUserInfo::shareModelUserInfo() {
  auto& s = shared();
  std::lock_guard lock(s.mutex);
  if (!s.instance) s.instance = std::make_shared<ModelUserInfo>();
  return s.instance;
}

Value ModelUserInfo::getUserInfoDic() {
  std::lock_guard lock(region());
  return sessionLocked().record;
}

void ModelUserInfo::setUserInfoDic(const Value& record) {
  std::lock_guard lock(region());
  // Anything but a dictionary is stored as an empty one, so readers can rely on looking up keys
  // and counting entries.
  sessionLocked().record = record.isDict() ? record : Value::dict();
}

std::optional<Value> ModelUserInfo::valueOfUserInfoDicForKey(const std::string& key) {
  Value record = getUserInfoDic();
  const Value* v = record.find(key);
  // A stored null counts as absent, which spares callers a second check.
  if (!v || v->isNull()) return std::nullopt;
  return *v;
}

void ModelUserInfo::setValueOfUserInfo(const Value& value, const std::string& key) {
  Value record = getUserInfoDic();
  if (value.isNull())
    record.erase(key);
  else
    record[key] = value;
  setUserInfoDic(record);
}

void ModelUserInfo::userDidLogin(const Value& reply) {
  // Kept apart from the record, so the account name is still there after ClearUserInfoDic().
  setLastLoginAccount(reply["mobileNo"].asString());
  // Starting from an empty dictionary keeps entries of a previous user out. The loop then stores
  // eleven keys, which puts the record above the limit of userDidLogin().
  Value record = Value::dict();
  // With the nine login fields, "remark" and "vipCert" of the reply too: the identity screens read
  // them right after a login, before the user query answers; without them a rejected check would
  // show no reason, and senior certification would show a user who never applied as applied.
  for (const char* key : {"authenFlag", "certPid", "certType", "email", "mobileNo", "realName", "userName",
                          "userType", "remark", "vipCert", "token"})
    record[key] = reply[key].isNull() ? Value("") : reply[key];
  setUserInfoDic(record);
}

bool ModelUserInfo::userDidLogin() {
  // A cleared record has 0 entries and gives false; one filled by a login has 11 and gives true.
  // One or two entries set singly do not count as a login.
  return getUserInfoDic().size() > 2;
}

void ModelUserInfo::ClearUserInfoDic() {
  setUserInfoDic(Value::dict());
}

void ModelUserInfo::checkLoginStatus(RecordCallback callback) {
  auto self = shareModelUserInfo();
  // With a login present the callback runs before this function returns. Otherwise it stays on the
  // shared instance until hadLogin() is called, and a further check replaces it.
  self->userHadLogin_ = std::move(callback);
  if (userDidLogin())
    self->hadLogin();
  else
    UiHooks::current().openLoginViewController();
}

void ModelUserInfo::hadLogin() {
  // Emptied before the call, so a callback that starts another login check does not have its new
  // callback wiped afterwards. The explicit nullptr is needed because a moved-from std::function
  // has an unspecified state.
  auto callback = std::move(userHadLogin_);
  userHadLogin_ = nullptr;
  if (callback) callback(getUserInfoDic());
}

void ModelUserInfo::oldUserInfo(const RecordCallback& callback) {
  Value record = getUserInfoDic();
  // A login does not store "userIdentify", so a fresh record fails this test until a user query
  // adds it. A value of 8 bytes is refused, one of 9 passes.
  if (record.size() >= 3 && record["userIdentify"].asString().size() > 8 && callback) callback(record);
}

void ModelUserInfo::newUserInfo(RecordCallback callback) {
  auto self = shareModelUserInfo();
  self->newUserInfo_ = std::move(callback);
  // Answers at once from the record if it is complete enough; the callback can then run a second
  // time when the query's reply arrives.
  oldUserInfo(self->newUserInfo_);
  Value params = Value::dict({{"application", "UserInfoQuery"},
                              {"mobileNo", getUserInfoDic()["mobileNo"].asString()},
                              {"obj_loading", "查询中,请稍等..."}});
  PyConn::AsyncRequest(self, params);
}

void ModelUserInfo::newAccountMoney(MoneyCallback callback) {
  auto self = shareModelUserInfo();
  self->newAccountMoney_ = std::move(callback);
  // Reports the cached amounts first, 0 and 0 before any successful enquiry, and again after the
  // reply, so the callback must cope with repeated calls.
  if (self->newAccountMoney_) self->newAccountMoney_(self->totleAmount_, self->availableAmount_);
  Value params = Value::dict({{"application", "TorvaAcctEnquiry"},
                              {"mobileNo", getUserInfoDic()["mobileNo"].asString()},
                              {"acctType", "00"},
                              {"obj_loading", "查询中,请稍等"}});
  PyConn::AsyncRequest(self, params);
}

void ModelUserInfo::requestFinished(const PyRequestRef& request) {
  auto& ui = UiHooks::current();
  ui.stopHUDmessage();
  const auto reply = PyConn::parseRequest(*request);
  if (!reply) {
    newUserInfo_ = nullptr;
    return;
  }
  std::string application = (*reply)["application"].asString();
  std::string respCode = (*reply)["respCode"].asString();
  if (application == "UserInfoQuery") {
    if (respCode == "0000" && (*reply)["result"]["resultCode"].asString() == "0000") {
      Value record = getUserInfoDic();
      // Merges instead of replacing: keys the reply does not carry, such as the token if absent
      // there, keep their values.
      for (const auto& [k, v] : (*reply)["resultBean"].asDict()) record[k] = v;
      setUserInfoDic(record);
      // Uses the same completeness test as the cached answer, so a successful query whose merged
      // record still fails it calls nobody.
      oldUserInfo(newUserInfo_);
    } else if (respCode == "0000") {
      ui.showHUDmessage((*reply)["result"]["message"].asString());
    } else {
      ui.showHUDmessage((*reply)["respDesc"].asString());
    }
  } else if (application == "TorvaAcctEnquiry") {
    // The account payment checks its amount against these: a success without both amounts is a
    // failure, and the cached ones stay.
    const auto total = records::requiredFen(*reply, "availableAmt");
    const auto cash = records::requiredFen(*reply, "cashAvailableAmt");
    if (respCode == "0000" && total && cash) {
      // The names differ from the reply's: "availableAmt" becomes the total and "cashAvailableAmt"
      // the available amount.
      totleAmount_ = *total;
      availableAmount_ = *cash;
      if (newAccountMoney_) newAccountMoney_(totleAmount_, availableAmount_);
    } else {
      // The zeros go to the callback only; the cached amounts are untouched and are what the next
      // newAccountMoney() reports first.
      if (newAccountMoney_) newAccountMoney_(0, 0);
      ui.showHUDmessage(respCode == "0000" ? "请求失败，请重试！" : (*reply)["respDesc"].asString());
    }
  }
}

std::string ModelUserInfo::lastLoginAccount() {
  std::lock_guard lock(region());
  Value v = platform::UserDefaults::standard().object(kLastAccountKey);
  return v.isString() ? v.asString() : std::string();
}

void ModelUserInfo::setLastLoginAccount(const std::string& account) {
  std::lock_guard lock(region());
  storeLocked(kLastAccountKey, account);
}

bool ModelUserInfo::userOldin() {
  // The version text itself is the key, so the flag reads false again under a new version until
  // setUserOld() runs.
  return platform::UserDefaults::standard().boolean(platform::Bundle::shortVersion(), false);
}

void ModelUserInfo::setUserOld() {
  std::lock_guard lock(region());
  storeLocked(platform::Bundle::shortVersion(), true);
}

int64_t ModelUserInfo::contacts() {
  std::lock_guard lock(region());
  return platform::UserDefaults::standard().integer(kContactsKey, 0);
}

void ModelUserInfo::setContacts(int64_t count) {
  std::lock_guard lock(region());
  storeLocked(kContactsKey, count);
}

// Levels outside 0 to 5, such as 6 or -1, fall to violet; a missing level reads as 0 and gives
// black.
Rgba ModelUserInfo::nameColor() {
  switch (recordInt("viplevel")) {
    case 0:
      return colors::black;
    case 1:
      return colors::green;
    case 2:
      return colors::blue;
    case 3:
      return colors::purple;
    case 4:
      return colors::orange;
    case 5:
      return colors::gold;
    default:
      return colors::violet;
  }
}

std::string ModelUserInfo::authText() {
  switch (recordInt("authenFlag")) {
    case 2:
      return "待审核";
    case 3:
      return "已认证";
    case 4: {
      auto remark = valueOfUserInfoDicForKey("remark");
      // A rejection without its reason shows the bare prefix, never a "(null)" text.
      return "驳回:" + (remark ? remark->asString() : std::string());
    }
    default:
      return "未认证";
  }
}

// A rejection (4) has no case of its own and shares red with the unverified state.
Rgba ModelUserInfo::authTextColor() {
  switch (recordInt("authenFlag")) {
    case 2:
      return colors::yellow;
    case 3:
      return colors::green;
    default:
      return colors::red;
  }
}

// The numbering differs from "authenFlag": here 1 is pending and 2 is passed, there 2 and 3.
std::string ModelUserInfo::seniorAuthText() {
  switch (recordInt("vipCert")) {
    case 1:
      return "认证中";
    case 2:
      return "已认证";
    default:
      return "未认证";
  }
}

Rgba ModelUserInfo::seniorAuthTextColor() {
  switch (recordInt("vipCert")) {
    case 1:
      return colors::yellow;
    case 2:
      return colors::green;
    default:
      return colors::red;
  }
}

}  // namespace lumo
