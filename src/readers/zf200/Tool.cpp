#include "readers/zf200/Tool.h"

#include <cstdlib>
#include <ctime>
#include <map>

#include "platform/core/Clock.h"
#include "platform/core/SecureRandom.h"

namespace lumo::zf200 {

namespace {

std::string toolLocalTime(const char* format) {
  const std::time_t t = static_cast<std::time_t>(platform::Clock::unixSeconds());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Leading decimal digits of a text as a number (0 without any).
long toolLeadingNumber(std::string_view s) {
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    // Digits after the ninth are not added: a reader's longer number would overflow the sum.
    if (v < 100000000) v = v * 10 + (c - '0');
  }
  return v;
}

std::vector<std::string_view> toolSplitDots(std::string_view s) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (;;) {
    const size_t dot = s.find('.', at);
    out.push_back(s.substr(at, dot == std::string_view::npos ? std::string_view::npos : dot - at));
    if (dot == std::string_view::npos) return out;
    at = dot + 1;
  }
}

}  // namespace

Bytes stringToHexData(std::string_view text) {
  Bytes out;
  out.reserve(text.size() / 2);
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    // The pair as the C library reads base 16: a leading blank or sign counts, as there.
    const char pair[3] = {text[i], text[i + 1], '\0'};
    out.push_back(static_cast<uint8_t>(std::strtol(pair, nullptr, 16) & 0xFF));
  }
  return out;
}

std::string dataToHexString(const Bytes& data) {
  static const char* kDigits = "0123456789ABCDEF";
  std::string out;
  out.reserve(data.size() * 2);
  for (uint8_t b : data) {
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string Tool::createRandStr(int n) {
  std::string out;
  if (n <= 0) return out;
  // The platform's secure generator stands in for the system's random numbers, one byte a digit.
  const Bytes r = platform::SecureRandom::bytes(static_cast<size_t>(n));
  for (uint8_t b : r) out += intToHex(b & 0x0F);
  return out;
}

std::string Tool::getDate() { return toolLocalTime("%Y%m%d%H%M%S"); }
std::string Tool::formatDate() { return toolLocalTime("%Y-%m-%d %H:%M"); }

std::string Tool::intToHex(int value) {
  // A negative value gives "0": its remainders would be negative and index before the digit table.
  if (value <= 0) return "0";
  std::string out;
  for (int i = 0; i < 9 && value != 0; ++i) {
    out.insert(out.begin(), "0123456789ABCDEF"[value % 16]);
    value /= 16;
  }
  return out;
}

std::string Tool::formatLenth(int value, int width) {
  std::string s = intToHex(value);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

std::string Tool::createZero(int n) { return n <= 0 ? std::string() : std::string(static_cast<size_t>(n), '0'); }

std::string Tool::convertByteToString(uint8_t byte) { return dataToHexString({byte}); }

bool Tool::comPareVersion(const std::optional<std::string>& readerVersion, std::string_view reference) {
  if (!readerVersion) return true;
  const size_t at = readerVersion->find("_V");
  if (at == std::string::npos) return false;
  std::string_view part = std::string_view(*readerVersion).substr(at + 2);
  part = part.substr(0, part.find("\r\n"));
  const auto mine = toolSplitDots(part), theirs = toolSplitDots(reference);
  // The first number that differs decides, older as well as newer. Letting only a greater number
  // end the comparison would take _V1.4.9 (and even _V0.0.9) for newer than 1.5.8, and the driver
  // would then drive an old reader's screen with the dialog commands only newer firmware knows.
  for (size_t i = 0; i < mine.size() && i < theirs.size(); ++i) {
    const long a = toolLeadingNumber(mine[i]), b = toolLeadingNumber(theirs[i]);
    if (a != b) return a > b;
  }
  return false;
}

std::string ErrorCode::showErrorMsg(int code) {
  static const std::map<int, const char*> kTexts = {
      {-2124, "FDDA失败"},
      {-2123, "开片9F10返回数据结果错误"},
      {-2122, "卡片AIP没有数据认证"},
      {-2121, "卡片拒绝"},
      {-2118, "卡片二磁道等价数据失败"},
      {-2117, "卡片数据认证失败"},
      {-2116, "卡片已失效"},
      {-2115, "卡片未生效"},
      {-2114, "卡片黑名单"},
      {-2113, "读应用数据失败，请重新交易"},
      {-2112, "卡片返回错误，请重新交易"},
      {-1803, "GAC指令错误，交易过程中,请勿拔卡，请重新交易"},
      {-1704, "交易授权金额不存在"},
      {-1703, "联机PIN加密失败，请重新交易"},
      {-1702, "脱机PIN加密失败，请重新交易"},
      {-1701, "持卡人验证列表长度错误"},
      {-1622, "脱机PIN加密失败，请重新交易"},
      {-1621, "获取icc随机数失败"},
      {-1620, "icc公钥数据不存在"},
      {-1611, "证书被列入黑名单"},
      {-1610, "证书日期失效"},
      {-1605, "证书类型错误"},
      {-1603, "发行证书解密失败"},
      {-1602, "公钥证书数据长度错误"},
      {-1415, "卡片只支持电子现金交易，余额不足交易拒绝"},
      {-1414, "用户终止电子现金交易"},
      {-1412, "应用初始化卡片返回数据异常"},
      {-1411, "应用初始化卡片返回PDOL错误"},
      {-1410, "GPO指令返回无效数据"},
      {-1409, "GPO指令返回数据AFL长度错误"},
      {-1408, "GPO指令返回数据不包含AFL"},
      {-1407, "GPO指令返回AIP长度错误"},
      {-1406, "GPO指令返回数据不包含AIP"},
      {-1405, "GPO指令返回数据不包含80模板"},
      {-1404, "GPO指令返回解析失败"},
      {-1403, "GPO指令返回错误响应码"},
      {-1402, "GPO指令返回拒绝"},
      {-1401, "数据对象打包失败，请重新交易"},
      {-1333, "卡片被锁"},
      {-1332, "应用被锁"},
      {-1331, "QPBOC获取余额失败，请重新交易"},
      {-1330, "用户再账户类型选择退出"},
      {-1329, "获取终端aid配置失败，请重新交易"},
      {-1328, "没有能够使用的AID,请换卡交易"},
      {-1327, "获取电子现金余额失败，请重新交易"},
      {-1326, "持卡人退出应用列表选择"},
      {-1325, "持卡人应用选择确认时退出"},
      {-1324, "获取金额失败，重新交易"},
      {-1323, "ICC上电未成功，请插插好卡，重新交易"},
      {-1322, "AID未匹配成功"},
      {-1321, "PPSE命令返回失败，请重新交易"},
      {-1320, "交易类型不存在，请联系客服"},
      {-1319, "应用名称不一致"},
      {-1318, "PPSE返回数据不存在PDOL,请换卡交易"},
      {-1317, "PPSE返回数据不存在PDOL,请换卡交易"},
      {-1316, "TOG顺序错误，请联系客服"},
      {-1315, "PPSE返回数据不存在FCI，请换卡交易"},
      {-1314, "PPSE返回数据不存在DF，请换卡交易"},
      {-1313, "PPSE返回数据不存在FCI模板，请换卡交易"},
      {-1312, "ICC数据格式错误"},
      {-1311, "获取的应用首选名称重定义"},
      {-1310, "获取的应用标签重定义"},
      {-1309, "ICC降级交易，请换ic卡插入消费"},
      {-1307, "AID返回数据不存在FDOL，请换一张银行卡"},
      {-1306, "AID返回数据不存在FCI，请换一张银行卡"},
      {-1305, "AID返回数据不存在DF，请换一张银行卡"},
      {-1304, "AID返回数据不存在FCI模板，请换一张银行卡"},
      {-1303, "AID选择失败，请重试"},
      {-1302, "AID已退出"},
      {-1301, "AID列表选择，请换一张银行卡"},
      {-1202, "交易重复，请重新做交易交易"},
      {-1201, "数据存储缓存区溢出，请断开关机重启，再做交易"},
      {-3, "获取icc数据错误"},
      {-1, "蓝牙数据错误"},
  };
  auto it = kTexts.find(code);
  return it != kTexts.end() ? it->second : "error:" + std::to_string(code);
}

}  // namespace lumo::zf200
