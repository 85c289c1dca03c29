// Gift packets in the sandbox: a paid gift order sends one packet with the picture and greeting
// its payment carried; sender and payee list it by date range; only the payee opens it, once,
// and is credited once (a repeat gets the first reply); a packet nobody could open is never paid.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

// The sender logs in with the demo password without registering first; the payee is registered
// anew for each test.
constexpr const char* kGbSender = "13800138000";
constexpr const char* kGbPayee = "13900139001";
constexpr const char* kGbPayeePassword = "Payee#5678";

// Holds two logged-in users, client_ as the sender and payee_ as the receiver. Balances are read
// straight from the store, so a wrong reply can't hide a wrong booking.
class SandboxGiftBagTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    // Needs the client made by the base SetUp(), from which otherUser() takes the deployment, the
    // clock and the serial counter.
    payee_ = otherUser(kGbPayee, kGbPayeePassword);
    client_->continueSerialOf(*payee_);
    ASSERT_EQ(client_->login(kGbSender, kDemoPassword).code(), "0000");
  }
  // The sender orders a packet to `to` and pays it from the balance; the payment's reply.
  Reply send(const std::string& to, int64_t fen, const std::string& blessType, const std::string& word) {
    // The payee's number travels in orderDesc. Picture and greeting are not part of the order;
    // they come with the payment below.
    Reply o = client_->call("RequestOrder", {{"mobileNo", client_->phone},
                                             {"merchantId", kGiftBagMerchant},
                                             {"productId", "0000000005"},
                                             {"orderAmt", std::to_string(fen)},
                                             {"orderDesc", to},
                                             {"orderRemark", "备注"}});
    EXPECT_EQ(o.code(), "0000") << o["respDesc"];
    // Asks for the SMS code of this operation before paying, since the payment carries it as
    // mobileMac.
    EXPECT_EQ(client_->call("GetMobileMac", {{"mobileNo", client_->phone}, {"appType", "TorvaAcctPay"}}).code(),
              "0000");
    return client_->call("TorvaAcctPay", {{"mobileNo", client_->phone},
                                          {"password", kDemoPassword},
                                          {"mobileMac", kSmsCode},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderId", o["orderId"]},
                                          {"acctType", "00"},
                                          {"blesstype", blessType},
                                          {"sendword", word}});
  }
  // Needs a reply whose data is a JSON object: value() throws on anything else, while an object
  // without "list" gives an empty array.
  static nlohmann::json list(SandboxClient& who, const char* op, const std::string& from, const std::string& to) {
    Reply r = who.call(op, {{"startDate", from}, {"endDate", to}, {"mobileNo", who.phone}});
    EXPECT_EQ(r.code(), "0000") << r["respDesc"];
    return r.data.value("list", nlohmann::json::array());
  }
  Reply open(SandboxClient& who, const std::string& bagId, const std::string& intoAccountTime = "") {
    return who.call("RQOpenGiftBag", {{"giftId", bagId}, {"intoAccountTime", intoAccountTime}, {"mobileNo", who.phone}});
  }
  // In fen. The balance is dereferenced unchecked, so the number must belong to an existing
  // account.
  int64_t available(const std::string& mobile) { return sandbox_->store().accounts().balance(mobile)->available; }

  std::unique_ptr<SandboxClient> payee_;
};

TEST_F(SandboxGiftBagTest, APaidPacketIsListedForSenderAndPayeeWithItsPictureAndGreeting) {
  // Comparing with the balance before the payment keeps the test free of the demo account's
  // starting amount.
  const int64_t before = available(kGbSender);
  ASSERT_EQ(send(kGbPayee, 1250, "03", "生日快乐").code(), "0000");
  EXPECT_EQ(available(kGbSender), before - 1250);
  EXPECT_EQ(available(kGbPayee), 0);  // credited only when opened

  // The range is wide enough to hold whatever day the test runs on.
  nlohmann::json sent = list(*client_, "TVGetSenderTradeInfo", "20000101", "29991231");
  ASSERT_EQ(sent.size(), 1u);
  const nlohmann::json& bag = sent[0];
  EXPECT_EQ(bag["recever"], kGbPayee);
  EXPECT_EQ(bag["sender"], kGbSender);
  // 1250 fen shown in yuan with two decimals.
  EXPECT_EQ(bag["bagamount"], "12.50");
  EXPECT_EQ(bag["giftpicid"], "2");  // picture 3 is shown as number + 1
  EXPECT_EQ(bag["sendworid"], "生日快乐");
  EXPECT_EQ(bag["status"], "1");
  EXPECT_EQ(bag["openbagdate"], "");
  EXPECT_EQ(bag["planonintoaccountdate"], bag["sendbagdate"]);
  EXPECT_EQ(bag["sendbagdate"].get<std::string>().size(), 8u);
  EXPECT_EQ(bag["sendbagtime"].get<std::string>().size(), 6u);

  // The day comes from the packet itself, not from the clock, so a run around midnight still asks
  // for the right date.
  const std::string day = bag["sendbagdate"];
  client_->continueSerialOf(*payee_);
  payee_->continueSerialOf(*client_);
  // Compares the whole list, so each field must be the same for payee and sender.
  EXPECT_EQ(list(*payee_, "TVGetRecverTradeInfo", day, day), sent);
  EXPECT_TRUE(list(*payee_, "TVGetSenderTradeInfo", day, day).empty());  // the payee sent nothing
  EXPECT_TRUE(list(*payee_, "TVGetRecverTradeInfo", "20000101", "20000102").empty());
}

TEST_F(SandboxGiftBagTest, OnlyThePayeeOpensAPacketAndIsCreditedOnce) {
  ASSERT_EQ(send(kGbPayee, 800, "9", "").code(), "0000");
  const std::string bagId = list(*client_, "TVGetSenderTradeInfo", "20000101", "29991231")[0]["bagid"];
  // Taken after the payment, so that an open refused below must leave exactly this amount.
  const int64_t senderAfterPay = available(kGbSender);

  // The sender cannot open (or take) it.
  EXPECT_EQ(open(*client_, bagId).code(), "0014");
  EXPECT_EQ(available(kGbSender), senderAfterPay);

  payee_->continueSerialOf(*client_);
  Reply first = open(*payee_, bagId, "19990101");  // a crediting date of the client's is not taken
  ASSERT_EQ(first.code(), "0000") << first["respDesc"];
  EXPECT_EQ(available(kGbPayee), 800);
  // A second tap (a new request) gets the first reply and credits nothing.
  Reply again = open(*payee_, bagId);
  EXPECT_EQ(again.code(), "0000");
  EXPECT_EQ(again["respDesc"], first["respDesc"]);
  EXPECT_EQ(available(kGbPayee), 800);

  auto bag = sandbox_->store().giftBags().bag(bagId);
  ASSERT_TRUE(bag);
  EXPECT_EQ(bag->status, "3");
  EXPECT_FALSE(bag->openDate.empty());
  // Together with the opening above this shows that "19990101" was ignored: the planned date is
  // still the day of sending.
  EXPECT_EQ(bag->plannedDate, bag->sendDate);
  // An unknown id gets the same code as a packet of someone else.
  EXPECT_EQ(open(*payee_, "GBnothing").code(), "0014");
}

TEST_F(SandboxGiftBagTest, APacketNobodyCouldOpenIsNeverCharged) {
  const int64_t before = available(kGbSender);
  // One number has the form of a mobile but was never registered here, the other is no number.
  // send() itself expects the order to succeed, so the refusal checked here is that of the
  // payment.
  for (const char* to : {"13700000000", "not-a-number"}) {
    EXPECT_NE(send(to, 500, "1", "").code(), "0000") << to;
    EXPECT_EQ(available(kGbSender), before) << to;
  }
  EXPECT_TRUE(list(*client_, "TVGetSenderTradeInfo", "20000101", "29991231").empty());
  // Just the start date has dashes; the end date is well formed, so the code answers the start
  // date.
  Reply bad = client_->call("TVGetSenderTradeInfo", {{"startDate", "2026-01-01"}, {"endDate", "20260101"},
                                                     {"mobileNo", client_->phone}});
  EXPECT_EQ(bad.code(), "0021");
}

// Calls the static function directly and needs no sandbox.
TEST(GiftBagPicture, BlessTypesNameThePictureShownAsNumberPlusOne) {
  // One or two digits up to 11 give the number minus one, with a leading zero ignored: "09" gives
  // "8". The number 12, empty text, letters and three digits give an empty string.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "-1"}, {"00", "-1"}, {"9", "8"}, {"09", "8"}, {"11", "10"}, {"12", ""}, {"", ""}, {"x1", ""}, {"123", ""}};
  for (const auto& [blessType, picture] : cases) EXPECT_EQ(GiftBagStore::pictureOf(blessType), picture) << blessType;
}

// The logged-in sender looks up its own number here, and the expected name is that of the demo
// account.
TEST_F(SandboxGiftBagTest, ThePayeeLookupAnswersTheRegisteredName) {
  Reply r = client_->call("UserInfoQuery", {{"mobileNo", kGbSender}, {"transType", "01"}});
  ASSERT_EQ(r.code(), "0000");
  EXPECT_EQ(r.data["result"]["resultCode"], "0000");
  EXPECT_EQ(r.data["resultBean"]["realName"], "林演示");
}

}  // namespace
}  // namespace lumo::sandbox::test
