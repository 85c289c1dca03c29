#pragma once
// Small shared services: password blocks and digests, the server message's root name, a
// persistent key-value file, money and date texts, encodings, lists, help texts, toasts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "platform/ui/Label.h"

namespace lumo {

class PyRequest;
class UiTarget;

class GlobalInfo {
 public:
  // Root element name of server messages: "Zoral".
  static std::string xmlRoot();
  // No `delegate` here: the stand-in platform keeps no application delegate for this layer to
  // return; the one delegate is LumoAppDelegate::defaultDelegate(), a layer above.

  // Password blocks: the plain text (ASCII) encrypted under the user password key or the card PIN
  // key of the deployment (PKCS#1 v1.5 with fresh random padding), as 256 lower-case hexadecimal
  // digits; the empty text when it cannot be made (no key, text over 117 bytes, non-ASCII text).
  static std::string EnCodeRegistPassword(std::string_view plain);
  static std::string EnCodeCardPassword(std::string_view plain);
  // The bytes of plain text a user password block holds: the deployment key's modulus less the
  // 11 bytes of padding (117 for a 1024-bit key).
  static size_t passwordBlockCapacity();
  // The plain text of a user password block ("userpassword"): "00000000", the password's length
  // in characters (at least two digits), the password, transDate, transTime and the phone text.
  static std::string userPasswordPlain(std::string_view password, std::string_view transDate,
                                       std::string_view transTime, std::string_view phone);
  // The longest password, in characters, whose plain text (userPasswordPlain) fits that block:
  // with a 1024-bit key 82 for an 11-digit phone, 89 for the phone text "0000".
  static size_t userPasswordCapacity(std::string_view phone);
  // The longest user password, in characters, that every password form takes and the sandbox
  // stores: what the block carries beside an 11-digit mobile number (82 with a 1024-bit key). A
  // form whose block ends with "0000" (a reset, nobody logged in) could carry 89, but a password
  // set there would then never travel at login or at a password change.
  static size_t userPasswordLimit();
  // Whether a password can travel in the user password block of a request whose phone text is
  // `phone` (PyConn::phoneText): ASCII only, and no longer than userPasswordCapacity(phone).
  enum class PasswordBlockFit { Fits, NotAscii, TooLong };
  static PasswordBlockFit passwordBlockFit(std::string_view password, std::string_view phone);
  // The block of `plain` under the given PEM public key (the two operations above use it).
  static std::string passwordBlock(const std::string& publicKeyPem, std::string_view plain);
  // MD5 of the text's UTF-8 bytes (up to the first zero byte), 32 upper-case hexadecimal digits.
  static std::string MD5(std::string_view text);
  static std::string MD5Eightbytes(std::string_view text);  // first 8 bytes, 16 digits
  static std::string RSA(std::string_view) { return {}; }

  // The mall field encoding (spaces removed; all but letters, digits and &()-.;=@_ escaped).
  static std::string encodeurl(std::string_view text);

  // Reply parsing, as PyConn::parseRequest.
  static std::optional<platform::Value> parseRequest(const PyRequest& request);

  // File store "serverDataList.plist" in Documents.
  static platform::Value getGFileObjectDictionaryByKey(const std::string& key);
  static void setGFileObjectDictionaryByValue(const platform::Value& value, const std::string& key,
                                              bool change);
  static void setGolbalArrayData(const platform::Value& value);
  static platform::Value getGolbalArrayData();
  static void saveData(const std::string& key, const platform::Value& value);
  static platform::Value loadData(const std::string& key);

  // Money and text checks.
  static std::string converFenToYuan(std::string_view fen);
  static std::string converYuantoFen(std::string_view yuan);
  static bool CheckMonyInput(std::string_view text);
  static bool Checkformate(std::string_view text, const std::string& regex);
  static std::string mosaic(std::string_view text);

  // Dates (device time zone).
  static std::string getCurrentTime();
  static platform::WallTime theDateRelativeTodayWithInterval(int64_t days);
  static platform::WallTime theDateRelativeGivenDayWithInterval(int64_t days, platform::WallTime date);
  static std::optional<std::string> getWeekdayWithDate(std::optional<platform::WallTime> date);
  static std::string getStringWithDate(platform::WallTime date, std::optional<std::string> separator,
                                       bool includeYear = true);
  static std::optional<platform::WallTime> getDateWithString(std::string_view text, std::string_view format);
  static std::string getStringWithData(platform::WallTime date, std::string_view format);
  static std::string convertDateString(std::string_view text);
  static std::string getIncludeWeekdayStringWithDate(platform::WallTime date, std::string_view format);
  static std::string changeTimeString(std::string_view text);

  // Encodings.
  static std::optional<std::string> encodeBase64WithData(const platform::Bytes& data);
  static std::optional<std::string> encodeBase64WithString(std::string_view text);
  static std::optional<platform::Bytes> decodeBase64WithString(std::string_view text);
  // DES of the data under a working key made from `key` with the key-encryption key (a setting,
  // setDesKeyEncryptionKey); nullopt while that setting is absent.
  static std::optional<std::string> Des(std::string_view data, std::string_view key);
  static void setDesKeyEncryptionKey(std::optional<platform::Bytes> key);

  // Views and messages.
  // The sliding hint banner (tag kHintBannerTag, its label kHintLabelTag) in `parent`, above or
  // below `sibling` (on top when there is none): it slides down from above the parent's top edge
  // to `frame` over 0.65 s while it fades in, and slides back out 3 s later. A parent that holds
  // a banner already gets the new message in it. Nothing without a parent.
  static void showHintMessage(const std::string& message, platform::Rect frame, platform::View* parent,
                              platform::View* sibling, bool above);
  static void showHintMessage(const std::string& message, platform::Rect frame, platform::View* parent,
                              platform::View* belowSubView) {
    showHintMessage(message, frame, parent, belowSubView, false);
  }
  static void hideHintMessageView(const std::shared_ptr<platform::View>& banner);
  static constexpr int kHintBannerTag = 9876;
  static constexpr int kHintLabelTag = 9877;
  // A text overlay with the message as its detail text on a screen's view or on a view, hidden
  // after 2 s (through the UI hooks); nothing for any other target.
  static void showMessage(const UiTarget* target, const std::string& message);
  static void showErrorMsg(const std::string& message, double delay = 2.0);
  // A new label: clear background, left-aligned; with a shadow, black and one point right and down.
  static std::shared_ptr<platform::Label> newLabelWithFrame(platform::Rect frame, const std::string& text,
                                                            platform::Color textColor, platform::Font font,
                                                            int tag, bool hasShadow);

  // Lists.
  static platform::Value getProvinceList();
  static platform::Value getCityList(const std::string& provinceCode);
  static platform::Value getBankList();
  static std::optional<std::string> getBankName(const std::string& bankId);
  static std::optional<std::string> getHelpInfo(const std::string& helpKey);

  // Device, application and fixed texts.
  static std::string getIPAddress();
  static std::string getAirticketDomain();
  static std::string gethotelSource();
  static std::optional<std::string> getPlaneCompanyNameAccoringCode(std::string_view code);
};

}  // namespace lumo
