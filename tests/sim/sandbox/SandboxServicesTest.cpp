// Card services in the sandbox: the credit-card check, repayments and transfers recorded once with
// their payment (saving the repaid card or the payee for its owner only), and prepaid cards bound
// by their card password, read, merged into the prepaid account and unbound.
#include <gtest/gtest.h>

#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

// Calls the sandbox through a client logged in as one demo user, then checks reply codes, saved
// lists, stored counts and balances. Repayments and transfers take two steps: RequestOrder checks
// the remark that carries the names and bank ids, and TorvaAcctPay settles the order and brings
// the record and the saved card. Prepaid cards go their own way through bind, list, enquiry, merge
// and unbind, where the index and tag for a step come from the list read before it. That list has
// to be read again after a merge or an unbind, because the places in it move.
constexpr const char* kSvDemo = "13800138000";
constexpr const char* kSvCredit = "6225880012345675";  // "payMode" "01"
constexpr const char* kSvPayeeCard = "6217000012345678901";
constexpr const char* kSvPrepaid = "8860000000000011";  // type "05", 50.00 yuan
constexpr const char* kSvPrepaidPwd = "135790";
constexpr const char* kSvPrepaid2 = "8860000000000022";  // type "01", 120.00 yuan

// gtest builds a new fixture object for each test, and the tests count on an opening balance of
// 1000000 fen and on empty card lists.
class SandboxServicesTest : public SandboxFixture {
 protected:
  // The base runs first, since the login already uses the fixture's client_. A failed ASSERT in
  // SetUp makes gtest skip the test body, so no test runs without a session.
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kSvDemo, kDemoPassword).code(), "0000");
  }
  // Returns the reply unchecked so that a test can expect a refusal. Amounts travel as whole fen
  // in text: 1234 stands for 12.34 yuan.
  Reply order(const std::string& merchant, const std::string& product, int64_t fen, const std::string& desc,
              const std::string& remark) {
    return client_->call("RequestOrder", {{"mobileNo", client_->phone},
                                          {"merchantId", merchant},
                                          {"productId", product},
                                          {"orderAmt", std::to_string(fen)},
                                          {"orderDesc", desc},
                                          {"orderRemark", remark}});
  }
  // Pays an order from the balance; `serial` repeats a request exactly.
  Reply acctPay(const std::string& orderId, int64_t fen, Fields extra = {}) {
    // A code is requested before every payment, repeats included. EXPECT is used because gtest's
    // ASSERT macros only work in functions returning void.
    EXPECT_EQ(
        client_->call("GetMobileMac", {{"mobileNo", client_->phone}, {"appType", "TorvaAcctPay"}}).code(),
        "0000");
    Fields f = {{"mobileNo", client_->phone},      {"password", kDemoPassword}, {"mobileMac", kSmsCode},
                {"orderAmt", std::to_string(fen)}, {"orderId", orderId},        {"acctType", "00"}};
    // A caller passes "transLogNo" here to pin the serial. Two calls with the same one count as
    // one request, while a call without it is a new payment.
    f.insert(f.end(), extra.begin(), extra.end());
    return client_->call("TorvaAcctPay", f);
  }
  // "04" lists repaid credit cards and "02" saved payees; the client's own number is always the
  // one asked for.
  Reply list(const std::string& bindType) {
    return client_->call(
        "GetBankCardList2",
        {{"mobileNo", client_->phone}, {"bindType", bindType}, {"cardIdx", "0"}, {"cardNum", "10"}});
  }
  // The index alone names the card, with no bindType, so it has to come from a list reply of the
  // same user.
  Reply removeCard(const std::string& idx) {
    return client_->call("BankCardUnBind", {{"mobileNo", client_->phone}, {"cardIdx", idx}});
  }
  Reply bindPrepaid(const std::string& cardNo, const std::string& password) {
    // The PIN block is made with the card number where a payment has its order id.
    const std::string cardText = std::string(16 - std::min<size_t>(16, cardNo.size()), '0') + cardNo;
    // cardText is the card number brought to 16 digits: a 10-digit number gets six zeros in front,
    // a 19-digit one loses its first three. The std::min keeps the unsigned subtraction from
    // wrapping when the number is longer than 16.
    return client_->call("UserCardBind", {{"mobileNo", client_->phone},
                                          {"cardNo", cardNo},
                                          {"orderId", cardText.substr(cardText.size() - 16)},
                                          {"cardPassword", password}});
  }
  // The card list as records of four fields.
  std::vector<std::vector<std::string>> prepaidCards() {
    Reply r = client_->call("GetUserCardList", {{"mobileNo", client_->phone}});
    EXPECT_EQ(r.code(), "0000");
    std::vector<std::vector<std::string>> out;
    // Records are parted by "|". Each holds the index, the type, the type's name and the last four
    // digits of the card, which later calls send as "cardTag".
    std::string rest = r["cardList"];
    // An empty text gives no records rather than one empty record, so prepaidCards().empty() means
    // that nothing is bound.
    while (!rest.empty()) {
      const size_t bar = rest.find('|');
      out.push_back(remarkFields(rest.substr(0, bar)));
      EXPECT_EQ(out.back().size(), 4u) << rest;
      // Without a further bar the rest is cleared, which ends the loop; a bar at the very end adds
      // no extra record.
      rest = bar == std::string::npos ? "" : rest.substr(bar + 1);
    }
    return out;
  }
  // Reads the store directly, so a payment written twice shows in the count even when its replies
  // look right.
  ServicesStore& services() { return sandbox_->store().services(); }
};

TEST_F(SandboxServicesTest, CreditCheckAnswersForLuhnValidCreditCardsOfTheTestTableOnly) {
  // Luhn on 6225880012345675: the doubled digits add up to 28 and the others to 32, and 60 divides
  // by ten. With a last digit of 6 the sum is 61, and the card is refused.
  struct Case {
    const char* pan;
    const char* code;
    const char* payMode;
  } cases[] = {{kSvCredit, "0000", "01"},           {"6225880076543215", "0000", "02"},
               {"6225880055555552", "0000", ""},     // the card does not say
               {"6225880012345676", "0071", ""},     // fails the check digit
               {"6222600110012345678", "0071", ""},  // a debit test card
               {"4111111111111111", "0071", ""}};    // Luhn-valid, unknown
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pan);
    Reply r = client_->call("QueryCreditInfo",
                            {{"mobileNo", client_->phone}, {"realName", "陈七"}, {"accountNo", c.pan}});
    EXPECT_EQ(r.code(), c.code);
    // An empty payMode is expected both for refused cards and for an accepted card without a mode,
    // so only the code tells these apart.
    EXPECT_EQ(r["payMode"], c.payMode);
  }
}

// The remark is split at commas, and empty fields count. "陈七,,,,28" has five fields, while a comma
// inside the name makes six and is refused. Merchant 0002000005 takes five fields or seven, but
// not three.
TEST_F(SandboxServicesTest, OrdersOfCardServicesNeedTheirRemarkShape) {
  struct Case {
    const char* merchant;
    const char* remark;
    const char* code;
  } cases[] = {{"0002000001", "陈七,,,,28", "0000"},
               {"0002000001", "陈七,,,,", "0000"},     // a card from the saved list
               {"0002000001", "陈,七,,,,28", "0072"},  // a name holding ","
               {"0002000001", ",,,,28", "0072"},
               {"0002000003", "王五,110100,622260,62226011010000,", "0000"},
               {"0002000003", "王五,110100,622260", "0072"},
               {"0002000005", "王五,,,,", "0000"},
               {"0002000005", "王五,,,,,13800000000,林演示", "0000"},  // the transfer screen's remark
               {"0002000005", "王五,,", "0072"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.merchant) + " " + c.remark);
    // Amount, product and card stay the same in all rows, so merchant and remark alone decide the
    // code.
    EXPECT_EQ(order(c.merchant, "0000000000", 100, kSvPayeeCard, c.remark).code(), c.code);
  }
  // The remark is well formed in both orders, so 0021 comes from the zero amount and from the card
  // text, apart from the 0072 of a bad remark.
  EXPECT_EQ(order("0002000001", "0000000000", 0, kSvCredit, "陈七,,,,1").code(), "0021");
  EXPECT_EQ(order("0002000001", "0000000000", 100, "not-a-card", "陈七,,,,1").code(), "0021");
}

TEST_F(SandboxServicesTest, ARepaymentIsRecordedOnceAndSavesTheCardForItsOwnerOnly) {
  Reply o = order("0002000001", "0000000000", 1234, kSvCredit, "陈七,,,,28");
  ASSERT_EQ(o.code(), "0000");
  // The pinned serial makes the second payment below the same request as the first.
  const Fields retry = {{"transLogNo", "777001"}};
  Reply paid = acctPay(o["orderId"], 1234, retry);
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  // The reply was lost and the same request comes again; then a new payment of the same order.
  EXPECT_EQ(acctPay(o["orderId"], 1234, retry).code(), "0000");
  // Without the pinned serial this is a new request for an order already paid, and it is refused
  // instead of being answered like the retry.
  EXPECT_EQ(acctPay(o["orderId"], 1234).code(), "0015");
  // Three payment calls leave one repayment and one debit: 1000000 - 1234 = 998766 fen.
  EXPECT_EQ(services().repaymentCount(kSvDemo), 1u);
  EXPECT_EQ(sandbox_->store().accounts().balance(kSvDemo)->available, 1000000 - 1234);

  Reply cards = list("04");
  ASSERT_EQ(cards.code(), "0000");
  ASSERT_EQ(cards.data["resultBean"].size(), 1u);
  EXPECT_EQ(cards.data["resultBean"][0]["accountNo"], kSvCredit);
  EXPECT_EQ(cards.data["resultBean"][0]["name"], "陈七");
  // A repaid card must not turn up among the transfer payees.
  EXPECT_EQ(list("02").data["resultBean"].size(), 0u);
  EXPECT_EQ(list("01").data["resultBean"].size(), 0u);  // the cash-out list is apart
  // The trade history names the repayment and never shows the whole card number.
  Reply trades = client_->call("getTorvaDetailNew", {{"mobileNo", client_->phone}, {"offset", "0"}});
  EXPECT_EQ(trades.body.find(kSvCredit), std::string::npos);

  // Another user neither sees nor removes it; its owner does, once.
  const std::string idx = cards.data["resultBean"][0]["cardIdx"];
  // otherClient holds the second client and must outlive the reference taken from it.
  auto otherClient = otherUser("13912345678", "other123");
  SandboxClient& other = *otherClient;
  // list() and removeCard() speak for client_, so the second user's requests are written out with
  // that user's own number.
  const Fields otherList = {
      {"mobileNo", "13912345678"}, {"bindType", "04"}, {"cardIdx", "0"}, {"cardNum", "10"}};
  EXPECT_EQ(other.call("GetBankCardList2", otherList).data["resultBean"].size(), 0u);
  // Another user's index gets the same 0076 as an index already removed, so the reply does not
  // tell whether the card exists.
  EXPECT_EQ(other.call("BankCardUnBind", {{"mobileNo", "13912345678"}, {"cardIdx", idx}}).code(), "0076");
  // The other client has sent requests since client_ last did, so client_ is lined up with it
  // before its next call.
  client_->continueSerialOf(other);
  EXPECT_EQ(removeCard(idx).code(), "0000");
  EXPECT_EQ(removeCard(idx).code(), "0076");
  EXPECT_EQ(list("04").data["resultBean"].size(), 0u);
}

TEST_F(SandboxServicesTest, TransfersSaveThePayeeFromTheFiveFieldRemarkOnly) {
  struct Case {
    const char* merchant;
    const char* card;
    const char* remark;
    // Size of the payee list after this row, counted over all rows so far (1, 1, 1, 2), so the
    // order of the rows matters.
    size_t payees;
  } cases[] = {{"0002000003", kSvPayeeCard, "王五,110100,622260,62226011010000,", 1},
               {"0002000005", kSvPayeeCard, "王五,110100,622260,62226011010000,", 1},  // same card: kept once
               {"0002000005", "6217000099998888777", "赵六,,,,,13800000000,林演示", 1},
               {"0002000005", "6217000099998888666", "孙七,,,,", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remark);
    Reply o = order(c.merchant, "0000000001", 500, c.card, c.remark);
    // ASSERT ends the whole test here, since the later counts build on every earlier transfer
    // being paid.
    ASSERT_EQ(o.code(), "0000") << o["respDesc"];
    ASSERT_EQ(acctPay(o["orderId"], 500).code(), "0000");
    EXPECT_EQ(list("02").data["resultBean"].size(), c.payees);
  }
  // All four transfers are recorded although only two payees were saved: recording does not depend
  // on the shape of the remark.
  EXPECT_EQ(services().transferCount(kSvDemo), 4u);
  // auto copies the element, which is needed because the Reply it comes from is gone after this
  // statement. The city, bank and branch ids are the second to fourth remark fields; the bank name
  // is not in the remark and is found from the bank id.
  const auto payee = list("02").data["resultBean"][0];
  EXPECT_EQ(payee["name"], "王五");
  EXPECT_EQ(payee["bankId"], "622260");
  EXPECT_EQ(payee["bankName"], "交通银行");
  EXPECT_EQ(payee["bankCityId"], "110100");
  EXPECT_EQ(payee["branchBankId"], "62226011010000");
  // An unpaid order saves nothing.
  ASSERT_EQ(order("0002000003", "0000000001", 500, "6217000011112222333", "钱八,,,,").code(), "0000");
  // The remark had five fields and the card was new, so the missing payment is the only reason
  // that the list stays at two.
  EXPECT_EQ(list("02").data["resultBean"].size(), 2u);
}

TEST_F(SandboxServicesTest, PrepaidCardsAreBoundReadMergedAndUnbound) {
  EXPECT_TRUE(prepaidCards().empty());
  // The code tells a wrong password (0074) from a card number that is not known (0073).
  EXPECT_EQ(bindPrepaid(kSvPrepaid, "000000").code(), "0074");
  EXPECT_EQ(bindPrepaid("8860000000000099", kSvPrepaidPwd).code(), "0073");
  // A password in clear is no block at all.
  EXPECT_EQ(
      client_
          ->call("UserCardBind",
                 {{"mobileNo", client_->phone}, {"cardNo", kSvPrepaid}, {"cardPassword", kSvPrepaidPwd}},
                 false)
          .code(),
      "0018");
  ASSERT_EQ(bindPrepaid(kSvPrepaid, kSvPrepaidPwd).code(), "0000");
  // Even the right password does not bind a card twice.
  EXPECT_EQ(bindPrepaid(kSvPrepaid, kSvPrepaidPwd).code(), "0075");
  ASSERT_EQ(bindPrepaid(kSvPrepaid2, "246802").code(), "0000");

  auto cards = prepaidCards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0][1], "05");
  EXPECT_EQ(cards[0][2], "话费卡");
  Reply balance =
      client_->call("UserCardBalanceEnquiry",
                    {{"mobileNo", client_->phone}, {"cardIdx", cards[0][0]}, {"cardTag", cards[0][3]}});
  EXPECT_EQ(balance.code(), "0000");
  EXPECT_EQ(balance["balance"], "5000");
  EXPECT_EQ(balance["cardNo"], kSvPrepaid);
  // The index is right and only the tag is wrong, so the index alone does not open a card.
  EXPECT_EQ(client_
                ->call("UserCardBalanceEnquiry",
                       {{"mobileNo", client_->phone}, {"cardIdx", cards[0][0]}, {"cardTag", "9999"}})
                .code(),
            "0073");

  // The merge checks the login password, then moves the money once.
  const Fields merge = {{"mobileNo", client_->phone},
                        {"cardIdx", cards[0][0]},
                        {"cardTag", cards[0][3]},
                        {"encodetype", "userpassword"}};
  // The refused merge must leave card and money untouched, or the right one below could not
  // succeed and bring 5000.
  Fields wrong = merge;
  wrong.emplace_back("password", "Wrong#999");
  EXPECT_EQ(client_->call("UserCardMerger", wrong).code(), "0031");
  Fields right = merge;
  right.emplace_back("password", kDemoPassword);
  ASSERT_EQ(client_->call("UserCardMerger", right).code(), "0000");
  // The merged card has left the list, so a repeat finds nothing to move and cannot credit the
  // account twice.
  EXPECT_EQ(client_->call("UserCardMerger", right).code(), "0073");
  // Still two records, but different ones: the first card is gone, the card ending in 0022 has
  // moved to place 0, and the merged account has joined the list.
  cards = prepaidCards();
  ASSERT_EQ(cards.size(), 2u);
  EXPECT_EQ(cards[0][3], "0022");
  EXPECT_EQ(cards[1], (std::vector<std::string>{"0", "06", "合并账户", ""}));  // the merged account last
  // Account "01" receives the 50.00 yuan as 5000 fen, while the main account "00" keeps its
  // opening balance.
  Reply account = client_->call("TorvaAcctEnquiry", {{"mobileNo", client_->phone}, {"acctType", "01"}});
  EXPECT_EQ(account["availableAmt"], "5000");
  EXPECT_EQ(
      client_->call("TorvaAcctEnquiry", {{"mobileNo", client_->phone}, {"acctType", "00"}})["availableAmt"],
      "1000000");

  // Index and tag come from the list read after the merge; the earlier ones belong to the card
  // that was merged.
  ASSERT_EQ(client_
                ->call("UserCardUnBind",
                       {{"mobileNo", client_->phone}, {"cardIdx", cards[0][0]}, {"cardTag", cards[0][3]}})
                .code(),
            "0000");
  cards = prepaidCards();
  // The merged account stays listed when the last bound card goes.
  ASSERT_EQ(cards.size(), 1u);
  EXPECT_EQ(cards[0][1], "06");
  // An unbound card may be bound again, keeping its money.
  ASSERT_EQ(bindPrepaid(kSvPrepaid2, "246802").code(), "0000");
  EXPECT_EQ(prepaidCards().size(), 2u);
}

}  // namespace
}  // namespace lumo::sandbox::test
