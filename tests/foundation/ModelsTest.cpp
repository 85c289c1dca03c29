// Login record, trade switch, current order record, endpoints, transaction serial and
// deployment settings.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/ServerEndpoints.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelRQOrder.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/UserDefaults.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;
using Kind = UiEffect::Kind;

// Twelve entries, of which nine are kept in the login record; "application", "respCode" and
// "extra" are not. Tests change single fields of the returned value before handing it on.
Value loginReply() {
  return Value::dict({{"application", "UserLogin"},
                      {"respCode", "0000"},
                      {"authenFlag", "3"},
                      {"certPid", "P"},
                      {"certType", "01"},
                      {"email", "a@b.c"},
                      {"mobileNo", "13800138000"},
                      {"realName", "李"},
                      {"userName", "li"},
                      {"userType", "1"},
                      {"token", "T1"},
                      {"extra", "x"}});
}

class LoginRecord : public testing::AppTest {};

TEST_F(LoginRecord, StoresNineFieldsAndCountsEntries) {
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  EXPECT_FALSE(ModelUserInfo::valueOfUserInfoDicForKey("mobileNo"));
  EXPECT_EQ(ModelUserInfo::lastLoginAccount(), "");
  // A null stored under the record's key must still read back as a dictionary, so callers can
  // index the result without checking its type.
  platform::UserDefaults::standard().set(kUserInfoDicKey, Value());
  EXPECT_TRUE(ModelUserInfo::getUserInfoDic().isDict());

  ModelUserInfo::userDidLogin(loginReply());
  EXPECT_TRUE(ModelUserInfo::userDidLogin());
  EXPECT_EQ(ModelUserInfo::getUserInfoDic().size(), 11u);  // with "remark" and "vipCert"
  EXPECT_TRUE(ModelUserInfo::valueOfUserInfoDicForKey("vipCert"));
  EXPECT_FALSE(ModelUserInfo::valueOfUserInfoDicForKey("extra"));
  EXPECT_EQ(ModelUserInfo::lastLoginAccount(), "13800138000");

  // Being logged in is judged by the number of entries, not by their names: two entries are not
  // enough, and adding a third under any key tips it over.
  ModelUserInfo::setUserInfoDic(Value::dict({{"a", "1"}, {"b", "2"}}));
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  ModelUserInfo::setValueOfUserInfo("3", "c");
  EXPECT_TRUE(ModelUserInfo::userDidLogin());
  ModelUserInfo::ClearUserInfoDic();
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  EXPECT_EQ(ModelUserInfo::lastLoginAccount(), "13800138000");  // never cleared
}

// The token and the identity number live for the session only: never in the defaults file, and
// a record an older version left there is removed at the first use.
TEST_F(LoginRecord, SecretsStayOffTheDefaultsFile) {
  auto& defaults = platform::UserDefaults::standard();
  // Synchronizing first brings the file up to date with memory; otherwise a search could miss a
  // value that was merely waiting to be written. The whole file is searched as raw bytes, so a
  // value is found under any key.
  auto fileHolds = [&](const std::string& text) {
    EXPECT_TRUE(defaults.synchronize());
    std::ifstream in(defaults.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return bytes.find(text) != std::string::npos;
  };
  Value old = loginReply();
  old["token"] = "old-session-token-4711";
  old["certPid"] = "11010519900101001X";
  // Written straight to the defaults, past ModelUserInfo, to stand for a record left by an older
  // version.
  defaults.set(kUserInfoDicKey, old);
  // Proves that the search can find the token when it is there. Without this, the checks for
  // absence below could pass for the wrong reason.
  ASSERT_TRUE(fileHolds("old-session-token-4711"));

  // This query is the first use of the record. It must both ignore the stored one and remove it
  // from the file.
  EXPECT_FALSE(ModelUserInfo::userDidLogin());
  EXPECT_FALSE(fileHolds("old-session-token-4711"));
  EXPECT_FALSE(fileHolds("11010519900101001X"));

  Value reply = loginReply();
  reply["token"] = "new-session-token-0815";
  reply["certPid"] = "11010519900101002X";
  ModelUserInfo::userDidLogin(reply);
  // A single field set later takes a different path from the login reply, so it is checked against
  // the file as well.
  ModelUserInfo::setValueOfUserInfo(Value("6222021234567890123"), "cardNo");
  EXPECT_EQ(ModelUserInfo::getUserInfoDic()["token"].asString(), "new-session-token-0815");
  EXPECT_FALSE(fileHolds("new-session-token-0815"));
  EXPECT_FALSE(fileHolds("11010519900101002X"));
  EXPECT_FALSE(fileHolds("6222021234567890123"));
  // Not even the key may remain, which also rules out an empty record being saved under it.
  EXPECT_FALSE(fileHolds(kUserInfoDicKey));
  EXPECT_TRUE(fileHolds("13800138000"));  // the last account stays
}

TEST_F(LoginRecord, LoginCheckCallsBackNowOrAfterTheLoginScreen) {
  int calls = 0;
  Value seen;
  auto callback = [&](const Value& record) {
    ++calls;
    seen = record;
  };
  ModelUserInfo::checkLoginStatus(callback);  // logged out: the login screen opens
  EXPECT_EQ(UiHooks::current().count(Kind::LoginScreen), 1u);
  EXPECT_EQ(calls, 0);
  int replaced = 0;
  // There is room for one pending check. This one is displaced by the next call before the login
  // screen finishes, so its callback must never run.
  ModelUserInfo::checkLoginStatus([&](const Value&) { ++replaced; });
  ModelUserInfo::checkLoginStatus(callback);
  // hadLogin passes the current record to the pending callback and then forgets it. Nobody has
  // logged in here, so the record is empty, and the second hadLogin below finds nothing to call.
  ModelUserInfo::shareModelUserInfo()->hadLogin();  // the back button: empty record
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(replaced, 0);
  EXPECT_TRUE(seen.empty());
  ModelUserInfo::shareModelUserInfo()->hadLogin();  // nothing pending
  EXPECT_EQ(calls, 1);

  ModelUserInfo::userDidLogin(loginReply());
  // With a login in place the callback runs within the call, and nothing is left pending.
  ModelUserInfo::checkLoginStatus(callback);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen["token"], Value("T1"));
  EXPECT_FALSE(ModelUserInfo::shareModelUserInfo()->hasPendingLoginCheck());
}

TEST_F(LoginRecord, CompleteRecordNeedsAnIdentityLongerThanEight) {
  int calls = 0;
  auto count = [&](const Value&) { ++calls; };
  ModelUserInfo::userDidLogin(loginReply());
  // Eight characters are still too short for a complete record, so the callback stays silent; nine
  // are enough.
  ModelUserInfo::setValueOfUserInfo("12345678", "userIdentify");
  ModelUserInfo::oldUserInfo(count);
  EXPECT_EQ(calls, 0);
  ModelUserInfo::setValueOfUserInfo("123456789", "userIdentify");
  ModelUserInfo::oldUserInfo(count);
  EXPECT_EQ(calls, 1);
}

TEST_F(LoginRecord, RepliesToTheUserQueryAndTheBalanceEnquiry) {
  auto self = ModelUserInfo::shareModelUserInfo();
  ModelUserInfo::userDidLogin(loginReply());
  auto reply = [&](const std::string& xml) { self->requestFinished(PyRequest::withReply(200, xml)); };

  // The enquiry itself goes to the network; its reply is handed in here.
  self->requestFinished(PyRequest::withReply(500, ""));
  // The amounts arrive as text and are cached as integers on the shared object. The later replies
  // in this test are measured against this pair.
  reply(
      "<r application=\"TorvaAcctEnquiry.Rsp\"><respCode>0000</respCode><availableAmt>12345</availableAmt>"
      "<cashAvailableAmt>10000</cashAvailableAmt></r>");
  EXPECT_EQ(self->totleAmount(), 12345);
  EXPECT_EQ(self->availableAmount(), 10000);

  // A user query carries two status codes. The outer respCode reports success here, but the
  // resultCode inside the JSON does not, so nothing from resultBean may reach the record and the
  // inner message is shown.
  reply(
      "<r application=\"UserInfoQuery.Rsp\" dataType=\"json\"><respCode>0000</respCode>"
      "<data>{\"result\":{\"resultCode\":\"0001\",\"message\":\"稍后\"},\"resultBean\":{\"viplevel\":\"5\"}}<"
      "/data></r>");
  EXPECT_FALSE(ModelUserInfo::valueOfUserInfoDicForKey("viplevel"));
  EXPECT_EQ(UiHooks::current().last(Kind::HudMessage)->text, "稍后");

  // With both codes good, the fields of resultBean are merged into the record: new ones are added
  // and existing ones overwritten, so the token changes from T1 to T2.
  reply(
      "<r application=\"UserInfoQuery.Rsp\" dataType=\"json\"><respCode>0000</respCode>"
      "<data>{\"result\":{\"resultCode\":\"0000\"},\"resultBean\":{\"viplevel\":\"5\",\"userIdentify\":"
      "\"ID1234567\",\"token\":\"T2\"}}</data></r>");
  EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("viplevel"), Value("5"));
  EXPECT_EQ(ModelUserInfo::valueOfUserInfoDicForKey("token"), Value("T2"));
  // The name colour follows the viplevel just merged; level 5 is gold.
  EXPECT_EQ(ModelUserInfo::nameColor(), colors::gold);

  reply("<r application=\"TorvaAcctEnquiry.Rsp\"><respCode>0099</respCode><respDesc>失败</respDesc></r>");
  EXPECT_EQ(self->totleAmount(), 12345);  // cache kept after a refusal
  EXPECT_EQ(UiHooks::current().last(Kind::HudMessage)->text, "失败");

  // A success without one of the amounts is a failure too: called back with nothing, cache kept.
  std::vector<std::pair<int32_t, int32_t>> heard;
  ModelUserInfo::newAccountMoney([&](int32_t total, int32_t cash) { heard.emplace_back(total, cash); });
  reply("<r application=\"TorvaAcctEnquiry.Rsp\"><respCode>0000</respCode><availableAmt>99</availableAmt></r>");
  // The listener hears twice: first the cached pair, then two zeros for the incomplete reply. A
  // caller must be ready for both, and must not take the zeros for a new balance, since the cache
  // still holds the old amounts.
  EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{12345, 10000}, {0, 0}}));
  EXPECT_EQ(self->totleAmount(), 12345);
  EXPECT_EQ(self->availableAmount(), 10000);
  EXPECT_EQ(UiHooks::current().last(Kind::HudMessage)->text, "请求失败，请重试！");
}

TEST_F(LoginRecord, DisplayValuesFollowTheRecord) {
  struct Case {
    const char* key;
    const char* value;
    std::string text;
    Rgba color;
  };
  // Code 4 is the one state that shows the remark, placed after the colon. Code 1 gives the plain
  // unverified text in the same red.
  const std::vector<Case> auth = {{"authenFlag", "2", "待审核", colors::yellow},
                                  {"authenFlag", "3", "已认证", colors::green},
                                  {"authenFlag", "4", "驳回:照片不清", colors::red},
                                  {"authenFlag", "1", "未认证", colors::red}};
  // Set before the loop because the text for code 4 is built from the remark held in the record at
  // that moment.
  ModelUserInfo::setValueOfUserInfo("照片不清", "remark");
  for (const auto& c : auth) {
    ModelUserInfo::setValueOfUserInfo(c.value, c.key);
    EXPECT_EQ(ModelUserInfo::authText(), c.text) << c.value;
    EXPECT_EQ(ModelUserInfo::authTextColor(), c.color) << c.value;
  }
  // 7 is neither of the two codes above it and falls back to the unverified text in red.
  const std::vector<Case> senior = {{"vipCert", "1", "认证中", colors::yellow},
                                    {"vipCert", "2", "已认证", colors::green},
                                    {"vipCert", "7", "未认证", colors::red}};
  // A null remark must add nothing after the colon, so the text ends there.
  ModelUserInfo::setValueOfUserInfo(Value(), "remark");
  ModelUserInfo::setValueOfUserInfo("4", "authenFlag");
  EXPECT_EQ(ModelUserInfo::authText(), "驳回:");
  for (const auto& c : senior) {
    ModelUserInfo::setValueOfUserInfo(c.value, c.key);
    EXPECT_EQ(ModelUserInfo::seniorAuthText(), c.text);
    EXPECT_EQ(ModelUserInfo::seniorAuthTextColor(), c.color);
  }
  // Level -1 gets the same violet as level 6, so a value below the range still has a colour.
  const std::vector<std::pair<const char*, Rgba>> names = {
      {"0", colors::black}, {"3", colors::purple}, {"6", colors::violet}, {"-1", colors::violet}};
  for (const auto& [level, color] : names) {
    ModelUserInfo::setValueOfUserInfo(level, "viplevel");
    EXPECT_EQ(ModelUserInfo::nameColor(), color) << level;
  }
}

class TradeSwitch : public testing::LumoTest {};

TEST_F(TradeSwitch, BlocksOnlySwitchedOffEntries) {
  // Before a table has been stored, no request is blocked.
  EXPECT_FALSE(ModelTradeControl::skipByRequest("UserLogin.Req_1111111111_1111111111"));
  // An entry blocks when its status is the text "1". The other rows must let requests through: the
  // text "0", a null entry, the number 1 and a missing status. A missing reason does not stop an
  // entry from blocking.
  ModelTradeControl::setModelTradeControlData(Value::dict({
      {"UserLogin.Req_1111111111_1111111111", Value::dict({{"status", "1"}, {"reason", "系统维护"}})},
      {"UserRegister.Req_1111111111_1111111111", Value::dict({{"status", "0"}, {"reason", "x"}})},
      {"TorvaCash.Req_0000000000_0009000001", Value::dict({{"status", "1"}})},
      {"Null.Req_1111111111_1111111111", Value()},
      {"Number.Req_1111111111_1111111111", Value::dict({{"status", 1}, {"reason", "x"}})},
      {"NoStatus.Req_1111111111_1111111111", Value::dict({{"reason", "x"}})},
  }));
  // On disk at once: a process killed right after still has the table.
  auto& defaults = platform::UserDefaults::standard();
  EXPECT_EQ(defaults.writtenChanges(), defaults.changes());
  struct Case {
    std::string key;
    bool blocked;
    std::string reason;
  };
  // The first row builds its key with keyFor, which must fill in the two default parts used in the
  // table. The third row differs from a blocked key in one part and passes, so keys are matched
  // whole.
  const std::vector<Case> cases = {{ModelTradeControl::keyFor("UserLogin"), true, "系统维护"},
                                   {"UserRegister.Req_1111111111_1111111111", false, ""},
                                   {"UserLogin.Req_0000000000_1111111111", false, ""},
                                   {"TorvaCash.Req_0000000000_0009000001", true, ""},
                                   {"Null.Req_1111111111_1111111111", false, ""},
                                   {"Number.Req_1111111111_1111111111", false, ""},
                                   {"NoStatus.Req_1111111111_1111111111", false, ""}};
  for (const auto& c : cases) {
    // Effects pile up across calls. Clearing them ties the alert, or the lack of one, to the row
    // being tested.
    UiHooks::current().clearEffects();
    EXPECT_EQ(ModelTradeControl::skipByRequest(c.key), c.blocked) << c.key;
    if (c.blocked) {
      const UiEffect* alert = UiHooks::current().last(Kind::Alert);
      ASSERT_TRUE(alert);
      EXPECT_EQ(alert->title, "友情提示");
      // For the entry without a reason the alert still appears, with empty text.
      EXPECT_EQ(alert->text, c.reason);
      EXPECT_EQ(alert->button, "确定");
    } else {
      EXPECT_TRUE(UiHooks::current().effects().empty());
    }
  }
}

// Tests of records that send requests: with the protocol environment.
class WithProtocol : public testing::AppTest {
 protected:
  void SetUp() override {
    // The override replaces the base set-up, so that has to be called here; the protocol
    // environment is then put on top of it.
    AppTest::SetUp();
    useProtocolEnvironment();
  }
};

class CurrentOrder : public WithProtocol {};

TEST_F(CurrentOrder, ClearKeepsPayTypesAndCallback) {
  auto order = ModelRQOrder::shareModelOrder();
  // There is one shared order, and each call returns the same object. clearOrder must therefore
  // reset it in place, as this pointer is used to look at the result.
  EXPECT_EQ(order, ModelRQOrder::shareModelOrder());
  order->merchantId = "0003000001";
  order->orderAmount = 1500;
  order->orderType = 1;
  order->needHandsign = true;
  order->payTypeDics = Value::dict({{"0000000", "刷卡支付"}});
  order->viewController = std::make_shared<UiTarget>();
  order->transLogo = "000042";
  order->sendWord = "祝福";
  order->feeCode = "F1";
  order->payeeName = "收款人";
  order->merchantNameFromOtherApp = true;
  order->setOrderRequest([](bool, const std::string&) {});
  order->setOrderId("O1");
  // Giving the order an id marks it as in use. clearOrder sets the mark back, and the next
  // setOrderId below removes it again.
  EXPECT_FALSE(order->hasClear());
  ModelRQOrder::clearOrder();
  EXPECT_TRUE(order->hasClear());
  // Joined with "or", so a single field left filled makes the whole check fail.
  EXPECT_FALSE(order->merchantId || order->orderId() || order->transLogo || order->sendWord ||
               order->feeCode || order->payeeName || order->merchantNameFromOtherApp);
  // The callback outlives the clearing, so whoever is waiting for the order can still be answered.
  EXPECT_TRUE(order->hasPendingCallback());
  EXPECT_EQ(order->orderAmount, 0);
  EXPECT_EQ(order->orderType, 0u);
  EXPECT_FALSE(order->needHandsign);
  EXPECT_FALSE(order->viewController);
  EXPECT_EQ(order->payTypeDics["0000000"], Value("刷卡支付"));
  order->setOrderId("O2");
  EXPECT_FALSE(order->hasClear());
}

TEST_F(CurrentOrder, SwitchedOffOrderSendsNothing) {
  auto order = ModelRQOrder::shareModelOrder();
  // These two ids become the last two parts of the switch key, product first and merchant second,
  // which is how the entry stored below matches this order.
  order->productId = "0000000000";
  order->merchantId = "0003000001";
  ModelTradeControl::setModelTradeControlData(Value::dict(
      {{"RequestOrder.Req_0000000000_0003000001", Value::dict({{"status", "1"}, {"reason", "暂停"}})}}));
  bool called = false;
  ModelRQOrder::requestOrder([&](bool, const std::string&) { called = true; });
  // The switch is consulted before anything else takes effect: the callback is neither called nor
  // kept, and no progress display starts. The caller learns of the refusal from the alert alone.
  EXPECT_FALSE(called);
  EXPECT_FALSE(order->hasPendingCallback());
  EXPECT_EQ(UiHooks::current().count(Kind::HudStart), 0u);
  EXPECT_EQ(UiHooks::current().last(Kind::Alert)->text, "暂停");
}

class Endpoints : public WithProtocol {};

TEST_F(Endpoints, IndexRotatesOverTheThreeAddresses) {
  auto endpoints = Deployment::current().endpoints;
  // The fourth address is the first again, which shows the wrap.
  const std::vector<std::string> expected = {endpoints[0], endpoints[1], endpoints[2], endpoints[0]};
  for (const auto& url : expected) {
    EXPECT_EQ(ServerEndpoints::apiURLString(), url);
    ServerEndpoints::setApiIndexValue();
  }
  // The loop advanced the index four times from 0 over three addresses: 1, 2, 0, 1.
  EXPECT_EQ(ServerEndpoints::getApiIndexValue(), 1);
}

class DeploymentFile : public testing::LumoTest {};

TEST_F(DeploymentFile, LoadsFromArgumentsOrEnvironmentAndRefusesBrokenFiles) {
  auto settings = testing::testDeployment();
  std::string path = platform::Paths::join(platform::Paths::tmp(), "deployment.json");
  ASSERT_TRUE(platform::writeFileAtomically(path, Deployment::toJson(settings)));
  const char* argv[] = {"lumo", "--deployment", path.c_str()};
  std::string error;
  ASSERT_TRUE(Deployment::loadFromArguments(3, argv, &error)) << error;
  EXPECT_EQ(Deployment::current().endpoints, settings.endpoints);
  EXPECT_EQ(Deployment::current().cardPinKey, settings.cardPinKey);
  // The option is accepted in both forms, as two arguments or joined with an equals sign.
  std::string joined = "--deployment=" + path;
  const char* argv2[] = {"lumo", joined.c_str()};
  EXPECT_EQ(Deployment::pathFromArguments(2, argv2), path);

  // The environment variable supplies the path when the arguments name none.
  setenv("LUMO_DEPLOYMENT", path.c_str(), 1);
  const char* none[] = {"lumo"};
  EXPECT_EQ(Deployment::pathFromArguments(1, none), path);
  // Removed before the next check, which needs a start with no path from either source and expects
  // it to fail. Left set, it would also reach later tests in the same process.
  unsetenv("LUMO_DEPLOYMENT");
  EXPECT_FALSE(Deployment::loadFromArguments(1, none, &error));

  // In order: JSON that is not an object, cut-off JSON, two endpoints with nothing else, a
  // required key in the wrong case, extra pay types given as a list, and an extra pay type whose
  // name is a number. The last three start from a valid file, so the edited setting is what gets
  // them refused.
  const std::vector<std::string> broken = {
      "[]",
      "{",
      R"({"endpoints": ["a", "b"]})",
      testing::replaceAll(Deployment::toJson(settings), "\"signKey\"", "\"signkey\""),
      testing::replaceAll(Deployment::toJson(settings), "\"partnerHosts\"", "\"extraPayTypes\": [], \"partnerHosts\""),
      testing::replaceAll(Deployment::toJson(settings), "\"partnerHosts\"",
                          "\"extraPayTypes\": {\"0000005\": 5}, \"partnerHosts\""),
  };
  for (const auto& text : broken) EXPECT_FALSE(Deployment::parse(text, &error)) << text;

  // Optional settings kept through the file: the reader update site (a non-text value refuses
  // the file) and the extra pay types (a file without them offers none).
  settings.readerUpdateSite = "https://update.example.test";
  settings.extraPayTypes = {{"0000005", "无卡支付"}, {"0000006", "快捷支付"}};
  settings.paymentHost = "pay.example.test";
  settings.billSite = "https://bills.example.test";
  // Writing and parsing again must return the same values; a setting added to just one of the two
  // directions would be lost here.
  auto again = Deployment::parse(Deployment::toJson(settings), &error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->readerUpdateSite, settings.readerUpdateSite);
  EXPECT_EQ(again->paymentHost, settings.paymentHost);
  EXPECT_EQ(again->billSite, settings.billSite);
  EXPECT_EQ(again->extraPayTypes, settings.extraPayTypes);
  // Replaces the quoted address, quotes included, with a bare 7, so the setting becomes a number
  // and the whole file is refused.
  EXPECT_FALSE(Deployment::parse(
      testing::replaceAll(Deployment::toJson(settings), "\"https://update.example.test\"", "7"), &error));
  EXPECT_TRUE(Deployment::parse(Deployment::toJson(testing::testDeployment()))->extraPayTypes.empty());
}

}  // namespace
}  // namespace lumo
