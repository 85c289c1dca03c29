/*
 * Builds encrypted password blocks, keeps key-value data, and converts money, date and other texts
 * for display or sending. Data lives in two places: a property-list file cached in memory behind
 * its own mutex, and the user defaults, used under the class lock. A password travels from
 * userPasswordPlain through one of two encoders, which differ in the key they choose, to
 * passwordBlock, which answers with hex or with an empty string on failure. The length checks
 * build the same plain text, so they follow its layout. Des gives a result only after
 * setDesKeyEncryptionKey has supplied a key.
 */
#include "foundation/protocol/GlobalInfo.h"

#include <mutex>
// The standard regex engine trips a false maybe-uninitialized warning in its own headers.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#pragma GCC diagnostic pop

#include <fmt/format.h>

#include "foundation/blocks/BlockRsa.h"
#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/DeviceIdentity.h"
#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/RecordFields.h"
#include "foundation/services/DateText.h"
#include "foundation/services/Money.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Bundle.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/SecureRandom.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/Text.h"

namespace lumo {

using platform::Value;

namespace {

// The mutex guards all the other fields. The key in desKek is held in memory only and is never
// part of the dictionary written to disk.
struct FileStore {
  std::mutex mutex;
  bool loaded = false;
  Value values = Value::dict();
  std::optional<platform::Bytes> desKek;
};

// Never deleted, so it remains valid during exit. The reset callback clears `loaded` as well as
// the values, which makes the next access read the file again.
FileStore& store() {
  static FileStore* s = [] {
    auto* p = new FileStore;
    platform::Singletons::registerReset("GlobalInfo", [p] {
      std::lock_guard lock(p->mutex);
      p->loaded = false;
      p->values = Value::dict();
      p->desKek.reset();
    });
    return p;
  }();
  return *s;
}

std::string storePath() {
  return platform::Paths::join(platform::Paths::documents(), "serverDataList.plist");
}

// The caller must hold the store's mutex. The flag is set before reading, so a file that is
// missing or not a dictionary is tried once and then treated as empty, not read again on every
// access.
void loadLocked(FileStore& s) {
  if (s.loaded) return;
  s.loaded = true;
  auto v = platform::Value::readPlistFile(storePath());
  s.values = v && v->isDict() ? *v : Value::dict();
}

bool isAscii(std::string_view text) {
  // The element type has to be unsigned: where plain char is signed, bytes from 0x80 up would be
  // negative and the test would never catch them.
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The user-defaults values of this service are read and written in its class's region, each write
// flushed at once inside it.
std::recursive_mutex& defaultsRegion() {
  return platform::ClassLock::of("GlobalInfo");
}

Value readDefault(const std::string& key) {
  std::lock_guard lock(defaultsRegion());
  return platform::UserDefaults::standard().object(key);
}

void writeDefault(const std::string& key, const Value& value) {
  std::lock_guard lock(defaultsRegion());
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(key, value);
  defaults.synchronize();
}

// Indexed by DateText::weekday, so the order must start with Sunday at 0.
// getIncludeWeekdayStringWithDate also relies on the last character being the one that tells the
// days apart.
const char* const kWeekdays[7] = {"星期日", "星期一", "星期二", "星期三", "星期四", "星期五", "星期六"};

}  // namespace

std::string GlobalInfo::xmlRoot() {
  return "Zoral";
}

// Joins eight zeros, a two-digit password length, the password, date, time and phone. Password
// "123456" with an 11-digit phone gives 8 + 2 + 6 + 8 + 6 + 11 = 41 characters. The length counts
// characters while the text is stored as bytes; the two agree for ASCII, the only text
// passwordBlock accepts.
std::string GlobalInfo::userPasswordPlain(std::string_view password, std::string_view transDate,
                                          std::string_view transTime, std::string_view phone) {
  return "00000000" + fmt::format("{:02d}", utf8Characters(password).size()) + std::string(password) +
         std::string(transDate) + std::string(transTime) + std::string(phone);
}

namespace {
// The shape of every request's transDate ("yyyyMMdd") and transTime ("HHmmss"): what a password
// block's length check takes in their place.
constexpr std::string_view kDateShape = "00000000", kTimeShape = "000000";
}  // namespace

GlobalInfo::PasswordBlockFit GlobalInfo::passwordBlockFit(std::string_view password, std::string_view phone) {
  if (!isAscii(password)) return PasswordBlockFit::NotAscii;
  return userPasswordPlain(password, kDateShape, kTimeShape, phone).size() > passwordBlockCapacity()
             ? PasswordBlockFit::TooLong
             : PasswordBlockFit::Fits;
}

// Tries lengths from the longest down and returns the first that fits. With a capacity of 117 and
// an 11-digit phone, the other parts take 35 characters, so the answer is 82. Returns 0 when not
// even one character fits.
size_t GlobalInfo::userPasswordCapacity(std::string_view phone) {
  const size_t capacity = passwordBlockCapacity();
  for (size_t n = capacity; n > 0; --n)
    if (userPasswordPlain(std::string(n, '0'), kDateShape, kTimeShape, phone).size() <= capacity) return n;
  return 0;
}

// The zeros serve only as a phone number of 11 digits; their value has no influence on the length.
size_t GlobalInfo::userPasswordLimit() {
  return userPasswordCapacity("00000000000");
}

size_t GlobalInfo::passwordBlockCapacity() {
  size_t capacity = MAX_RSA_MODULUS_LEN - 11;
  // The padding takes at least 11 bytes of the modulus: a 1024-bit key leaves 128 - 11 = 117.
  // Requiring 96 bits ensures a modulus of at least 12 bytes, so the unsigned subtraction cannot
  // wrap. An unreadable key leaves the limit at that of the largest modulus.
  if (auto key = publicKeyRecordFromPem(Deployment::current().userPasswordKey); key && key->bits >= 8 * 12)
    capacity = std::min<size_t>(capacity, (key->bits + 7) / 8 - 11);
  return capacity;
}

std::string GlobalInfo::passwordBlock(const std::string& publicKeyPem, std::string_view plain) {
  // A first bound against the largest modulus. The exact limit, the key's own length minus 11, is
  // applied by RSAPublicEncrypt, whose error status also ends in an empty string.
  if (!isAscii(plain) || plain.size() > MAX_RSA_MODULUS_LEN) return {};
  auto key = publicKeyRecordFromPem(publicKeyPem);
  if (!key) return {};
  R_RANDOM_STRUCT generator;
  R_RandomInit(&generator);
  // Seeded from the secure source on every call, so equal texts give different blocks.
  auto seed = platform::SecureRandom::bytes(256);
  // The generator asks for 256 seed bytes and counts down by the length given here. A shorter seed
  // would leave it refusing output, and the encryption would fail with RE_NEED_RANDOM.
  R_RandomUpdate(&generator, seed.data(), static_cast<unsigned int>(seed.size()));
  std::fill(seed.begin(), seed.end(), 0);
  unsigned char output[MAX_RSA_MODULUS_LEN];
  unsigned int outputLen = 0;
  int status = RSAPublicEncrypt(output, &outputLen, reinterpret_cast<const unsigned char*>(plain.data()),
                                static_cast<unsigned int>(plain.size()), &*key, &generator);
  // Comes before the status check so that the generator state is wiped after a failed encryption
  // too.
  R_RandomFinal(&generator);
  if (status != 0) return {};
  // Two hex characters for each output byte, so a 1024-bit key gives 256.
  return platform::crypto::hexEncode(platform::Bytes(output, output + outputLen), false);
}

std::string GlobalInfo::EnCodeRegistPassword(std::string_view plain) {
  return passwordBlock(Deployment::current().userPasswordKey, plain);
}

std::string GlobalInfo::EnCodeCardPassword(std::string_view plain) {
  return passwordBlock(Deployment::current().cardPinKey, plain);
}

std::string GlobalInfo::MD5(std::string_view text) {
  return StringEncryption::MD5(text);
}

// Sixteen hexadecimal characters stand for the first eight bytes of the digest.
std::string GlobalInfo::MD5Eightbytes(std::string_view text) {
  return MD5(text).substr(0, 16);
}

std::string GlobalInfo::encodeurl(std::string_view text) {
  return UrlEncoding::encodeurl(text);
}

std::optional<Value> GlobalInfo::parseRequest(const PyRequest& request) {
  return PyConn::parseRequest(request);
}

// Returns a copy made under the lock, or a null value for an unknown key.
Value GlobalInfo::getGFileObjectDictionaryByKey(const std::string& key) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  loadLocked(s);
  const Value* v = s.values.find(key);
  return v ? *v : Value();
}

// With `change` false this only fills a gap: a stored non-null value wins. A null argument is
// ignored, so it cannot be used to delete an entry.
void GlobalInfo::setGFileObjectDictionaryByValue(const Value& value, const std::string& key, bool change) {
  if (value.isNull()) return;
  auto& s = store();
  std::lock_guard lock(s.mutex);
  loadLocked(s);
  const Value* existing = s.values.find(key);
  if (existing && !existing->isNull() && !change) return;
  s.values[key] = value;
  // The whole dictionary is written for each change, still under the mutex, so two writers cannot
  // put their files down in the wrong order.
  platform::writeFileAtomically(storePath(), s.values.toXmlPlist());
}

void GlobalInfo::setGolbalArrayData(const Value& value) {
  writeDefault("GLOBAL_ARRAY", value);
}
Value GlobalInfo::getGolbalArrayData() {
  return readDefault("GLOBAL_ARRAY");
}
// Goes to the user defaults, not to the file store, so getGFileObjectDictionaryByKey does not find
// what is saved here; loadData does.
void GlobalInfo::saveData(const std::string& key, const Value& value) {
  writeDefault(key, value);
}
Value GlobalInfo::loadData(const std::string& key) {
  return readDefault(key);
}

std::string GlobalInfo::converFenToYuan(std::string_view fen) {
  return yuanTextOfFen(integerValue(fen));
}

// Gives fen as at least 12 digits, zero-filled on the left. "12.5" splits into "12" and "5", the
// fraction becomes "50", and the result is "000000001250". "12" gets "00" appended and gives
// "000000001200". A fraction of three or more bytes leaves the amount empty, so the result is
// twelve zeros.
std::string GlobalInfo::converYuantoFen(std::string_view yuan) {
  auto parts = records::split(yuan, '.');
  std::string amount;
  if (parts.size() == 2) {
    std::string fraction = parts[1];
    // Counted in bytes: a fraction holding a character beyond ASCII (never a digit) gives no amount
    // rather than a fen text with that character inside.
    if (fraction.size() < 3) {
      while (fraction.size() < 2) fraction.push_back('0');
      // A whole part of zero is dropped, so "0.5" becomes "50" before filling and not "050".
      amount = records::leadingInt(parts[0]) != 0 ? parts[0] + fraction : fraction;
    }
  } else {
    amount = parts[0] + "00";
  }
  // Twelve digits or more need no filling, and beyond twelve the subtraction below would wrap to a
  // huge count.
  if (amount.size() > 11) return amount;
  return std::string(12 - amount.size(), '0') + amount;
}

// Accepts an amount above zero with at most two decimals: "0.01" passes, "0" and "0.00" do not.
// One leading yen sign is skipped, but only in the local view; the caller's text keeps it.
bool GlobalInfo::CheckMonyInput(std::string_view text) {
  static constexpr std::string_view kYen = "\xC2\xA5";  // ¥
  if (text.substr(0, kYen.size()) == kYen) text.remove_prefix(kYen.size());
  // Part lengths are counted in bytes: a character beyond ASCII (never a digit) counts more than
  // once, so "1.5一" is refused instead of passing as a money amount by a character count.
  auto parts = records::split(text, '.');
  if (parts.size() > 2) return false;
  if (parts.size() == 2) {
    if (parts[1].size() > 2) return false;
    if (records::leadingInt(parts[0]) < 1 && records::leadingInt(parts[1]) == 0) return false;
  } else if (records::leadingInt(parts[0]) < 1) {
    return false;
  }
  // Ten digits of yuan and two of fen make up the 12 digits that converYuantoFen fills to.
  return parts[0].size() <= 10;
}

bool GlobalInfo::Checkformate(std::string_view text, const std::string& regex) {
  // Matched over characters, not UTF-8 bytes: over bytes a class such as "[0-9,¥]" or a "." takes
  // one byte of a multi-byte character, and "¥12.50" would not match "[0-9,¥][0-9.]{1,}".
  const auto characters = [](std::string_view utf8) {
    const std::u32string cps = platform::utf::decode(utf8);
    return std::wstring(cps.begin(), cps.end());
  };
  try {
    // regex_match must cover the whole text, so patterns need no anchors and a partial match
    // counts as false.
    return std::regex_match(characters(text), std::wregex(characters(regex)));
  } catch (const std::regex_error&) {
    return false;  // a pattern that does not compile matches nothing instead of ending the run
  }
}

// Replaces the four characters before the last two with stars: "1234567890" becomes "1234****90".
// A text of exactly six keeps only its last two, and a shorter one is returned unchanged. Working
// on characters keeps multi-byte ones whole.
std::string GlobalInfo::mosaic(std::string_view text) {
  auto chars = utf8Characters(text);
  if (chars.size() < 6) return std::string(text);
  std::string out;
  for (size_t i = 0; i < chars.size() - 6; ++i) out += chars[i];
  out += "****";
  out += chars[chars.size() - 2] + chars[chars.size() - 1];
  return out;
}

std::string GlobalInfo::getCurrentTime() {
  return DateText::format(platform::Clock::wallNow(), "yyyyMMddHHmmss");
}

// A day is a fixed 86,400 seconds, with no calendar or daylight-saving adjustment. Negative values
// go back in time.
platform::WallTime GlobalInfo::theDateRelativeTodayWithInterval(int64_t days) {
  return platform::Clock::wallNow() + std::chrono::seconds(days * 86400);
}

platform::WallTime GlobalInfo::theDateRelativeGivenDayWithInterval(int64_t days, platform::WallTime date) {
  return date + std::chrono::seconds(days * 86400);
}

std::optional<std::string> GlobalInfo::getWeekdayWithDate(std::optional<platform::WallTime> date) {
  if (!date) return std::nullopt;
  return std::string(kWeekdays[DateText::weekday(*date)]);
}

std::string GlobalInfo::getStringWithDate(platform::WallTime date, std::optional<std::string> separator,
                                          bool includeYear) {
  // Only a missing separator becomes "-". An empty one is used as given and joins the parts
  // directly.
  std::string sep = separator ? *separator : "-";
  std::string y = DateText::format(date, "yyyy"), m = DateText::format(date, "MM"),
              d = DateText::format(date, "dd");
  return includeYear ? y + sep + m + sep + d : m + sep + d;
}

std::optional<platform::WallTime> GlobalInfo::getDateWithString(std::string_view text,
                                                                std::string_view format) {
  return DateText::parse(text, format);
}

std::string GlobalInfo::getStringWithData(platform::WallTime date, std::string_view format) {
  return DateText::format(date, format);
}

std::string GlobalInfo::convertDateString(std::string_view text) {
  if (text.empty()) return {};
  // Parsing first means a text that is not a date gives an empty result, and the date is then
  // written afresh, not copied from the input.
  auto date = DateText::parse(text, "yyyy-MM-dd");
  if (!date) return {};
  return DateText::format(*date, "yyyy-MM-dd") + " " + kWeekdays[DateText::weekday(*date)];
}

std::string GlobalInfo::getIncludeWeekdayStringWithDate(platform::WallTime date, std::string_view format) {
  // Takes the last character of the weekday name, so 星期三 becomes 周三.
  auto chars = utf8Characters(kWeekdays[DateText::weekday(date)]);
  return DateText::format(date, format) + " 周" + chars.back();
}

std::string GlobalInfo::changeTimeString(std::string_view text) {
  const auto chars = utf8Characters(text);
  if (chars.empty()) return {};
  if (chars.size() < 2) return std::string(text);  // one character: no minutes to split off, kept as it is
  // The cut is the byte length of the first two characters, so it never falls inside one. "0930"
  // becomes "09:30".
  const size_t cut = chars[0].size() + chars[1].size();
  return std::string(text.substr(0, cut)) + ":" + std::string(text.substr(cut));
}

std::optional<std::string> GlobalInfo::encodeBase64WithData(const platform::Bytes& data) {
  if (data.empty()) return std::nullopt;
  return platform::crypto::base64Encode(data);
}

std::optional<std::string> GlobalInfo::encodeBase64WithString(std::string_view text) {
  return encodeBase64WithData(platform::crypto::toBytes(text));
}

std::optional<platform::Bytes> GlobalInfo::decodeBase64WithString(std::string_view text) {
  std::string clean;
  for (char c : text) {
    // Line breaks and blanks, common in wrapped Base64, are removed first. Other characters are
    // left for the decoder to judge.
    if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ') continue;
    clean.push_back(c);
  }
  return platform::crypto::base64Decode(clean);
}

// Passing nullopt takes the key away again. The length is not checked here but in Des, which needs
// exactly eight bytes.
void GlobalInfo::setDesKeyEncryptionKey(std::optional<platform::Bytes> key) {
  auto& s = store();
  std::lock_guard lock(s.mutex);
  s.desKek = std::move(key);
}

// Works in two steps: the stored key-encryption key decrypts `key` into a working key, and that
// encrypts `data` as one or two eight-byte blocks. Any missing or unusable key gives nullopt.
std::optional<std::string> GlobalInfo::Des(std::string_view data, std::string_view key) {
  // The key is copied inside the short block below, so the store's mutex is not held during the
  // cipher work.
  std::optional<platform::Bytes> kek;
  {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    kek = s.desKek;
  }
  // No key is built into the program: without the 8-byte key-encryption setting there is no working key.
  if (!kek || kek->size() != 8) return std::nullopt;
  auto keyBytes = platform::crypto::toBytes(key);
  if (keyBytes.empty()) return std::nullopt;  // an empty key text decrypts to no bytes: no working key
  // Rounds up to whole DES blocks: 5 bytes become 8, and 9 become 16.
  keyBytes.resize((keyBytes.size() + 7) / 8 * 8, 0);  // a short last block is filled with zeros
  auto working = platform::crypto::desEcbDecrypt(*kek, keyBytes);
  if (!working) return std::nullopt;
  // A DES key is eight bytes, so only the first decrypted block is used, however long the key text
  // was.
  working->resize(8);
  // Gives exactly eight bytes in every case: longer parts are cut and shorter ones filled with
  // zeros. An empty text therefore still makes one block.
  auto block = [](std::string_view part) {
    platform::Bytes b(part.begin(), part.begin() + static_cast<long>(std::min<size_t>(part.size(), 8)));
    b.resize(8, 0);
    return b;
  };
  // Cut after eight characters, whatever their bytes: a text of at most eight is one block.
  const auto chars = utf8Characters(data);
  size_t firstBytes = data.size();
  // "12345678AB" is split into "12345678" and "AB", the latter filled with six zeros, for 16 bytes
  // of input. For multi-byte characters, firstBytes may exceed eight; block() then keeps the first
  // eight bytes.
  if (chars.size() > 8) {
    firstBytes = 0;
    for (size_t i = 0; i < 8; ++i) firstBytes += chars[i].size();
  }
  platform::Bytes input = block(data.substr(0, firstBytes));
  if (firstBytes < data.size()) {
    auto second = block(data.substr(firstBytes));
    input.insert(input.end(), second.begin(), second.end());
  }
  auto out = platform::crypto::desEcbEncrypt(*working, input);
  if (!out) return std::nullopt;
  return platform::crypto::hexEncode(*out, true);
}

void GlobalInfo::showHintMessage(const std::string& message, platform::Rect frame, platform::View* parent,
                                 platform::View* sibling, bool above) {
  using namespace platform;
  if (!parent) return;
  std::shared_ptr<View> banner;
  // Reuses a banner from an earlier call, so repeated hints do not pile up. The superview test
  // accepts only a direct child of this parent, not a banner found deeper in the tree.
  if (View* existing = parent->viewWithTag(kHintBannerTag); existing && existing->superview() == parent) {
    banner = existing->shared_from_this();
    if (auto* label = dynamic_cast<Label*>(banner->viewWithTag(kHintLabelTag))) label->setText(message);
  } else {
    banner = std::make_shared<View>(frame);
    banner->setOutletName("hintBanner");
    banner->setBackgroundColor(Color::white(2.0 / 3.0));
    banner->setTag(kHintBannerTag);
    // Starts transparent, so the first animation fades it in while it slides.
    banner->setAlpha(0);
    // A sibling that is not the parent's child has no place to insert next to (inserting would fail):
    // the banner then goes on top, as without a sibling.
    if (sibling && sibling->superview() == parent) {
      if (above)
        parent->insertSubviewAbove(banner, sibling);
      else
        parent->insertSubviewBelow(banner, sibling);
    } else {
      parent->addSubview(banner);
    }
    auto label = std::make_shared<Label>(banner->bounds());
    label->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    label->setText(message);
    label->setBackgroundColor(Color::clear());
    label->setFont(Font::system(14));
    label->setTextAlignment(TextAlignment::Center);
    label->setTextColor(Color::white());
    label->setTag(kHintLabelTag);
    banner->addSubview(label);
  }
  // Places the banner just above the parent's top edge, a reused one included, so that each call
  // slides down from there to `frame`.
  banner->setFrame(Rect(frame.x(), -banner->frame().height(), frame.width(), banner->frame().height()));
  View::animate(0.65, [&] {
    banner->setFrame(frame);
    banner->setAlpha(1);
  });
  // The closure holds its own reference, so the banner stays alive until the hide runs even if the
  // parent is gone by then. The three seconds include the 0.65 of the slide.
  RunLoop::main().postDelayed(seconds(3.0), [banner] { hideHintMessageView(banner); });
}

// Moves the banner out of sight but does not remove it from its parent, which is what lets
// showHintMessage find it again by its tag.
void GlobalInfo::hideHintMessageView(const std::shared_ptr<platform::View>& banner) {
  using namespace platform;
  if (!banner) return;
  View::animate(0.65, [&] {
    Rect f = banner->frame();
    banner->setFrame(Rect(f.x(), -f.height(), f.width(), f.height()));
    banner->setAlpha(0);
  });
}

std::shared_ptr<platform::Label> GlobalInfo::newLabelWithFrame(platform::Rect frame, const std::string& text,
                                                               platform::Color textColor, platform::Font font,
                                                               int tag, bool hasShadow) {
  using namespace platform;
  auto label = std::make_shared<Label>(frame);
  label->setText(text);
  label->setTextColor(textColor);
  label->setFont(font);
  label->setTag(tag);
  label->setBackgroundColor(Color::clear());
  label->setTextAlignment(TextAlignment::Left);
  if (hasShadow) {
    label->setShadowColor(Color::black());
    label->setShadowOffset(Size{1, 1});
  }
  return label;
}

void GlobalInfo::showMessage(const UiTarget* target, const std::string& message) {
  UiHooks::current().showMessage(target, message, 2.0);
}

void GlobalInfo::showErrorMsg(const std::string& message, double delay) {
  UiHooks::current().showErrorMsg(message, delay);
}

// The first call copies the bundled list into the user defaults, and later calls read it from
// there. If the bundled file cannot be read, nothing is stored, so the next call tries again.
Value GlobalInfo::getProvinceList() {
  Value list = readDefault("CityList");
  if (!list.isNull()) return list;
  auto cities = platform::Bundle::json("Cities");
  if (!cities) return {};
  writeDefault("CityList", (*cities)["resultBean"]);
  return readDefault("CityList");
}

Value GlobalInfo::getCityList(const std::string& provinceCode) {
  for (const auto& province : getProvinceList().asArray()) {
    const Value& code = province["provinceCode"];
    // A province without a code is no province of any code (an empty one included).
    if (!code.isNull() && code.asString() == provinceCode) return province["citys"];
  }
  return {};
}

Value GlobalInfo::getBankList() {
  return readDefault("BankList");
}

// The first bank with a matching id settles the answer: if it has no name the result is nullopt,
// and later entries with the same id are not looked at.
std::optional<std::string> GlobalInfo::getBankName(const std::string& bankId) {
  for (const auto& bank : getBankList().asArray()) {
    const Value& id = bank["bankId"];
    // A bank without an id is no bank of any id (an empty one included).
    if (id.isNull() || id.asString() != bankId) continue;
    const Value& name = bank["bankName"];
    if (name.isNull()) return std::nullopt;
    return name.asString();
  }
  return std::nullopt;
}

std::optional<std::string> GlobalInfo::getHelpInfo(const std::string& helpKey) {
  Value table = readDefault("HelpInfoList");
  const Value* entry = table.find(helpKey);
  if (!entry || entry->isNull()) return std::nullopt;
  std::string text = entry->asString();
  // These are four literal characters, backslash r backslash n, as they stand in the stored text.
  // Each run becomes a real line break of two characters, and the search resumes after those two.
  static constexpr std::string_view kEscaped = "\\r\\n";
  for (size_t pos = text.find(kEscaped); pos != std::string::npos; pos = text.find(kEscaped, pos + 2))
    text.replace(pos, kEscaped.size(), "\r\n");
  return text;
}

std::string GlobalInfo::getIPAddress() {
  return UIDeviceReachability::getIPAddress();
}

// A non-empty address in the file store takes precedence. Otherwise the first partner host of the
// deployment settings is used, so the order of that list matters here.
std::string GlobalInfo::getAirticketDomain() {
  Value stored = getGFileObjectDictionaryByKey("JPORDER_DORMAIN_KEY");
  if (stored.isString() && !stored.asString().empty()) return stored.asString();
  auto hosts = Deployment::current().partnerHosts;
  return hosts.empty() ? std::string() : "https://" + hosts.front() + "/";
}

std::string GlobalInfo::gethotelSource() {
  return "iphone_hotel_APP Store_" + platform::Bundle::infoValue("CFBundleVersion").asString();
}

// Codes are compared exactly, upper case included, and an unlisted one gives nullopt.
std::optional<std::string> GlobalInfo::getPlaneCompanyNameAccoringCode(std::string_view code) {
  static const std::pair<const char*, const char*> kAirlines[] = {
      {"3U", "川航"},   {"8L", "祥鹏"}, {"9C", "春秋"}, {"BK", "奥凯"}, {"CA", "国航"},
      {"CN", "大新华"}, {"CY", "英安"}, {"CZ", "南航"}, {"EU", "锦绣"}, {"FM", "上航"},
      {"G5", "华夏"},   {"GS", "天航"}, {"HO", "吉祥"}, {"HU", "海航"}, {"JD", "首航"},
      {"KN", "联合"},   {"KY", "昆航"}, {"MF", "厦航"}, {"MU", "东航"}, {"NS", "东北"},
      {"OQ", "重航"},   {"PN", "西部"}, {"SC", "山航"}, {"VD", "鲲鹏"}, {"ZH", "深航"}};
  for (const auto& [c, name] : kAirlines)
    if (code == c) return std::string(name);
  return std::nullopt;
}

}  // namespace lumo
