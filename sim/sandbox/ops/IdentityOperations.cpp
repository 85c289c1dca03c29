// Identity domain: the identity pictures after the real-name form, senior certification with a
// credit card, and a bank card's balance read by a card reader. The reviewer's decisions come
// through the admin interface (Sandbox.cpp).
#include <nlohmann/json.hpp>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxBlocks.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/cards/CardDecoders.h"
#include "sim/sandbox/cards/NewReaderFile.h"
#include "sim/sandbox/ops/FieldChecks.h"
#include "sim/sandbox/ops/Operation.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

constexpr codes::Code kIdNoPicture{"0071", "照片格式错误，请重新拍摄"};
constexpr codes::Code kIdPictureSign{"0072", "照片校验失败，请重新上传"};
constexpr codes::Code kIdNoIdentity{"0073", "请先填写实名信息"};
constexpr codes::Code kIdPassed{"0074", "您已通过实名认证"};
constexpr codes::Code kIdNotPassed{"0075", "请先通过实名认证"};
constexpr codes::Code kIdBadCreditCard{"0076", "信用卡号无效"};
// One picture at most, after Base64 decoding (the client sends JPEGs of about 1000 pixels, a few
// hundred kilobytes); three of them in Base64 stay within the server's 4 MiB body cap.
constexpr size_t kIdMaxPictureBytes = 1024 * 1024;
// The balance enquiry's order id: sixteen zeros.
constexpr const char* kIdEnquiryOrder = "0000000000000000";

// The bytes of one uploaded picture when they are a whole JPEG within the limit and match the
// upper-case MD5 sent along; nullopt otherwise (`badSign` tells which).
std::optional<Bytes> uploadedJpeg(const Call& c, const char* field, const char* signField, bool* badSign) {
  const std::string& text = c.req.get(field);
  if (text.empty() || text.size() > kIdMaxPictureBytes / 3 * 4 + 4) return std::nullopt;
  auto bytes = platform::crypto::base64Decode(text);
  if (!bytes || bytes->size() < 4 || bytes->size() > kIdMaxPictureBytes) return std::nullopt;
  const Bytes& b = *bytes;
  if (b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF || b[b.size() - 2] != 0xFF || b[b.size() - 1] != 0xD9)
    return std::nullopt;
  std::string given = c.req.get(signField);
  for (char& ch : given)
    if (ch >= 'a' && ch <= 'f') ch = static_cast<char>(ch - 'a' + 'A');
  if (!constantTimeEquals(md5Hex(std::string(b.begin(), b.end())), given)) {
    *badSign = true;
    return std::nullopt;
  }
  return bytes;
}

SandboxReply userIdentityPicUpload(Call& c) {
  auto user = c.store.accounts().user(c.sessionMobile);
  if (!user) return c.refuse(codes::kUnknownUser);
  if (user->authenFlag == "3") return c.refuse(kIdPassed).set("authenFlag", "3");
  if (user->realName.empty() || user->certPid.empty()) return c.refuse(kIdNoIdentity).set("authenFlag", user->authenFlag);
  const std::string contactsText = c.req.get("contacts");
  if (!isDigits(contactsText, 1, 6)) return c.refuse(codes::kBadField);
  IdentityPictures pictures;
  bool badSign = false;
  const std::tuple<const char*, const char*, Bytes*> fields[] = {{"pic", "picSign", &pictures.portrait},
                                                                 {"pidImg", "pidImgSign", &pictures.front},
                                                                 {"pidAntiImg", "pidAntiImgSign", &pictures.back}};
  for (const auto& [field, sign, out] : fields) {
    auto bytes = uploadedJpeg(c, field, sign, &badSign);
    if (!bytes) return c.refuse(badSign ? kIdPictureSign : kIdNoPicture).set("authenFlag", user->authenFlag);
    *out = std::move(*bytes);
  }
  if (!c.store.identity().saveUpload(c.sessionMobile, pictures, std::stoll(contactsText), c.now.unixSeconds))
    return c.refuse(codes::kPaymentFailed);
  SandboxReply reply(c.op(), codes::kOk.code, "上传成功");
  reply.set("authenFlag", "2");
  return reply;
}

bool luhnValid(const std::string& digits) {
  int sum = 0;
  for (size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    if (i % 2) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

// The answer to a submission is named "VipCertificat.Req", refusals included.
SandboxReply vipCertificat(Call& c) {
  const std::string name = "VipCertificat.Req";
  auto refuse = [&](const codes::Code& code) { return SandboxReply(name, code.code, code.desc); };
  auto user = c.store.accounts().user(c.sessionMobile);
  if (!user) return refuse(codes::kUnknownUser);
  if (user->authenFlag != "3") return refuse(kIdNotPassed);
  // The form sends back what the login record holds: it must be this user's.
  if (c.req.get("mobileNo") != user->mobile || !sameIdentity(c.req.get("certPid"), user->certPid) ||
      c.req.get("realName") != user->realName)
    return refuse(codes::kIdentityMismatch);
  const std::string card = c.req.get("cardIdx");
  if (!isDigits(card, 13, 19) || !luhnValid(card)) return refuse(kIdBadCreditCard);
  if (!c.store.identity().applyVip(c.sessionMobile, card, c.now.unixSeconds)) return refuse(codes::kPaymentFailed);
  SandboxReply reply(name, codes::kOk.code, "提交成功");
  reply.set("vipCert", "1");
  return reply;
}

SandboxReply seniorRealNameAuth(Call& c) {
  auto user = c.store.accounts().user(c.sessionMobile);
  if (!user) return c.refuse(codes::kUnknownUser);
  json data;
  if (auto card = c.store.identity().vipCard(c.sessionMobile)) {
    data["message"] = {{"resultCode", codes::kOk.code}, {"message", "查询成功"}};
    data["seniorRealNameAuth"] = {{"account", *card}, {"vipCert", user->vipCert}};
  } else {
    data["message"] = {{"resultCode", "0079"}, {"message", "未查询到高级认证信息"}};
    data["seniorRealNameAuth"] = json::object();
  }
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.setDataJson(data.dump());
  return reply;
}

// Opens the card data and PIN block the way a card payment does, checks the PIN against the test
// card and answers its balance. Nothing is charged.
SandboxReply bankCardBalance(Call& c) {
  const std::string orderId = c.req.get("orderId");
  const std::string transLogNo = c.req.get("transLogNo");
  if (orderId != kIdEnquiryOrder) return c.refuse(codes::kBadField);
  if (!c.settings.cardDecoders || !c.settings.readerFile) return c.refuse(codes::kUnsupported);
  CardDecode decoded = c.settings.cardDecoders->decode(c.req.get("cardInfo"), *c.settings.readerFile, transLogNo);
  if (decoded.result != CardDecode::Result::Decoded) return c.refuse(codes::kBadCardData);
  const DecodedCard& card = decoded.card;
  const std::string* pinBlock = c.req.find("cardPassword");
  if (!pinBlock) return c.refuse(codes::kBadPinBlock);
  auto pin = openPinBlock(c.keys.cardPinPrivate, *pinBlock, orderId, c.req.get("transDate"), c.req.get("transTime"));
  if (!pin) return c.refuse(codes::kBadPinBlock);
  ++c.log.blocksOpened;
  const bool forThisRead =
      card.boundTo ? card.boundTo(orderId, transLogNo) : readFor(card.randomNumber, orderId, transLogNo);
  if (!forThisRead) return c.refuse(codes::kCardNotForOrder);
  const sim::TestCard* account = cardWithPan(*c.settings.readerFile, card.pan);
  if (!account) return c.refuse(codes::kUnknownCard);
  if (!constantTimeEquals(card.pin ? *card.pin : *pin, account->pin)) return c.refuse(codes::kWrongPin);
  if (account->outcome != "approve") return c.refuse(codes::kCardDeclined);
  const std::string balance = account->raw.getString("balance", "0");
  if (!isDigits(balance, 1, 15)) return c.refuse(codes::kPaymentFailed);
  SandboxReply reply(c.op(), codes::kOk.code, "查询成功");
  reply.set("balance", balance);
  return reply;
}

}  // namespace

void registerIdentityOperations(OperationTable& t) {
  t.add({"UserIdentityPicUpload", Session::Required, Repeat::Refuse, &userIdentityPicUpload});
  t.add({"VipCertificat", Session::Required, Repeat::Refuse, &vipCertificat});
  t.add({"SeniorRealNameAuth", Session::Required, Repeat::Replay, &seniorRealNameAuth});
  t.add({"BankCardBalance", Session::Required, Repeat::Refuse, &bankCardBalance});
}

}  // namespace lumo::sandbox
