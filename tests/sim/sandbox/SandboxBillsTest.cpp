// Traffic fines and utility bills in the sandbox: the city rules, a vehicle's unpaid violations
// and the fine order of one (its amount exact decimal yuan), and the bill companies with the
// layout of their bar codes; an order must name an unpaid fine or bill of the caller for its
// exact amount, and paying it marks the fine or bill paid once. The bills' bar codes are drawn
// as pictures at start that read back as the bills' codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/media/ImageCodec.h"
#include "platform/media/QrCode.h"
#include "sim/sandbox/BillPictures.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

// The account SetUp logs in and every order through order() is placed for; the balance check in
// the second-payment test reads this same account.
constexpr const char* kBlDemo = "13800138000";
// 2026-12-13 02:38 UTC: bills of 202612 and 202611.
constexpr int64_t kBlNow = 1797129480;

// Each test starts with the demo user logged in. The helpers stack up: call() adds the caller's
// number, order() and acctPay() build on it, and all three hand back the reply so that a test can
// expect a refusal as well as a success.
class SandboxBillsTest : public SandboxFixture {
 protected:
  SandboxOptions sandboxOptions() const override {
    SandboxOptions o = SandboxFixture::sandboxOptions();
    // The fixed clock keeps the bill months stable: the tests expect a bill of 202611, which a
    // running clock would leave behind. At UTC+8 this moment is 10:38 on the same day.
    o.now = [] { return *platform::wallTimeFromUnixSeconds(kBlNow); };
    o.utcOffsetSeconds = 8 * 3600;
    o.timeSkewSeconds = -1;  // the sandbox lives on a fixed day
    return o;
  }
  void SetUp() override {
    SandboxFixture::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a login.
    ASSERT_EQ(client_->login(kBlDemo, kDemoPassword).code(), "0000");
  }
  // Matches a vehicle with two unpaid violations. The default carCode has the six characters that
  // Beijing's carCodeLen asks for. Keep the field order: a test changes the plate by its position,
  // index 1.
  static Fields vehicle(const std::string& carCode = "184756") {
    return {{"cityId", "110100"},
            {"carNumber", "京A12345"},
            {"carCode", carCode},
            {"carDriveNumber", "2345"},
            {"carOwner", "张三"}};
  }
  // Takes the fields by value, so the inserted mobileNo never reaches the caller's copy and a test
  // can send the same Fields several times.
  Reply call(const std::string& op, Fields f) {
    f.insert(f.begin(), {"mobileNo", client_->phone});
    return client_->call(op, f);
  }
  // The amount goes out in whole fen. desc names what is paid, a fine order's id or a bill's bar
  // code; remark stays empty for fines and carries the "|"-separated bill details for bills.
  Reply order(const std::string& merchant, int64_t fen, const std::string& desc, const std::string& remark = "") {
    return call("RequestOrder", {{"merchantId", merchant},
                                 {"productId", "0000000000"},
                                 {"orderAmt", std::to_string(fen)},
                                 {"orderDesc", desc},
                                 {"orderRemark", remark}});
  }
  // Requests a mobile code for this payment type before every payment, as the payment sends that
  // code along. The payment's own reply is left unchecked for the caller to judge.
  Reply acctPay(const std::string& orderId, int64_t fen) {
    EXPECT_EQ(call("GetMobileMac", {{"appType", "TorvaAcctPay"}}).code(), "0000");
    return call("TorvaAcctPay", {{"password", kDemoPassword},
                                 {"mobileMac", kSmsCode},
                                 {"orderAmt", std::to_string(fen)},
                                 {"orderId", orderId},
                                 {"acctType", "00"}});
  }
  // Returns a reference into the reply, so the reply must outlive it. On a temporary reply, use it
  // within the same expression or copy the value out, as the tests do for ids.
  static const nlohmann::json& bean(const Reply& r) { return r.data["resultBean"]; }
  BillStore& bills() { return sandbox_->store().bills(); }
};

TEST_F(SandboxBillsTest, CitiesCarryTheirVehicleRules) {
  Reply r = call("TrafficSeachCity", {});
  ASSERT_EQ(r.code(), "0000");
  ASSERT_EQ(bean(r)["RESULT"], "0000");
  const auto& list = bean(r)["ruleList"];
  // Fatal, because the checks below index the first city.
  ASSERT_GE(list.size(), 3u);
  for (const auto& city : list)
    for (const char* key : {"cityID", "cityName", "name", "carNumberPrefix", "carCodeLen", "carEngineLen"})
      EXPECT_TRUE(city.contains(key)) << key;
  EXPECT_EQ(list[0]["cityName"], "北京");
  EXPECT_EQ(list[0]["carNumberPrefix"], "京");
  EXPECT_EQ(list[0]["carCodeLen"], "6");
}

TEST_F(SandboxBillsTest, AQueryFindsOnlyTheVehicleItNames) {
  Reply found = call("TrafficSeaFiOrder", vehicle());
  ASSERT_EQ(found.code(), "0000");
  ASSERT_EQ(bean(found)["RESULT"], "0000") << bean(found)["ERROR_MSG"];
  const auto& records = bean(found)["recordList"];
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["fineAmt"], "200");
  EXPECT_EQ(records[0]["latefine"], "0.50");
  for (const char* key : {"fineTime", "degree", "place", "reason", "secondaryUnicode"})
    EXPECT_TRUE(records[0].contains(key)) << key;

  // Each row changes one field of a vehicle that otherwise matches, so that field alone causes the
  // miss. An unknown city has its own result, 0002. The owner containing a quote and OR must
  // compare as plain text and match nobody.
  const struct {
    const char *field, *value, *result;
  } misses[] = {
      {"carCode", "LSVAM4187C2184756", "0001"},  // the city asks for the last 6 characters only
      {"carCode", "184757", "0001"},
      {"carNumber", "京A54321", "0001"},
      {"carOwner", "李四", "0001"},
      {"carDriveNumber", "", "0001"},
      {"cityId", "999999", "0002"},
      {"carOwner", "张三' OR '1'='1", "0001"},
  };
  for (const auto& m : misses) {
    SCOPED_TRACE(std::string(m.field) + "=" + m.value);
    Fields f = vehicle();
    for (auto& [k, v] : f)
      if (k == m.field) v = m.value;
    Reply r = call("TrafficSeaFiOrder", f);
    // A miss is still a successful call: the reply code stays 0000 and the outcome sits in the
    // bean's RESULT with a message.
    ASSERT_EQ(r.code(), "0000");
    EXPECT_EQ(bean(r)["RESULT"], m.result);
    EXPECT_FALSE(bean(r)["ERROR_MSG"].get<std::string>().empty());
  }
  // Plates are compared without regard to case.
  Fields lower = vehicle();
  lower[1].second = "京a12345";
  EXPECT_EQ(bean(call("TrafficSeaFiOrder", lower))["RESULT"], "0000");
}

TEST_F(SandboxBillsTest, APaidFineLeavesTheListAndCannotBeOrderedAgain) {
  Reply found = call("TrafficSeaFiOrder", vehicle());
  const std::string violation = bean(found)["recordList"][0]["secondaryUnicode"];
  Fields f = vehicle();
  f.push_back({"secondaryUniqueCode", violation});
  Reply fine = call("TrafficInsertOrder", f);
  ASSERT_EQ(fine.code(), "0000");
  ASSERT_EQ(bean(fine)["RESULT"], "0000") << bean(fine)["ERROR_MSG"];
  // Fine plus late fee: 200 + 0.50 yuan, hence the 20050 fen ordered below.
  EXPECT_EQ(bean(fine)["orderInfo"]["orderAmt"], "200.50");
  const std::string fineId = bean(fine)["orderInfo"]["orderId"];
  // Asking again gives the same fine order.
  EXPECT_EQ(bean(call("TrafficInsertOrder", f))["orderInfo"]["orderId"], fineId);

  EXPECT_EQ(order(kTrafficFineMerchant, 20000, fineId).code(), "0122");  // the fraction dropped
  EXPECT_EQ(order(kTrafficFineMerchant, 20050, "JFnope").code(), "0121");
  // Another user cannot order the fine order made for this one.
  auto other = otherUser("13700137000", "Other#123");
  EXPECT_EQ(other
                ->call("RequestOrder", {{"mobileNo", other->phone},
                                        {"merchantId", kTrafficFineMerchant},
                                        {"productId", "0000000000"},
                                        {"orderAmt", "20050"},
                                        {"orderDesc", fineId}})
                .code(),
            "0121");
  client_->continueSerialOf(*other);
  Reply o = order(kTrafficFineMerchant, 20050, fineId);
  ASSERT_EQ(o.code(), "0000") << o["respDesc"];
  ASSERT_EQ(acctPay(o["orderId"], 20050).code(), "0000");

  Reply after = call("TrafficSeaFiOrder", vehicle());
  ASSERT_EQ(bean(after)["recordList"].size(), 1u);
  EXPECT_NE(bean(after)["recordList"][0]["secondaryUnicode"], violation);
  EXPECT_EQ(bean(call("TrafficInsertOrder", f))["RESULT"], "0003");
  // A paid fine gets the same code as an unknown id or another user's fine order.
  EXPECT_EQ(order(kTrafficFineMerchant, 20050, fineId).code(), "0121");
}

TEST_F(SandboxBillsTest, TheSecondPaymentOfAFineIsRefusedAndChargesNothing) {
  Fields f = vehicle();
  f.push_back({"secondaryUniqueCode", "WZ110100000002"});
  const std::string fineId = bean(call("TrafficInsertOrder", f))["orderInfo"]["orderId"];
  // Both orders are accepted because the fine is still unpaid when each is made, so the second has
  // to be stopped at payment.
  Reply first = order(kTrafficFineMerchant, 10000, fineId), second = order(kTrafficFineMerchant, 10000, fineId);
  ASSERT_EQ(first.code(), "0000");
  ASSERT_EQ(second.code(), "0000");
  // Read after both orders and before either payment, so the final check covers both attempts: the
  // balance falls by 10000 fen, not 20000.
  const int64_t before = sandbox_->store().accounts().balance(kBlDemo)->available;
  ASSERT_EQ(acctPay(first["orderId"], 10000).code(), "0000");
  EXPECT_NE(acctPay(second["orderId"], 10000).code(), "0000");
  EXPECT_EQ(sandbox_->store().accounts().balance(kBlDemo)->available, before - 10000);
}

TEST_F(SandboxBillsTest, CompaniesComeWithTheirBarCodeLayouts) {
  Reply r = call("ChargeOrganizationCode", {{"bill_type", "04"}});
  ASSERT_EQ(r.code(), "0000");
  EXPECT_EQ(r.data["result"]["resultCode"], "0000");
  const auto& list = r.data["resultBean"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["code"], "0401");
  EXPECT_EQ(list[0]["clength"], "20");
  // Ranges are zero-based and inclusive. In 11008801261100012345, characters 8-11 are 2611
  // (November 2026) and 12-19 are 00012345, which is 12345 fen.
  EXPECT_EQ(list[0]["cmoney"], "12-19");
  EXPECT_EQ(list[0]["cdate"], "8-11");
  Reply none = call("ChargeOrganizationCode", {{"bill_type", "99"}});
  EXPECT_NE(none.data["result"]["resultCode"], "0000");
  EXPECT_TRUE(none.data["resultBean"].empty());
}

TEST_F(SandboxBillsTest, TheBillPicturesReadBackAsTheBillsCodes) {
  const auto& pictures = sandbox_->billPictures();
  ASSERT_EQ(pictures.size(), 5u);
  // Decodes each picture from disk and compares it with the code held in its bill, so drawing and
  // reading are checked together.
  for (const auto& p : pictures) {
    SCOPED_TRACE(p.file);
    auto picture = platform::media::decodeImageFile(dir_ + "/" + p.file);
    ASSERT_TRUE(picture);
    EXPECT_EQ(platform::media::QrCode::decode(*picture), p.bill.barCode);
  }
  // The demo electricity bill of last month: account, yyMM, amount in fen.
  auto demo = bills().bill("11008801261100012345");
  ASSERT_TRUE(demo);
  EXPECT_EQ(demo->amount, 12345);
  EXPECT_EQ(demo->month, "202611");
  auto index = nlohmann::json::parse(readFile("bills.json"));
  ASSERT_EQ(index.size(), 5u);
  // The index gives the amount in yuan, "123.45", where the store holds 12345 fen. The search does
  // not depend on the order of entries.
  EXPECT_TRUE(std::any_of(index.begin(), index.end(), [](const nlohmann::json& b) {
    return b["file"] == "bill-11008801.png" && b["code"] == "11008801261100012345" && b["amount"] == "123.45" &&
           b["company"] == "北京电力公司";
  }));
}

TEST_F(SandboxBillsTest, ABillIsOrderedForItsOwnAmountAndPaidOnce) {
  const std::string code = "11008801261100012345";
  const std::string remark = "04|3|0401|" + code + "|202611|";
  // Each row has one thing wrong: 123.00 instead of 123.45 yuan, a bar code no bill has, or a
  // remark that disagrees with the bill. The rows point into code and remark, which must outlive
  // the table.
  const struct {
    int64_t fen;
    const char *desc, *remark, *result;
  } cases[] = {
      {12300, code.c_str(), remark.c_str(), "0125"},
      {12345, "11008801261100099999", remark.c_str(), "0123"},
      {12345, code.c_str(), "04|3|0402|11008801261100012345|202611|", "0126"},  // another company
      {12345, code.c_str(), "04|3|0401|11008801261100012345|202611", "0126"},   // the last "|" missing
      {12345, code.c_str(), "04|3|0401|11008801261100012345|202610|", "0126"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.fen) + " " + c.remark);
    EXPECT_EQ(order(kUtilityBillMerchant, c.fen, c.desc, c.remark).code(), c.result);
  }
  // The same bill can still be ordered here, so the refused attempts above left it unpaid and
  // available.
  Reply o = order(kUtilityBillMerchant, 12345, code, remark);
  ASSERT_EQ(o.code(), "0000") << o["respDesc"];
  ASSERT_EQ(acctPay(o["orderId"], 12345).code(), "0000");
  EXPECT_TRUE(bills().bill(code)->paid);
  EXPECT_EQ(order(kUtilityBillMerchant, 12345, code, remark).code(), "0124");
}

// An empty late fee counts as zero, and one decimal digit means tenths: 19.9 is 1990 fen, where
// truncating a binary floating-point 19.9 * 100 would give 1989. Exponents and negative amounts
// yield no value.
TEST_F(SandboxBillsTest, AFineOfWholeAndFractionalYuanIsExactFen) {
  EXPECT_EQ(fineFen("200", "0.50"), 20050);
  EXPECT_EQ(fineFen("200.50", ""), 20050);
  EXPECT_EQ(fineFen("19.9", "0"), 1990);
  EXPECT_EQ(fineFen("1e2", "0"), std::nullopt);
  EXPECT_EQ(fineFen("200", "-1"), std::nullopt);
}

}  // namespace
}  // namespace lumo::sandbox::test
