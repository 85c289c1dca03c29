// Points, the lecture exchange and the content server's lecture and feedback pages of the sandbox.
#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "sim/sandbox/SandboxKeys.h"

namespace lumo::sandbox::test {
namespace {

// Runs a sandbox and follows points from the client's requests through to the content server's
// pages. The lecture page offers an order, PointsExchange pays for it with points, and the content
// server then reports the purchase, so both servers have to agree on one store. Points travel as
// hundredths in requests and scores, while the lecture page shows whole points. The tests log in
// as this seeded user and build on its opening score of 15000.
constexpr const char* kPointsDemo = "13800138000";

class SandboxPointsTest : public SandboxFixture {
 protected:
  // Two entries per page make the three seeded movements spill onto a second page, so paging can
  // be tested without adding data.
  SandboxOptions sandboxOptions() const override {
    auto o = SandboxFixture::sandboxOptions();
    o.pageSize = 2;
    return o;
  }
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kPointsDemo, kDemoPassword).code(), "0000");
  }
  // Asks the server anew on each call and returns the score in hundredths: "15000" is the 150.00
  // that the history shows as its balance.
  std::string score() { return client_->call("TorvaAcctEnquiry", {{"mobileNo", kPointsDemo}, {"acctType", "00"}})["mUserScore"]; }
  // The offset field carries a page number and not a count of rows: with two per page, offset 1
  // starts at the third movement.
  Reply history(int page) {
    return client_->call("GetTorvaDetailPoints", {{"mobileNo", kPointsDemo}, {"offset", std::to_string(page)}});
  }
  // Fetches a page from the content server, with the sandbox's own CA file for checking its
  // certificate. The body is returned whatever the status, and a missing answer gives status 0 and
  // an empty string, so callers that care must pass status.
  std::string get(const std::string& path, int* status = nullptr) {
    httplib::Client content(sandbox_->contentServerUrl());
    content.set_ca_cert_path(sandbox_->keys().caFile);
    auto res = content.Get(path);
    if (status) *status = res ? res->status : 0;
    return res ? res->body : std::string();
  }
  // The order argument the lecture page offers for a lecture ("ORDER|PRICE").
  std::string offered(const std::string& lessonId) {
    std::string page = get("/newsManagePlatform/jifenLesson");
    // The argument sits in an HTML attribute, so its quotes appear as &quot;. From
    // buy(&quot;ORDER|20&quot; the text between the two markers, ORDER|20, is returned.
    const std::string head = "id=\"buy-" + lessonId + "\" onclick=\"buy(&quot;";
    size_t at = page.find(head);
    EXPECT_NE(at, std::string::npos) << page;
    // EXPECT does not leave the function, and ASSERT cannot be used in one that returns a value,
    // so the failed search has to return here before the position is used.
    if (at == std::string::npos) return {};
    at += head.size();
    return page.substr(at, page.find("&quot;", at) - at);
  }
  // The amount is in hundredths, so a lecture offered at 20 is paid with "2000". The default
  // merchant is the one that the exchange accepts.
  Reply exchange(const std::string& orderId, const std::string& amount, const std::string& merchant = "0014000007") {
    return client_->call("PointsExchange", {{"merchantId", merchant},
                                            {"productId", "0000000000"},
                                            {"orderId", orderId},
                                            {"mobileNo", kPointsDemo},
                                            {"orderAmt", amount}});
  }
};

TEST_F(SandboxPointsTest, ScoreAndHistoryPagesWithEveryKindOfMovement) {
  EXPECT_EQ(score(), "15000");
  Reply first = history(0);
  ASSERT_EQ(first.data["result"]["resultCode"], "0000");
  EXPECT_EQ(first.data["isLast"], "0");
  ASSERT_EQ(first.data["resultBean"].size(), 2u);
  EXPECT_EQ(first.data["resultBean"][0]["tradetag"], "10");  // newest first
  EXPECT_EQ(first.data["resultBean"][0]["pointamt"], "20.00");
  EXPECT_EQ(first.data["resultBean"][0]["pointbalance"], "150.00");
  EXPECT_EQ(first.data["resultBean"][1]["tradetag"], "11");
  Reply second = history(1);
  EXPECT_EQ(second.data["isLast"], "1");
  ASSERT_EQ(second.data["resultBean"].size(), 1u);
  EXPECT_EQ(second.data["resultBean"][0]["tradetag"], "01");
  EXPECT_EQ(second.data["resultBean"][0]["status"], "2");
  // A page past the end is an empty list and not an error.
  EXPECT_EQ(history(2).data["resultBean"].size(), 0u);
  // Asking for another user's points fails in the code of the reply itself. The bad offset below
  // is reported inside the JSON result instead, so a client has to look at both.
  EXPECT_EQ(client_->call("GetTorvaDetailPoints", {{"mobileNo", "13900000000"}, {"offset", "0"}}).code(), "0024");
  EXPECT_EQ(client_->call("GetTorvaDetailPoints", {{"mobileNo", kPointsDemo}, {"offset", "-1"}})
                .data["result"]["resultCode"],
            "0021");
}

TEST_F(SandboxPointsTest, PaidYuanEarnConsumptionPointsOnce) {
  Reply order = client_->call("RequestOrder", {{"merchantId", "0003000001"}, {"mobileNo", kPointsDemo},
                                               {"productId", "0000000000"}, {"orderAmt", "12345"},
                                               {"orderDesc", "话费充值"}, {"orderRemark", ""}, {"payTool", "01"}});
  ASSERT_EQ(order.code(), "0000");
  // The payment needs a code issued for this very purpose, so it must be requested first.
  ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", kPointsDemo}, {"appType", "TorvaAcctPay"}}).code(), "0000");
  Reply paid = client_->call("TorvaAcctPay", {{"mobileNo", kPointsDemo}, {"password", kDemoPassword},
                                              {"mobileMac", kSmsCode}, {"merchantId", "0003000001"},
                                              {"productId", "0000000000"}, {"orderAmt", "12345"},
                                              {"orderId", order["orderId"]}, {"acctType", "00"}});
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  // 12345 fen are 123.45 yuan. The 123 whole yuan earn 123.00 points, and 15000 + 12300 gives
  // 27300.
  EXPECT_EQ(score(), "27300");  // 123 whole yuan
  // Reading the score again must not credit the payment a second time.
  EXPECT_EQ(score(), "27300");
  EXPECT_EQ(history(0).data["resultBean"][0]["tradetag"], "11");
}

TEST_F(SandboxPointsTest, AnExchangeDeductsOnceAndTheContentServerConfirmsOnlyWhatWasApplied) {
  const std::string arg = offered("L001");
  const std::string orderId = arg.substr(0, arg.find('|'));
  ASSERT_EQ(arg.substr(arg.find('|') + 1), "20");

  // The content server does not take the client's word for it.
  auto before = nlohmann::json::parse(get("/newsManagePlatform/updateInfo?orderId=" + orderId + "&status=1"));
  EXPECT_NE(before["status"], "购买成功");
  EXPECT_FALSE(before.contains("lessonName"));

  struct Refusal {
    const char* amount;
    const char* merchant;
    const char* code;
  };
  // These are an amount other than the price, a merchant that does not sell lectures, and an
  // amount that is not a number. None of them may close the order, because the same order is
  // exchanged successfully below.
  for (const auto& r : std::vector<Refusal>{{"2100", "0014000007", "0016"}, {"2000", "0014000001", "0021"},
                                            {"20x0", "0014000007", "0021"}})
    EXPECT_EQ(exchange(orderId, r.amount, r.merchant).code(), r.code) << r.amount << " " << r.merchant;
  EXPECT_EQ(exchange("JF-unknown", "2000").code(), "0014");

  Reply first = exchange(orderId, "2000");
  ASSERT_EQ(first.code(), "0000");
  EXPECT_EQ(first["orderId"], orderId);
  Reply again = exchange(orderId, "2000");  // a new request for the same order
  EXPECT_EQ(again.code(), "0000");
  // Both requests were answered with success, but 15000 - 2000 was taken just once. A client that
  // lost the first answer can therefore repeat the exchange.
  EXPECT_EQ(score(), "13000");

  auto after = nlohmann::json::parse(get("/newsManagePlatform/updateInfo?orderId=" + orderId + "&status=2"));
  EXPECT_EQ(after["status"], "购买成功");
  EXPECT_EQ(after["lessonName"], "移动支付入门");
  EXPECT_EQ(after["pnumber"], "L001-001");
  auto mine = nlohmann::json::parse(get(std::string("/newsManagePlatform/jsonDetail?cellphone=") + kPointsDemo));
  // The repeated exchange must not add a second purchase to the list.
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["lessonPic"], "lesson1.png");
  EXPECT_EQ(mine[0]["pnumber"], "L001-001");
  EXPECT_EQ(nlohmann::json::parse(get("/newsManagePlatform/jsonDetail?cellphone=13900000000")).size(), 0u);
}

TEST_F(SandboxPointsTest, ShortPointsAnswer0051AndDeductNothing) {
  // The movement takes 10000 away, leaving 5000, which is less than the 8000 that the lecture
  // costs.
  sandbox_->store().points().addMove(kPointsDemo, {"调整", "00", 10000, 0, "20270101", "120000", "2"}, false);
  const std::string arg = offered("L003");
  Reply r = exchange(arg.substr(0, arg.find('|')), "8000");
  EXPECT_EQ(r.code(), "0051");
  EXPECT_EQ(score(), "5000");
}

TEST_F(SandboxPointsTest, PicturesOnlyByTheirOwnNameAndFeedbackIsStored) {
  int status = 0;
  EXPECT_FALSE(get("/newsManagePlatform/img/lesson1.png", &status).empty());
  EXPECT_EQ(status, 200);
  // The first path tries to climb from the picture directory to the database file, the second
  // names a picture that does not exist.
  for (const char* bad : {"/newsManagePlatform/img/../sandbox.db", "/newsManagePlatform/img/none.png"}) {
    get(bad, &status);
    EXPECT_NE(status, 200) << bad;
  }
  EXPECT_NE(get("/newsManagePlatform/addFeedbackInit").find("name=\"content\""), std::string::npos);
  httplib::Client content(sandbox_->contentServerUrl());
  content.set_ca_cert_path(sandbox_->keys().caFile);
  // The form text is percent-encoded, with a plus for the space. It must be stored decoded and as
  // typed, with <b> kept as plain characters.
  auto res = content.Post("/newsManagePlatform/addFeedback", "content=%E5%A5%BD%E7%94%A8+%3Cb%3E&contact=x",
                          "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_NE(res->body.find("感谢您的反馈"), std::string::npos);
  EXPECT_EQ(sandbox_->store().points().feedback(), std::vector<std::string>{"好用 <b>"});
}

}  // namespace
}  // namespace lumo::sandbox::test
