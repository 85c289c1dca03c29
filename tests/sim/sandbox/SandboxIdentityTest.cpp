// The real-name check after the identity form: the three pictures are uploaded (whole JPEGs
// matching their digests, or nothing is stored), the reviewer approves or rejects them through
// the admin interface, and a passed user applies for senior certification with a credit card.
#include <gtest/gtest.h>

#include <httplib.h>

#include "platform/crypto/Crypto.h"
#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/SandboxKeys.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

namespace pc = lumo::platform::crypto;

constexpr const char* kIdUser = "13912345678";
constexpr const char* kIdCredit = "6259600110045678908";

// A tiny but whole JPEG frame: start and end markers around some bytes.
std::string jpeg(char fill) { return std::string("\xFF\xD8\xFF\xE0", 4) + std::string(32, fill) + "\xFF\xD9"; }

class SandboxIdentityTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", kIdUser}, {"appType", "UserRegister"}}).code(), "0000");
    ASSERT_EQ(client_->callAs("UserRegister", {{"userName", kIdUser}, {"mobileNo", kIdUser}, {"password", "first123"},
                                               {"certType", "01"}, {"mobileMac", kSmsCode}},
                              kIdUser, "0001")
                  .code(),
              "0000");
    ASSERT_EQ(client_->login(kIdUser, "first123").code(), "0000");
  }
  void registerIdentity() {
    ASSERT_EQ(client_->call("UserUpdateInfo", {{"mobileNo", kIdUser},
                                               {"realName", "张三"},
                                               {"certPid", "11010519491231002X"},
                                               {"email", "zs@example.cn"}})
                  .code(),
              "0000");
  }
  // The upload of three pictures; `sign` overrides the portrait's digest.
  Reply upload(const std::string& portrait, const std::string& front, const std::string& back,
               std::optional<std::string> sign = std::nullopt) {
    return client_->call("UserIdentityPicUpload", {{"mobileNo", kIdUser},
                                                   {"contacts", "12"},
                                                   {"pic", pc::base64Encode(portrait)},
                                                   {"pidImg", pc::base64Encode(front)},
                                                   {"pidAntiImg", pc::base64Encode(back)},
                                                   {"picSign", sign.value_or(md5Hex(portrait))},
                                                   {"pidImgSign", md5Hex(front)},
                                                   {"pidAntiImgSign", md5Hex(back)}});
  }
  int review(const std::string& decision, const std::string& remark = "") {
    httplib::Client admin("127.0.0.1", sandbox_->adminPort());
    httplib::Params params = {{"mobileNo", kIdUser}, {"decision", decision}, {"remark", remark}};
    const httplib::Headers key = {{"X-Admin-Key", sandbox_->keys().adminKey}};
    auto res = admin.Post(httplib::append_query_params("/admin/review", params), key, "", "text/plain");
    return res ? res->status : 0;
  }
  UserRecord user() { return *sandbox_->store().accounts().user(kIdUser); }
  int pictures() { return sandbox_->store().identity().pictureCount(kIdUser); }
};

TEST_F(SandboxIdentityTest, PicturesAreStoredOnlyWhenWholeAndSignedThenReviewed) {
  // Before the identity form nothing is taken.
  EXPECT_EQ(upload(jpeg('a'), jpeg('b'), jpeg('c')).code(), "0073");
  registerIdentity();

  const std::string png = "\x89PNG\r\n\x1A\n" + std::string(20, 'p');
  struct Case {
    const char* what;
    std::string portrait, front, back;
    std::optional<std::string> sign;
    const char* code;
  } refused[] = {{"a PNG", png, jpeg('b'), jpeg('c'), std::nullopt, "0071"},
                 {"a cut-off JPEG", jpeg('a').substr(0, 20), jpeg('b'), jpeg('c'), std::nullopt, "0071"},
                 {"no back", jpeg('a'), jpeg('b'), "", std::nullopt, "0071"},
                 {"over the size limit", jpeg('a'), jpeg('b'), jpeg('c') + std::string(2 * 1024 * 1024, 'x') + "\xFF\xD9",
                  std::nullopt, "0071"},
                 {"digest of another picture", jpeg('a'), jpeg('b'), jpeg('c'), md5Hex(jpeg('b')), "0072"}};
  for (const auto& c : refused) {
    Reply r = upload(c.portrait, c.front, c.back, c.sign);
    EXPECT_EQ(r.code(), c.code) << c.what;
    EXPECT_EQ(r["authenFlag"], "1") << c.what;  // the form's state: the client stays to send again
  }
  EXPECT_EQ(pictures(), 0);
  EXPECT_EQ(user().authenFlag, "1");

  Reply ok = upload(jpeg('a'), jpeg('b'), jpeg('c'));
  ASSERT_EQ(ok.code(), "0000") << ok["respDesc"];
  EXPECT_EQ(ok["authenFlag"], "2");
  EXPECT_EQ(pictures(), 3);
  // The pictures never reach the request log: only their length.
  EXPECT_EQ(readFile("sandbox.log").find(pc::base64Encode(jpeg('a'))), std::string::npos);

  // Rejected with a reason: the login reply carries both; a second decision finds nothing pending.
  EXPECT_EQ(review("reject", "照片模糊"), 200);
  EXPECT_EQ(review("approve"), 409);
  Reply login = client_->login(kIdUser, "first123");
  EXPECT_EQ(login["authenFlag"], "4");
  EXPECT_EQ(login["remark"], "照片模糊");

  // Sent again: pending with the reason gone; approved.
  ASSERT_EQ(upload(jpeg('d'), jpeg('e'), jpeg('f')).code(), "0000");
  EXPECT_EQ(user().remark, "");
  EXPECT_EQ(review("approve"), 200);
  EXPECT_EQ(user().authenFlag, "3");
  // A passed check takes no more pictures, and says so with its state.
  Reply again = upload(jpeg('a'), jpeg('b'), jpeg('c'));
  EXPECT_EQ(again.code(), "0074");
  EXPECT_EQ(again["authenFlag"], "3");
  EXPECT_EQ(review("maybe"), 400);
}

TEST_F(SandboxIdentityTest, SeniorCertificationTakesALuhnValidCardOfAPassedUser) {
  auto apply = [&](const std::string& card, const std::string& certPid = "11010519491231002X") {
    return client_->call("VipCertificat",
                         {{"realName", "张三"}, {"mobileNo", kIdUser}, {"certPid", certPid}, {"cardIdx", card}});
  };
  auto query = [&] { return client_->call("SeniorRealNameAuth", {{"mobileNo", kIdUser}}); };
  registerIdentity();
  EXPECT_EQ(apply(kIdCredit).code(), "0075");  // the real-name check comes first
  ASSERT_EQ(upload(jpeg('a'), jpeg('b'), jpeg('c')).code(), "0000");
  ASSERT_EQ(review("approve"), 200);
  EXPECT_EQ(query().data["message"]["resultCode"], "0079");

  struct Case {
    const char* what;
    std::string card, certPid, code;
  } refused[] = {{"Luhn check fails", "6259600110045678909", "11010519491231002X", "0076"},
                 {"nine digits", "625960011", "11010519491231002X", "0076"},
                 {"another's identity", kIdCredit, "110105194912310037", "0020"}};
  for (const auto& c : refused) {
    Reply r = apply(c.card, c.certPid);
    EXPECT_EQ(r.code(), c.code) << c.what;
    EXPECT_EQ(r["application"], "VipCertificat.Req.Rsp") << c.what;  // the client reads "VipCertificat.Req"
  }
  EXPECT_EQ(user().vipCert, "0");

  Reply ok = apply(kIdCredit);
  ASSERT_EQ(ok.code(), "0000") << ok["respDesc"];
  EXPECT_EQ(ok["application"], "VipCertificat.Req.Rsp");
  EXPECT_EQ(user().vipCert, "1");
  Reply q = query();
  EXPECT_EQ(q.data["message"]["resultCode"], "0000");
  EXPECT_EQ(q.data["seniorRealNameAuth"]["account"], kIdCredit);
  EXPECT_EQ(q.data["seniorRealNameAuth"]["vipCert"], "1");
  EXPECT_EQ(readFile("sandbox.log").find(kIdCredit), std::string::npos);

  EXPECT_EQ(review("certify"), 200);
  EXPECT_EQ(query().data["seniorRealNameAuth"]["vipCert"], "2");
  EXPECT_EQ(review("certify"), 409);
}

}  // namespace
}  // namespace lumo::sandbox::test
