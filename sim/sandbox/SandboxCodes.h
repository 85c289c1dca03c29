#pragma once
// Reply codes of the sandbox. "0000", "0001", "0002" and "0077" have the meaning the client
// gives them (success, log in again, session expired, unknown user); the rest are the sandbox's.
#include <cstddef>

namespace lumo::sandbox::codes {

struct Code {
  const char* code;
  const char* desc;
};

inline constexpr Code kOk{"0000", "成功"};
inline constexpr Code kNotLoggedIn{"0001", "请先登录"};
inline constexpr Code kSessionExpired{"0002", "登录已超时，请重新登录"};
inline constexpr Code kUnknownUser{"0077", "用户名不存在"};

inline constexpr Code kSmsWrong{"0011", "短信验证码错误或已失效"};
inline constexpr Code kUserExists{"0012", "该手机号已注册"};
inline constexpr Code kInsufficient{"0013", "账户余额不足"};
inline constexpr Code kNoOrder{"0014", "订单不存在"};
inline constexpr Code kOrderPaid{"0015", "订单已支付"};
inline constexpr Code kAmountMismatch{"0016", "订单金额不符"};
inline constexpr Code kBadCardData{"0017", "无法识别的卡数据"};
inline constexpr Code kBadPinBlock{"0018", "密码信息有误"};
inline constexpr Code kBadSignature{"0019", "签名图片校验失败"};
inline constexpr Code kIdentityMismatch{"0020", "身份信息不符"};
inline constexpr Code kBadField{"0021", "参数错误"};
// A new password (registration, reset, change) has 6 to 82 characters: 82 is what the app's user
// password block carries beside an 11-digit mobile number, so every password stored here also
// travels at login and at a password change. Each refusal names its own limit.
inline constexpr size_t kMinPasswordLength = 6;
inline constexpr size_t kMaxPasswordLength = 82;
inline constexpr Code kPasswordTooShort{"0022", "密码不能少于6位"};
inline constexpr Code kPasswordTooLong{"0029", "密码不能超过82位"};
inline constexpr Code kSamePassword{"0023", "新密码不能与原密码相同"};
inline constexpr Code kWrongAccount{"0024", "账户不符"};
inline constexpr Code kRepeated{"0025", "重复的请求，请勿重复提交"};
inline constexpr Code kSmsTooOften{"0026", "短信验证码发送过于频繁，请稍后再试"};
inline constexpr Code kOrderMismatch{"0027", "订单信息不符"};
inline constexpr Code kRepeatedOther{"0028", "请求流水号重复，请重新提交"};
inline constexpr Code kBadPasswordBlock{"0030", "密码信息有误"};
inline constexpr Code kWrongPassword{"0031", "密码错误"};
inline constexpr Code kAccountLocked{"0032", "账户已锁定，请稍后再试"};
inline constexpr Code kPaymentFailed{"0040", "交易失败，请稍后重试"};
inline constexpr Code kCardDeclined{"0041", "交易被拒绝，请联系发卡行"};
inline constexpr Code kWrongPin{"0042", "卡密码错误"};
inline constexpr Code kUnknownCard{"0043", "无效卡号"};
inline constexpr Code kNoPayee{"0044", "收款账户不存在"};
inline constexpr Code kPointsShort{"0051", "积分不足"};
inline constexpr Code kBadWalletCode{"0046", "付款码无效或已过期"};
inline constexpr Code kOrderExpired{"0047", "订单已失效，请重新下单"};
inline constexpr Code kBadCryptogram{"0048", "IC卡数据校验失败，请重新插卡"};
inline constexpr Code kCardDataUsed{"0049", "卡数据已使用，请重新刷卡"};
inline constexpr Code kCardPinLocked{"0050", "卡密码错误次数超限，该卡今日暂停使用"};
inline constexpr Code kCardNotForOrder{"0045", "刷卡信息与订单不符，请重新刷卡"};

inline constexpr Code kStorageFailed{"0095", "服务器存储空间不足或不可用，请稍后重试"};
inline constexpr Code kMalformed{"0096", "请求报文格式错误"};
inline constexpr Code kBadTime{"0097", "交易时间无效，请校准手机时间"};
inline constexpr Code kBadSign{"0098", "签名验证失败"};
inline constexpr Code kUnsupported{"0099", "暂不支持该交易"};

}  // namespace lumo::sandbox::codes
