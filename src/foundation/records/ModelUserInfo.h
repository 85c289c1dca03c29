#pragma once
// The login record (kept in memory for the session only; older versions kept it as "UserInfoDic"
// in the user defaults, which the first use removes) and the user service around it: login
// state, login check, user query, balance enquiry, last account, contacts count, guide flag and
// the display values of the membership and real-name states.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/protocol/PyConn.h"
#include "platform/core/Value.h"

namespace lumo {

struct Rgba {
  double r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Rgba&) const = default;
};

namespace colors {
inline constexpr Rgba black{0, 0, 0, 1};
inline constexpr Rgba green{0, 1, 0, 1};
inline constexpr Rgba blue{0, 0, 1, 1};
inline constexpr Rgba purple{0.5, 0, 0.5, 1};
inline constexpr Rgba orange{1, 0.5, 0, 1};
inline constexpr Rgba yellow{1, 1, 0, 1};
inline constexpr Rgba red{1, 0, 0, 1};
inline constexpr Rgba gold{1.0, 215.0 / 255.0, 0, 1};
inline constexpr Rgba violet{139.0 / 255.0, 0, 1.0, 1};
}  // namespace colors

inline constexpr const char* kUserInfoDicKey = "UserInfoDic";
inline constexpr const char* kLastAccountKey = "account__";
inline constexpr const char* kContactsKey = "contacts__";

class ModelUserInfo : public PyConnDelegate {
 public:
  using RecordCallback = std::function<void(const platform::Value&)>;
  using MoneyCallback = std::function<void(int32_t total, int32_t available)>;

  static std::shared_ptr<ModelUserInfo> shareModelUserInfo();

  // The record; an empty dictionary when nothing (or a null) is stored.
  static platform::Value getUserInfoDic();
  static void setUserInfoDic(const platform::Value& record);
  static std::optional<platform::Value> valueOfUserInfoDicForKey(const std::string& key);
  // Sets one entry (a null value removes it).
  static void setValueOfUserInfo(const platform::Value& value, const std::string& key);
  // Replaces the record with the nine login fields of the login reply and its "remark" and
  // "vipCert"; a field the reply lacks is stored as an empty text.
  static void userDidLogin(const platform::Value& reply);
  // Logged in: the record holds more than two entries.
  static bool userDidLogin();
  static void ClearUserInfoDic();

  static void checkLoginStatus(RecordCallback callback);
  static void oldUserInfo(const RecordCallback& callback);
  static void newUserInfo(RecordCallback callback);
  static void newAccountMoney(MoneyCallback callback);

  static std::string lastLoginAccount();
  static void setLastLoginAccount(const std::string& account);
  static bool userOldin();
  static void setUserOld();
  static int64_t contacts();
  static void setContacts(int64_t count);

  static Rgba nameColor();
  static std::string authText();
  static Rgba authTextColor();
  static std::string seniorAuthText();
  static Rgba seniorAuthTextColor();

  // Shared instance.
  void hadLogin();
  void requestFinished(const PyRequestRef& request) override;

  int32_t totleAmount() const { return totleAmount_; }
  int32_t availableAmount() const { return availableAmount_; }
  bool hasPendingLoginCheck() const { return static_cast<bool>(userHadLogin_); }
  bool hasPendingUserQuery() const { return static_cast<bool>(newUserInfo_); }

 private:
  RecordCallback newUserInfo_;
  MoneyCallback newAccountMoney_;
  RecordCallback userHadLogin_;
  int32_t totleAmount_ = 0;
  int32_t availableAmount_ = 0;
};

}  // namespace lumo
