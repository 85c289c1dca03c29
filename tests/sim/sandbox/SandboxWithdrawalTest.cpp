// Cash-out in the sandbox: real-name registration, banks and branches, bound cards and the
// cash-out itself, which must take the money exactly once.
#include <gtest/gtest.h>

#include "platform/core/Clock.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

using platform::Clock;

// SetUp logs this account in, and balance() and cashOuts() read it by default, so a test that
// switches to another user has to pass that mobile number itself.
constexpr const char* kWdDemo = "13800138000";
// Its last four digits, 5678, are the default card tag in cashFields; change one and the other
// must follow.
constexpr const char* kWdCard = "6222600110012345678";
constexpr const char* kWdBranch = "62226011010000";  // first Beijing branch of the first bank

class SandboxWithdrawalTest : public SandboxFixture {
 protected:
  // Five rows a page makes the twelve Beijing branches split into pages of 5, 5 and 2, the sizes
  // the paging test expects.
  SandboxOptions sandboxOptions() const override {
    auto o = SandboxFixture::sandboxOptions();
    o.pageSize = 5;
    return o;
  }
  // The base SetUp goes first because client_ is used right after it. A failed login is a fatal
  // failure here, so the test body does not run.
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kWdDemo, kDemoPassword).code(), "0000");
  }
  // Reads the store directly rather than through a reply, so a test sees what was really booked.
  // An account without a balance reads as a default Balance.
  Balance balance(const std::string& mobile = kWdDemo) {
    return sandbox_->store().accounts().balance(mobile).value_or(Balance{});
  }
  // Index "00" asks for a new card, while the index of a bound card changes that card. The branch
  // number travels in the field called bankId.
  Reply bind(const std::string& accountNo, const std::string& idx = "00", const std::string& branch = kWdBranch) {
    return client_->call("BankCardBind", {{"mobileNo", client_->phone},
                                          {"bankId", branch},
                                          {"accountNo", accountNo},
                                          {"bindType", "01"},
                                          {"cardIdx", idx}});
  }
  Reply list() { return client_->call("GetBankCardList2", {{"mobileNo", client_->phone}, {"bindType", "01"}, {"cardIdx", "0"}, {"cardNum", "10"}}); }
  // The index of a freshly bound card.
  std::string boundCard(const std::string& accountNo = kWdCard) {
    // The check is an EXPECT because ASSERT cannot be used in a function that returns a value.
    // After a failed bind the caller goes on with whatever index the reply held.
    Reply r = bind(accountNo);
    EXPECT_EQ(r.code(), "0000") << r["respDesc"];
    return r["cardIdx"];
  }
  void askSms() {
    // A failure here leaves askSms alone, not the test that called it; the cash-out that follows
    // would then fail as well.
    ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", client_->phone}, {"appType", "TorvaAcctPay"}}).code(), "0000");
  }
  // The defaults make a request that should pass, so a test spoils one part by passing one
  // argument. The tag is the last four digits of the card number: 6222600110011112222 needs
  // "2222".
  Fields cashFields(const std::string& idx, int64_t fen, const std::string& sms = kSmsCode,
                    const std::string& password = kDemoPassword, const std::string& tag = "5678") {
    return {{"mobileNo", client_->phone}, {"cardIdx", idx},    {"cardTag", tag},
            {"cashAmt", std::to_string(fen)}, {"password", password}, {"mobileMac", sms},
            {"encodetype", "userpassword"}, {"cashType", "1"}};
  }
  size_t cashOuts(const std::string& mobile = kWdDemo) { return sandbox_->store().withdrawals().cashOutCount(mobile); }
};

TEST_F(SandboxWithdrawalTest, CardsAreBoundListedChangedAndRemovedByTheirOwnerOnly) {
  EXPECT_EQ(list()["numOfCard"], "0");
  const std::string idx = boundCard();
  Reply listed = list();
  ASSERT_EQ(listed.code(), "0000");
  ASSERT_EQ(listed.data["resultBean"].size(), 1u);
  const auto& card = listed.data["resultBean"][0];
  EXPECT_EQ(card["cardIdx"], idx);
  EXPECT_EQ(card["name"], "林演示");  // the registered real name
  EXPECT_EQ(card["remark"], "5678");
  // The bind request carried just a card number and a branch number; bank, province and city have
  // to be filled in by the sandbox.
  EXPECT_EQ(card["bankId"], "622260");
  EXPECT_EQ(card["bankName"], "交通银行");
  EXPECT_EQ(card["bankProvinceId"], "110000");
  EXPECT_EQ(card["bankCityId"], "110100");
  EXPECT_EQ(card["branchBankId"], kWdBranch);

  // Refusals: a number bound already, an unknown branch, a malformed number, another's card.
  struct Case {
    const char* what;
    std::string accountNo, idx, branch, code;
  } cases[] = {{"same number", kWdCard, "00", kWdBranch, "0065"},
               {"unknown branch", "6222600110099990000", "00", "999", "0064"},
               {"short number", "62226001", "00", kWdBranch, "0021"},
               {"card of nobody", "6222600110099990000", "777", kWdBranch, "0066"}};
  // The rows depend on kWdCard still being bound, or "same number" would not be a duplicate. Each
  // other row spoils one argument and uses a number not bound yet, so 0065 cannot hide the code it
  // expects.
  for (const auto& c : cases) EXPECT_EQ(bind(c.accountNo, c.idx, c.branch).code(), c.code) << c.what;

  // A change keeps the index; the list shows the new number.
  ASSERT_EQ(bind("6222600110087654321", idx, "62226011010001").code(), "0000");
  EXPECT_EQ(list().data["resultBean"][0]["accountNo"], "6222600110087654321");

  // Another user can neither remove nor change the card.
  auto otherClient = otherUser("13912345678", "other123");
  SandboxClient& other = *otherClient;
  EXPECT_EQ(other.call("BankCardUnBind", {{"mobileNo", "13912345678"}, {"cardIdx", idx}}).code(), "0066");
  // The change above replaced kWdCard on the card, so this refusal is about the index belonging to
  // someone else and not about a duplicate number.
  EXPECT_EQ(other.call("BankCardBind", {{"mobileNo", "13912345678"}, {"bankId", kWdBranch}, {"accountNo", kWdCard},
                                         {"bindType", "01"}, {"cardIdx", idx}})
                .code(),
            "0066");

  // The owner's removal still works, which shows that the other user's two attempts left the card
  // in place. Removing it again below gets 0066, the answer for a card that does not exist.
  EXPECT_EQ(client_->call("BankCardUnBind", {{"mobileNo", kWdDemo}, {"cardIdx", idx}}).code(), "0000");
  EXPECT_EQ(list()["numOfCard"], "0");
  EXPECT_EQ(client_->call("BankCardUnBind", {{"mobileNo", kWdDemo}, {"cardIdx", idx}}).code(), "0066");
}

TEST_F(SandboxWithdrawalTest, BanksAndBranchesPageAndSearch) {
  Reply banks = client_->call("GetBankHeadQuarter", {{"token", "0000"}});
  ASSERT_EQ(banks.code(), "0000");
  ASSERT_GE(banks.data["resultBean"].size(), 2u);
  EXPECT_EQ(banks.data["resultBean"][0]["bankId"], "622260");

  // The offset counts rows, not pages: with five a page the second page starts at 5 and the third
  // at 10.
  auto page = [&](const std::string& condition, int offset) {
    return client_->call("GetBankBranch", {{"bankId", "622260"},
                                           {"bankProvinceId", "110000"},
                                           {"bankCityId", "110100"},
                                           {"condition", condition},
                                           {"offset", std::to_string(offset)}});
  };
  // Twelve Beijing branches, five a page.
  struct Case {
    std::string condition;
    int offset;
    size_t rows;
    std::string isLast;
  } cases[] = {{"", 0, 5, "0"}, {"", 5, 5, "0"}, {"", 10, 2, "1"}, {"", 12, 0, "1"}, {"海淀", 0, 1, "1"}, {"无此支行", 0, 0, "1"}};
  for (const auto& c : cases) {
    Reply r = page(c.condition, c.offset);
    ASSERT_EQ(r.code(), "0000");
    EXPECT_EQ(r.data["resultBean"].size(), c.rows) << c.condition << " @" << c.offset;
    EXPECT_EQ(r.data["summary"]["isLast"], c.isLast) << c.condition << " @" << c.offset;
  }
  EXPECT_EQ(page("", 0).data["resultBean"][0]["bankId"], kWdBranch);
  // The condition has to be matched as plain text. Were it pasted into the SQL, the OR would be
  // true for each row and branches would come back.
  EXPECT_EQ(page("' OR 1=1 --", 0).data["resultBean"].size(), 0u);
}

TEST_F(SandboxWithdrawalTest, RealNameIsCheckedAndRegisteredButCashOutWaitsForTheCheck) {
  const std::string mobile = "13912345678";
  ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", mobile}, {"appType", "UserRegister"}}).code(), "0000");
  ASSERT_EQ(client_->callAs("UserRegister", {{"userName", mobile}, {"mobileNo", mobile}, {"password", "first123"},
                                             {"certType", "01"}, {"mobileMac", kSmsCode}},
                            mobile, "0001")
                .code(),
            "0000");
  // From here client_ acts for the new user, so boundCard, askSms and cashFields below work on
  // that account through client_->phone.
  ASSERT_EQ(client_->login(mobile, "first123").code(), "0000");
  EXPECT_EQ(client_->call("QueryUserCash", {{"mobileNo", mobile}})["realName"], "");

  auto update = [&](const std::string& name, const std::string& id, const std::string& email) {
    return client_->call("UserUpdateInfo", {{"mobileNo", mobile}, {"realName", name}, {"certPid", id}, {"email", email}});
  };
  // The check digit follows from the first 17 digits: for 11010519491231002 the weighted sum is
  // 167, 167 mod 11 is 2, and 2 stands for X. The same digits ending in 1 are therefore refused.
  struct Case {
    const char* what;
    std::string name, id, email, code;
  } refused[] = {{"15 digits", "张三", "110105194912310", "a@b.cn", "0061"},
                 {"wrong check digit", "张三", "110105194912310021", "a@b.cn", "0061"},
                 {"no name", "", "11010519491231002X", "a@b.cn", "0062"},
                 {"no e-mail", "张三", "11010519491231002X", "ab.cn", "0063"}};
  for (const auto& c : refused) EXPECT_EQ(update(c.name, c.id, c.email).code(), c.code) << c.what;

  // The number is sent with a small x and must be stored with a capital X, as the check on certPid
  // below shows.
  Reply ok = update("张三", "11010519491231002x", "zs@example.cn");
  ASSERT_EQ(ok.code(), "0000");
  EXPECT_EQ(ok["authenFlag"], "1");
  EXPECT_EQ(ok["realName"], "张三");
  EXPECT_EQ(client_->call("QueryUserCash", {{"mobileNo", mobile}})["realName"], "张三");
  auto user = sandbox_->store().accounts().user(mobile);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->certPid, "11010519491231002X");
  // The identity number never reaches the request log.
  EXPECT_EQ(readFile("sandbox.log").find("194912310"), std::string::npos);

  // Money is put in directly so that a shortage, code 0068, cannot be what stops the cash-out.
  // Card, tag, password and SMS code are right too, which leaves the pending check as the reason
  // for 0067.
  sandbox_->store().accounts().setBalance(mobile, {10000, 10000});
  const std::string idx = boundCard("6222600110011112222");
  askSms();
  EXPECT_EQ(client_->call("TorvaCash", cashFields(idx, 100, kSmsCode, "first123", "2222")).code(), "0067");
  EXPECT_EQ(balance(mobile).available, 10000);
}

TEST_F(SandboxWithdrawalTest, CashOutChecksEveryPartAndRefusesWithoutTakingMoney) {
  const std::string idx = boundCard();
  const Balance before = balance();
  // One code serves the whole table and the successful cash-out after it, so the test also
  // requires that a refusal does not use the code up.
  askSms();
  struct Case {
    const char* what;
    Fields fields;
    std::string code;
  } cases[] = {{"wrong password", cashFields(idx, 100, kSmsCode, "Wrong#999"), "0031"},
               {"wrong SMS code", cashFields(idx, 100, "135790"), "0011"},
               {"zero", cashFields(idx, 0), "0021"},
               {"more than cash-available", cashFields(idx, before.cashAvailable + 1), "0068"},
               {"unknown card", cashFields("999", 100), "0066"},
               {"tag of another card", cashFields(idx, 100, kSmsCode, kDemoPassword, "0000"), "0066"}};
  for (const auto& c : cases) {
    Reply r = client_->call("TorvaCash", c.fields);
    EXPECT_EQ(r.code(), c.code) << c.what << ": " << r["respDesc"];
  }
  EXPECT_EQ(balance().available, before.available);
  EXPECT_EQ(cashOuts(), 0u);

  // The whole cash-available balance may go.
  Reply all = client_->call("TorvaCash", cashFields(idx, before.cashAvailable));
  ASSERT_EQ(all.code(), "0000") << all["respDesc"];
  // The two amounts are kept apart: the cash-out takes cashAvailable from both, so that part
  // reaches zero while available keeps any remainder.
  EXPECT_EQ(balance().available, before.available - before.cashAvailable);
  EXPECT_EQ(balance().cashAvailable, 0);
  Reply enquiry = client_->call("TorvaAcctEnquiry", {{"mobileNo", kWdDemo}, {"acctType", "00"}});
  EXPECT_EQ(enquiry["cashAvailableAmt"], "0");
  bool isLast = false;
  auto trades = sandbox_->store().payments().trades(kWdDemo, 0, 10, &isLast);
  // Must be fatal, since front() on an empty list is undefined. The cash-out just made is expected
  // at the front.
  ASSERT_FALSE(trades.empty());
  EXPECT_EQ(trades.front().transName, "快速提现");
  EXPECT_EQ(trades.front().amount, before.cashAvailable);
  EXPECT_EQ(trades.front().account2.find("6222600110012345678"), std::string::npos);  // masked
}

TEST_F(SandboxWithdrawalTest, ACashOutIsAppliedOnceWhateverIsPostedAgain) {
  const std::string idx = boundCard();
  const Balance before = balance();
  askSms();

  // Confirmed twice: the same request twice gets the first reply, the money goes once.
  const std::string body = client_->requestBody("TorvaCash", cashFields(idx, 1234));
  Reply first = client_->postBody(body, 0);
  ASSERT_EQ(first.code(), "0000") << first["respDesc"];
  Reply second = client_->postBody(body, 0);
  EXPECT_EQ(second.code(), "0000");
  EXPECT_EQ(second["respDesc"], first["respDesc"]);
  EXPECT_EQ(balance().available, before.available - 1234);
  EXPECT_EQ(cashOuts(), 1u);

  // The reply is lost after the cash-out was applied; the retry (same serial) gets it again.
  askSms();
  sandbox_->faults().add({"TorvaCash", FaultKind::DropReply, -1, 0, "0002", 1});
  const std::string lost = client_->requestBody("TorvaCash", cashFields(idx, 100));
  EXPECT_FALSE(client_->postBody(lost, 0).transportOk);
  // The count is already 2 although the client got no reply, which proves the cash-out was applied
  // before the reply was dropped.
  EXPECT_EQ(cashOuts(), 2u);
  // The clock moves on so that the retry arrives later than the original; it has to be recognised
  // by its content, not by arriving at the same moment.
  Clock::advance(platform::seconds(5));
  Reply retried = client_->postBody(lost, 1);
  EXPECT_EQ(retried.code(), "0000");
  EXPECT_EQ(cashOuts(), 2u);
  // 1234 from the first cash-out plus 100 from the second make 1334; a retry booked again would
  // make it 1434.
  EXPECT_EQ(balance().available, before.available - 1334);
  EXPECT_EQ(balance().cashAvailable, before.cashAvailable - 1334);

  // A new cash-out with the spent code is refused: the code went with the applied one.
  EXPECT_EQ(client_->call("TorvaCash", cashFields(idx, 100)).code(), "0011");
  EXPECT_EQ(cashOuts(), 2u);
}

TEST_F(SandboxWithdrawalTest, ACashOutFailingMidwayLeavesNothingBehind) {
  const std::string idx = boundCard();
  const Balance before = balance();
  askSms();
  // The trade records cannot be written: the debit and the spent code roll back with it.
  sandbox_->store().db().exec("CREATE TRIGGER wd_test_fail BEFORE INSERT ON trades BEGIN SELECT RAISE(ABORT, 'x'); END;");
  Reply failed = client_->call("TorvaCash", cashFields(idx, 500));
  EXPECT_NE(failed.code(), "0000");
  EXPECT_EQ(balance().available, before.available);
  EXPECT_EQ(cashOuts(), 0u);
  // The trigger has to go before the second attempt, or that would abort as well.
  sandbox_->store().db().exec("DROP TRIGGER wd_test_fail;");
  Clock::advance(platform::seconds(1));
  // No new code is asked for, so this succeeds only if the rollback also gave back the code the
  // failed attempt had spent.
  Reply again = client_->call("TorvaCash", cashFields(idx, 500));
  EXPECT_EQ(again.code(), "0000") << again["respDesc"];
  EXPECT_EQ(balance().available, before.available - 500);
  EXPECT_EQ(cashOuts(), 1u);
}

}  // namespace
}  // namespace lumo::sandbox::test
