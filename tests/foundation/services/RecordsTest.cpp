/*
 * Checks how the record types are built from comma-separated texts, from dictionaries and from
 * label|value entries. The tables separate a missing value, which stays null, from an empty text,
 * which is kept as such. Bank cards also consult the stored bank list in the user defaults, so
 * their test writes that list before building records. Text counts are in UTF-16 units, which
 * matters for account numbers holding characters outside the basic plane.
 */
#include "foundation/records/ModelBankCard.h"
#include "foundation/records/ModelCard.h"
#include "foundation/records/ModelMallProduct.h"
#include "foundation/records/ModelTransaction.h"
#include "platform/core/UserDefaults.h"
#include "support/LumoTest.h"

using lumo::ModelBankCard;
using lumo::ModelCard;
using lumo::ModelMallProduct;
using lumo::ModelTransaction;
using lumo::platform::Value;

namespace {
class RecordsTest : public lumo::testing::LumoTest {};
using Opt = std::optional<std::string>;
}  // namespace

// Empty pieces count, so "12,,," is accepted with three empty texts, while three or five pieces
// give no card at all. The text carries neither number nor balance, which keep their initial
// values.
TEST_F(RecordsTest, CardTextNeedsExactlyFourPieces) {
  struct Case {
    const char* text;
    bool ok;
    Opt idx, type, alias, tag;
  } cases[] = {
      {"12,05,Gold,A1", true, "12", "05", "Gold", "A1"},
      {"12,,,", true, "12", "", "", ""},
      {"12,05,Gold", false, {}, {}, {}, {}},
      {"12,05,Gold,A1,x", false, {}, {}, {}, {}},
      {"", false, {}, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto card = ModelCard::cardWithString(c.text);
    ASSERT_EQ(card.has_value(), c.ok);
    if (!card) continue;
    EXPECT_EQ(card->cardIdx, c.idx);
    EXPECT_EQ(card->cardType, c.type);
    EXPECT_EQ(card->cardAlias, c.alias);
    EXPECT_EQ(card->cardTag, c.tag);
    EXPECT_FALSE(card->cardNo);
    EXPECT_EQ(card->balance, 0);
  }
}

TEST_F(RecordsTest, CardTypePredicates) {
  struct Case {
    Opt type;
    bool combinable, reward;
  } cases[] = {{"99", false, true}, {"05", true, false}, {"06", true, true}, {std::nullopt, true, true}};
  for (const auto& c : cases) {
    ModelCard card;
    card.cardType = c.type;
    EXPECT_EQ(card.isCombinableType(), c.combinable) << c.type.value_or("null");
    EXPECT_EQ(card.isRewardType(), c.reward) << c.type.value_or("null");
  }
}

TEST_F(RecordsTest, CardFromBalanceReply) {
  // The balance arrives as text here and as a number further down; both must give the same
  // integer.
  auto card = ModelCard::cardWithDictionary(Value::dict(
      {{"cardIdx", "3"}, {"cardType", "06"}, {"cardNo", "8800"}, {"cardAlias", "A"}, {"balance", "1234"}}));
  EXPECT_EQ(card.balance, 1234);
  EXPECT_EQ(card.cardNo, Opt("8800"));
  EXPECT_FALSE(card.cardTag);
  EXPECT_EQ(ModelCard::cardWithDictionary(Value::dict({{"balance", 1234}})).balance, 1234);
  // A text gives its integer value as the platform reads it: white space, sign, leading digits.
  const std::pair<const char*, int32_t> balances[] = {
      {" 1234", 1234}, {"-50", -50}, {"12abc", 12}, {"abc", 0}};
  for (const auto& [text, fen] : balances)
    EXPECT_EQ(ModelCard::cardWithDictionary(Value::dict({{"balance", text}})).balance, fen) << text;
  // Beyond 32 bits the balance is held at the limit, never wrapped into a negative one.
  EXPECT_EQ(ModelCard::cardWithDictionary(Value::dict({{"balance", "4294967295"}})).balance, INT32_MAX);
  auto empty = ModelCard::cardWithDictionary(Value::dict());
  EXPECT_EQ(empty.balance, 0);
  EXPECT_FALSE(empty.cardIdx);
  // A value of another kind is not taken as a text.
  EXPECT_FALSE(ModelCard::cardWithDictionary(Value::dict({{"cardIdx", Value::dict()}})).cardIdx);
}

TEST_F(RecordsTest, BankCardText) {
  // Eight pieces are required, so seven and nine are refused. The repayment date is an empty text
  // even on a fresh record, whereas the bank id stays null because the text has no place for it.
  auto card = ModelBankCard::cardWithString("1,张三,广东,深圳,招商银行,科技园支行,6225880000001234,工资卡");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->cardBankName, Opt("招商银行"));
  EXPECT_EQ(card->cardTag, Opt("工资卡"));
  EXPECT_EQ(card->repaymentDate, "");
  EXPECT_FALSE(card->bankId);
  EXPECT_FALSE(ModelBankCard::cardWithString("1,2,3,4,5,6,7"));
  EXPECT_FALSE(ModelBankCard::cardWithString("1,2,3,4,5,6,7,8,9"));
  EXPECT_EQ(ModelBankCard().repaymentDate, "");
}

TEST_F(RecordsTest, BankCardTagAndBankNameRules) {
  // The list supplies a name when an entry has only a bank id. Its second bank has no name, so
  // finding the id there still leaves the card's bank name null.
  lumo::platform::UserDefaults::standard().set(
      "BankList", Value::array({Value::dict({{"bankId", "0102"}, {"bankName", "工商银行"}}),
                                Value::dict({{"bankId", "0103"}})}));
  // A remark with text becomes the tag. Otherwise an account number longer than four units gives
  // its last four, and a shorter one leaves the remark as it was, empty or null. In "😀😀a" the five
  // units would be cut at unit 1, in the middle of the first pair, so the cut moves to unit 2 and
  // yields "😀a".
  struct Case {
    const char* name;
    Value remark, accountNo, bankName, bankId;
    Opt tag, expectedBank;
  } cases[] = {
      {"remark wins", "房贷卡", "6222021234567890123", "建设银行", "0105", "房贷卡", "建设银行"},
      {"last four of a long number", "", "6222021234567890123", "", "0102", "0123", "工商银行"},
      {"five characters", Value(), "12345", Value(), "0102", "2345", "工商银行"},
      {"four characters give the empty remark", "", "1234", "", "9999", "", std::nullopt},
      {"a pair counts as two characters", "", "12😀45", "", "0102", "😀45", "工商银行"},
      {"a cut inside a pair moves on to the next character", "", "😀😀a", "", "0102", "😀a", "工商银行"},
      {"null remark stays null", Value(), "1234", Value(), Value(), std::nullopt, std::nullopt},
      {"a listed bank without a name", "", "1234", "", "0103", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Value entry = Value::dict({{"cardIdx", "1"}, {"name", "李四"}});
    // A null in the table means the key is left out of the entry, which is how an absent remark is
    // told apart from an empty one.
    if (!c.remark.isNull()) entry["remark"] = c.remark;
    if (!c.accountNo.isNull()) entry["accountNo"] = c.accountNo;
    if (!c.bankName.isNull()) entry["bankName"] = c.bankName;
    if (!c.bankId.isNull()) entry["bankId"] = c.bankId;
    auto card = ModelBankCard::cardWithDictionary(entry);
    EXPECT_EQ(card.cardTag, c.tag);
    EXPECT_EQ(card.cardBankName, c.expectedBank);
    EXPECT_EQ(card.cardUserName, Opt("李四"));
    EXPECT_EQ(card.repaymentDate, "");
  }
}

TEST_F(RecordsTest, TransactionTakesTheSecondPiece) {
  // The wanted piece lies between the first and second bar, or runs to the end when there is only
  // one: "a|b|c" and "a|b" both give "b". With no bar, or no text, the result is empty and not
  // null.
  struct Case {
    Opt text;
    const char* piece;
  } cases[] = {{"a|b|c", "b"}, {"a|", ""}, {"abc", ""}, {"a|b", "b"}, {"|x|", "x"}, {std::nullopt, ""}};
  for (const auto& c : cases)
    EXPECT_EQ(ModelTransaction::splitString(c.text), c.piece) << c.text.value_or("null");

  const Value entry = Value::dict({{"bizAmount", "金额|100.00"},
                                   {"localDate", "日期|2026-01-15|x"},
                                   {"payType", "方式|刷卡"},
                                   {"status", "成功"},
                                   {"amount", "总额|101.00"}});
  auto t = ModelTransaction::transactionWithString(entry);
  EXPECT_EQ(t.money, "100.00");
  EXPECT_EQ(t.date, "2026-01-15");
  // This field is filled from the payType entry.
  EXPECT_EQ(t.transNo, "刷卡");
  EXPECT_EQ(t.account, "");
  EXPECT_EQ(t.handlerFee, "");
  EXPECT_EQ(t.totalMoney, "101.00");
  // Stays null because building from an entry does not set it, unlike the account above, which
  // becomes an empty text when its key is absent.
  EXPECT_FALSE(t.orderNo);
  EXPECT_EQ(t.data, entry);
  // A new record holds no texts; one built from an entry has a text for every keyed field.
  EXPECT_FALSE(ModelTransaction().money);
  EXPECT_EQ(ModelTransaction::transactionWithString(Value::dict()).apply, Opt(""));
}

TEST_F(RecordsTest, MallProduct) {
  // The three arguments are bar code, name and selling price; the provider is left null.
  ModelMallProduct three("690", "茶", "12.00");
  EXPECT_EQ(three.sellPrice, Opt("12.00"));
  EXPECT_FALSE(three.provider);
  ModelMallProduct full(Value::dict({{"barCode", "690"}, {"productName", "茶"}, {"provider", "某厂"}}));
  EXPECT_EQ(full.provider, Opt("某厂"));
  EXPECT_FALSE(full.costPrice);
  // Parsing into a filled record replaces it and does not merge: the bar code from the first
  // dictionary is gone afterwards.
  full.parse(Value::dict({{"costPrice", "8.00"}}));
  EXPECT_EQ(full.costPrice, Opt("8.00"));
  EXPECT_FALSE(full.barCode);  // parse sets every field
}
