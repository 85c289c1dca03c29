// Card payments against the reader file: the sandbox writes the file, decodes the swipe reader's
// card data (DUKPT-encrypted tracks), checks the card data belongs to the order, the PIN against
// the card and the card's outcome; collections credit the payee; a payment posted twice is made
// once; a payment whose reply was lost is not made again. The card data is built here the way
// the reader builds it: its 0x61 packet, read back by the link engine's track-packet decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/crypto/Crypto.h"
#include "readers/rivar/link/GA_Checksum.h"
#include "readers/rivar/link/GA_Ciphers.h"
#include "readers/rivar/link/GA_DUKPTServer.h"
#include "readers/rivar/link/GA_TrackDataPacket.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/SandboxFixture.h"
#include "sim/readers/ReaderFile.h"
#include "sim/readers/SimSwipeReader.h"
#include "sim/readers/ruiyu/SimRuiYuReader.h"
#include "readers/ruiyu/SwiperCtrl.h"
#include "sim/sandbox/store/SandboxStore.h"

namespace lumo::sandbox::test {
namespace {

namespace pc = lumo::platform::crypto;
using Bytes = std::vector<uint8_t>;
using platform::Clock;

constexpr const char* kCardDemo = "13800138000";
constexpr const char* kPayee = "13912345678";

// What the swipe reader puts in its card packet.
struct Swipe {
  std::string pan;
  std::string expiry = "3012";
  Bytes random;              // what the payment screen handed the reader with the swipe start
  Bytes ksn;                 // the transaction's KSN
  Bytes bdk;                 // the base derivation key its initial key came from
  bool garbleTrack = false;  // track bytes that decrypt to nothing readable
};

// The transaction's data-encryption key, on the reader's side: the DUKPT transaction key, its
// data variant, encrypted under itself.
Bytes dataKey(const Bytes& ksn, const Bytes& bdk) {
  Bytes key = *rivar::GA_DUKPTServer::GetDukptKey(ksn, bdk);
  key[5] ^= 0xFF;
  key[13] ^= 0xFF;
  return *rivar::GA_TripleDES_SC::encrypt(key, key);
}

// The card data the payment screen sends for a 0x61 packet: "FF" and the packet's message, as
// the link engine reads it.
std::string cardInfoOf(const Bytes& packet) {
  auto decoded = rivar::GA_TrackDataPacket::decodeTrackDataPacketFormat(packet, 0);
  return "FF" + (*decoded)["finalMessage"].asString();
}

// The card data of a swipe, the packet built here the way the reader builds it.
std::string cardInfo(const Swipe& s) {
  std::string track2 = s.pan + "=" + s.expiry + "101" + "00000";
  Bytes plain(track2.begin(), track2.end());
  plain.resize((plain.size() + 7) / 8 * 8, 0x00);
  Bytes track = *rivar::GA_TripleDES_SC::encrypt_CBC_key(plain, dataKey(s.ksn, s.bdk));
  if (s.garbleTrack) track[0] ^= 0x55;
  Bytes message = {0x01, 0x00, 0x00, 0x00, static_cast<uint8_t>(track.size()), 0x00,
                   static_cast<uint8_t>(s.random.size()), 18, static_cast<uint8_t>(s.pan.size())};
  auto append = [&](const Bytes& more) { message.insert(message.end(), more.begin(), more.end()); };
  append(track);
  append(s.random);
  append(s.ksn);
  append(Bytes(8, 0xFF));
  append(Bytes(s.pan.begin(), s.pan.end()));
  append(Bytes(s.expiry.begin(), s.expiry.end()));
  append(Bytes(8, 0x00));
  Bytes packet = {0x61, static_cast<uint8_t>(message.size())};
  packet.insert(packet.end(), message.begin(), message.end());
  packet.resize(2 + 143, 0x00);
  packet.push_back(rivar::GA_getCRC8_CCITT(packet));
  return cardInfoOf(packet);
}

class SandboxCardPaymentTest : public SandboxFixture {
 protected:
  void SetUp() override {
    SandboxFixture::SetUp();
    ASSERT_EQ(client_->login(kCardDemo, kDemoPassword).code(), "0000");
    const auto& reader = sandbox_->readerFile().readers.at(0);
    initialKsn_ = *pc::hexDecode(reader.ksn);
    bdk_ = *pc::hexDecode(reader.raw.getString("bdk"));
  }

  // The KSN of the reader's n-th transaction.
  Bytes ksn(int n) const {
    Bytes k = initialKsn_;
    k[9] = static_cast<uint8_t>(n);
    return k;
  }

  std::string order(int64_t fen, const std::string& merchant = "0003000001", const std::string& desc = "话费充值") {
    Reply r = client_->call("RequestOrder", {{"merchantId", merchant},
                                             {"mobileNo", kCardDemo},
                                             {"productId", "0000000000"},
                                             {"orderAmt", std::to_string(fen)},
                                             {"orderDesc", desc}});
    EXPECT_EQ(r.code(), "0000") << r["respDesc"];
    EXPECT_FALSE(r["orderId"].empty());
    EXPECT_EQ(r["orderAmt"], std::to_string(fen));
    return r["orderId"];
  }

  // The random number the payment screen hands the reader: order id characters, serial digits.
  static Bytes randomFor(const std::string& orderId, const std::string& serial) {
    Bytes r(orderId.begin(), orderId.end());
    Bytes digits = *pc::hexDecode(serial);
    r.insert(r.end(), digits.begin(), digits.end());
    return r;
  }

  Swipe swipe(const std::string& orderId, const std::string& serial, const std::string& pan = "6222600110012345678",
              int transaction = 1) const {
    return {pan, "3012", randomFor(orderId, serial), ksn(transaction), bdk_};
  }

  Fields cardPayFields(const std::string& orderId, int64_t fen, const std::string& info, const std::string& pin,
                       const std::string& serial, const std::string& merchant = "0003000001") {
    return {{"mobileNo", kCardDemo},       {"cardInfo", info},   {"cardPassword", pin},
            {"merchantId", merchant},  {"productId", "0000000000"},
            {"orderAmt", std::to_string(fen)}, {"orderId", orderId}, {"transLogNo", serial}};
  }

  int64_t available(SandboxClient& c, const std::string& mobile) {
    return std::stoll(c.call("TorvaAcctEnquiry", {{"mobileNo", mobile}})["availableAmt"]);
  }

  Bytes initialKsn_, bdk_;
};

TEST_F(SandboxCardPaymentTest, TheReaderFileIsWrittenOnceAndNamedInTheDeployment) {
  const std::string path = sandbox_->readerFilePath();
  EXPECT_EQ(path, std::filesystem::absolute(dir_ + "/readers.json").string());
  EXPECT_EQ(client_->deployment().raw["readerFile"], path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto file = nlohmann::json::parse(readFile("readers.json"));
  EXPECT_EQ(file["version"], 1);
  ASSERT_EQ(file["cards"].size(), 8u);
  // Credit cards to repay follow, each saying how fast it may be repaid.
  EXPECT_EQ(file["cards"][4]["kind"], "credit");
  EXPECT_EQ(file["cards"][5]["payMode"], "02");
  // The chip cards of the old-firmware EMV reader, with their ATR, applications and APDU answers.
  EXPECT_EQ(file["cards"][2]["id"], "chip");
  EXPECT_EQ(file["cards"][2]["applications"].size(), 2u);
  EXPECT_FALSE(file["cards"][3]["atr"].get<std::string>().empty());
  EXPECT_FALSE(file["cards"][3]["apdu"].empty());
  EXPECT_EQ(file["cards"][0]["id"], "good");
  EXPECT_EQ(file["cards"][0]["pan"], "6222600110012345678");
  EXPECT_EQ(file["cards"][1]["outcome"], "decline");
  EXPECT_EQ(file["cards"][0]["balance"], "1234567");
  EXPECT_EQ(file["cards"][4]["id"], "credit");
  // Chip cards hold their own keys; the last one is declined by its issuer.
  EXPECT_EQ(file["cards"][2]["cardKey"].get<std::string>().size(), 32u);
  EXPECT_EQ(file["cards"][7]["id"], "chip-decline");
  EXPECT_EQ(file["cards"][7]["outcome"], "decline");
  // The integrated EMV readers: IC (type 6), M360 and M361 (21), M188 (22), each with its KSN and key.
  for (const auto& [name, type] : {std::pair{"ic", 6}, {"m360", 21}, {"m361", 21}, {"m188", 22}}) {
    const std::string model = name;
    const auto it = std::find_if(file["readers"].begin(), file["readers"].end(),
                                 [&](const auto& r) { return r["name"] == model; });
    ASSERT_NE(it, file["readers"].end()) << model;
    EXPECT_EQ((*it)["family"], "rivar-integrated");
    EXPECT_EQ((*it)["model"], model);
    EXPECT_EQ((*it)["typeCode"], type);
    EXPECT_EQ((*it)["serial"], (*it)["ksn"].get<std::string>().substr(4));
    EXPECT_EQ((*it)["bdk"].get<std::string>().size(), 32u);
  }
  const auto emvReader = std::find_if(file["readers"].begin(), file["readers"].end(),
                                      [](const auto& r) { return r["name"] == "rovadari0"; });
  ASSERT_NE(emvReader, file["readers"].end());
  EXPECT_EQ((*emvReader)["family"], "rivar-rovadari0");
  EXPECT_EQ((*emvReader)["ksn"].get<std::string>().size(), 20u);
  EXPECT_EQ((*emvReader)["bdk"].get<std::string>().size(), 32u);
  // The old-firmware radio reader has a KSN and key of its own.
  const auto radioReader = std::find_if(file["readers"].begin(), file["readers"].end(),
                                        [](const auto& r) { return r["name"] == "divirod0"; });
  ASSERT_NE(radioReader, file["readers"].end());
  EXPECT_EQ((*radioReader)["family"], "rivar-divirod0");
  EXPECT_NE((*radioReader)["ksn"].get<std::string>().substr(0, 16),
            (*emvReader)["ksn"].get<std::string>().substr(0, 16));
  EXPECT_NE((*radioReader)["bdk"], (*emvReader)["bdk"]);
  const auto& reader = file["readers"][0];
  EXPECT_EQ(reader["family"], "rivar-swipe");
  EXPECT_EQ(reader["typeCode"], 4);
  EXPECT_EQ(reader["ksn"].get<std::string>().size(), 20u);
  EXPECT_EQ(reader["bdk"].get<std::string>().size(), 32u);

  // Started again, the sandbox keeps the file it finds, whatever it holds.
  file["cards"][0]["pin"] = "654321";
  std::ofstream(path) << file.dump();
  startSandbox();
  EXPECT_EQ(nlohmann::json::parse(readFile("readers.json"))["cards"][0]["pin"], "654321");
  EXPECT_EQ(sandbox_->readerFile().cards.at(0).pin, "654321");
}

TEST_F(SandboxCardPaymentTest, ASwipedCardPaysOnlyWithItsPinForItsOrder) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& orderId, const std::string& serial)> info;
    const char* pin;
    const char* code;
    const char* desc;
  };
  const Case cases[] = {
      {"good card and PIN", [&](auto& o, auto& s) { return cardInfo(swipe(o, s)); }, "123456", "0000", "交易成功"},
      {"declined card", [&](auto& o, auto& s) { return cardInfo(swipe(o, s, "6222600110087654321", 2)); }, "123456",
       "0041", "交易被拒绝，请联系发卡行"},
      {"wrong PIN", [&](auto& o, auto& s) { return cardInfo(swipe(o, s, "6222600110012345678", 3)); }, "654321",
       "0042", "卡密码错误"},
      {"card read for another order",
       [&](auto& o, auto& s) {
         Swipe w = swipe(o, s, "6222600110012345678", 4);
         w.random = randomFor("20260101000000000009", s);
         return cardInfo(w);
       },
       "123456", "0045", "刷卡信息与订单不符，请重新刷卡"},
      {"card not on file", [&](auto& o, auto& s) { return cardInfo(swipe(o, s, "6222600199999999999", 5)); },
       "123456", "0043", "无效卡号"},
      {"track that does not decrypt",
       [&](auto& o, auto& s) {
         Swipe w = swipe(o, s, "6222600110012345678", 6);
         w.garbleTrack = true;
         return cardInfo(w);
       },
       "123456", "0017", "无法识别的卡数据"},
      {"reader not on file",
       [&](auto& o, auto& s) {
         Swipe w = swipe(o, s, "6222600110012345678", 7);
         w.ksn[3] ^= 0x01;
         return cardInfo(w);
       },
       "123456", "0017", "无法识别的卡数据"},
  };
  int serial = 100;
  for (const auto& c : cases) {
    const std::string orderId = order(2500);
    const std::string s = "000" + std::to_string(++serial);
    Reply r = client_->call("TorvaCardPay", cardPayFields(orderId, 2500, c.info(orderId, s), c.pin, s));
    EXPECT_EQ(r.code(), c.code) << c.name;
    EXPECT_EQ(r["respDesc"], c.desc) << c.name;
    const bool paid = std::string(c.code) == "0000";
    EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), paid ? 1u : 0u) << c.name;
    if (paid) {
      EXPECT_EQ(r["orderId"], orderId);
      EXPECT_EQ(r["referenceNo"].size(), 12u);
      EXPECT_NE(r["printInfo"].find("25.00"), std::string::npos);
    }
  }
  // Nothing of the card reached the request log.
  EXPECT_EQ(readFile("requests.log").find("6222600110012345678"), std::string::npos);
}

// A balance enquiry reads the card like a payment, for the sixteen-zero order, and charges nothing.
TEST_F(SandboxCardPaymentTest, ABalanceEnquiryAnswersTheCardsBalanceOnlyWithItsPin) {
  const std::string zeros(16, '0');
  auto enquire = [&](const std::string& info, const std::string& pin, const std::string& serial,
                     const std::string& orderId) {
    return client_->call("BankCardBalance", {{"mobileNo", kCardDemo},
                                             {"cardInfo", info},
                                             {"cardPassword", pin},
                                             {"transLogNo", serial},
                                             {"orderId", orderId}});
  };
  const int64_t before = available(*client_, kCardDemo);
  struct Case {
    const char* what;
    std::string info, pin, orderId, code;
  } cases[] = {
      {"good card and PIN", cardInfo(swipe(zeros, "000801")), "123456", zeros, "0000"},
      {"wrong PIN", cardInfo(swipe(zeros, "000802", "6222600110012345678", 2)), "654321", zeros, "0042"},
      {"card not on file", cardInfo(swipe(zeros, "000803", "6222600199999999999", 3)), "123456", zeros, "0043"},
      {"read for an order", cardInfo(swipe("20260101000000000009", "000804", "6222600110012345678", 4)), "123456",
       zeros, "0045"},
      {"an order id", cardInfo(swipe(zeros, "000805", "6222600110012345678", 5)), "123456", "20260101000000000009",
       "0021"},
      {"no card data", "FF00", "123456", zeros, "0017"}};
  int n = 0;
  for (const auto& c : cases) {
    Reply r = enquire(c.info, c.pin, "00080" + std::to_string(++n), c.orderId);
    EXPECT_EQ(r.code(), c.code) << c.what << ": " << r["respDesc"];
    EXPECT_EQ(r["balance"], c.code == "0000" ? "1234567" : "") << c.what;
  }
  EXPECT_EQ(available(*client_, kCardDemo), before);
  EXPECT_EQ(readFile("sandbox.log").find("6222600110012345678"), std::string::npos);
}

TEST_F(SandboxCardPaymentTest, TheSimulatedSwipeReadersCardDataPaysItsOrder) {
  // The simulated reader of the reader file, as `lumo` runs it on the jack.
  const auto& file = sandbox_->readerFile();
  auto identity = sim::SwipeReaderIdentity::fromEntry(file.readers.at(0));
  ASSERT_TRUE(identity);
  const std::string orderId = order(4200);
  const Bytes ksn = sim::SimSwipeReader::nextKsn(identity->initialKsn);
  auto message = sim::SimSwipeReader::cardMessage(*file.card("good"), ksn,
                                                  sim::SimSwipeReader::dataKey(identity->ipek, ksn),
                                                  randomFor(orderId, "000501"));
  ASSERT_TRUE(message);
  const std::string info = cardInfoOf(sim::SimSwipeReader::cardPacket(*message));
  Reply r = client_->call("TorvaCardPay", cardPayFields(orderId, 4200, info, "123456", "000501"));
  EXPECT_EQ(r.code(), "0000") << r["respDesc"];
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 1u);
}

TEST_F(SandboxCardPaymentTest, CollectionsCreditThePayeeWithATradeRecord) {
  UserRecord payee;
  payee.mobile = kPayee;
  ASSERT_TRUE(sandbox_->store().accounts().createUser(payee, "payee123", 1000, {}));
  EXPECT_EQ(client_->call("RequestOrder", {{"merchantId", "0002000002"},
                                           {"mobileNo", kCardDemo},
                                           {"orderAmt", "100"},
                                           {"orderDesc", "13000000000"}})
                .code(),
            "0044");  // nobody registered under that number

  // By card: the payer's balance stays, the payee's grows.
  const std::string byCard = order(3000, "0002000002", kPayee);
  Reply paid = client_->call(
      "TorvaCardPay", cardPayFields(byCard, 3000, cardInfo(swipe(byCard, "000201")), "123456", "000201", "0002000002"));
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  // From the balance, with password and SMS code.
  const std::string byAccount = order(2000, "0002000002", kPayee);
  ASSERT_EQ(client_->call("GetMobileMac", {{"mobileNo", kCardDemo}, {"appType", "TorvaAcctPay"}}).code(), "0000");
  ASSERT_EQ(client_
                ->call("TorvaAcctPay", {{"mobileNo", kCardDemo},
                                        {"password", kDemoPassword},
                                        {"mobileMac", kSmsCode},
                                        {"merchantId", "0002000002"},
                                        {"productId", "0000000000"},
                                        {"orderAmt", "2000"},
                                        {"orderId", byAccount}})
                .code(),
            "0000");
  EXPECT_EQ(available(*client_, kCardDemo), 1000000 - 2000);
  // Asked about, an order paid from the balance is paid (no slip items: no card was read).
  Reply enquiry = client_->call("EnquiryOrder", {{"mobileNo", kCardDemo}, {"orderId", byAccount}});
  EXPECT_EQ(enquiry.code(), "0015");
  EXPECT_EQ(enquiry["orderStatus"], "paid");
  EXPECT_EQ(enquiry["printInfo"], "");

  SandboxClient payeeClient = *client_;
  ASSERT_EQ(payeeClient.login(kPayee, "payee123").code(), "0000");
  EXPECT_EQ(available(payeeClient, kPayee), 5000);
  Reply records = payeeClient.call("getTorvaDetailNew", {{"mobileNo", kPayee}, {"offset", "0"}});
  ASSERT_EQ(records.data["resultBean"].size(), 2u);
  const auto& latest = records.data["resultBean"][0];
  EXPECT_EQ(latest["payTag"], "0");
  EXPECT_EQ(latest["amount"], "20.00");
  EXPECT_EQ(latest["balance"], "50.00");
  EXPECT_EQ(latest["mobileno2"], kCardDemo);
  EXPECT_EQ(records.data["resultBean"][1]["amount"], "30.00");
}

TEST_F(SandboxCardPaymentTest, APaymentIsMadeOnceWhateverIsPostedAgain) {
  const std::string orderId = order(1800);
  const std::string info = cardInfo(swipe(orderId, "000301"));
  const Fields fields = cardPayFields(orderId, 1800, info, "123456", "000301");

  auto enquiry = [&] { return client_->call("EnquiryOrder", {{"mobileNo", kCardDemo}, {"orderId", orderId}}); };
  Reply unpaid = enquiry();
  EXPECT_EQ(unpaid.code(), "0000");
  EXPECT_EQ(unpaid["orderStatus"], "new");

  // The reply of the first post is lost on the way; the payment is made.
  sandbox_->faults().add({"TorvaCardPay", FaultKind::DropReply, -1, 0, "0002", 1});
  const std::string body = client_->requestBody("TorvaCardPay", fields);
  EXPECT_FALSE(client_->postBody(body, 0).transportOk);
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 1u);
  // Asked about, the order is paid, with the slip items of its payment.
  Reply paid = enquiry();
  EXPECT_EQ(paid.code(), "0015");
  EXPECT_EQ(paid["orderStatus"], "paid");
  EXPECT_EQ(paid["orderId"], orderId);

  // The same bytes again, and the same payment built again a second later: the first reply.
  Reply again = client_->postBody(body, 1);
  ASSERT_EQ(again.code(), "0000");
  EXPECT_EQ(paid["printInfo"], again["printInfo"]);
  EXPECT_NE(paid["printInfo"].find("交易流水号 000301"), std::string::npos) << paid["printInfo"];
  Clock::advance(platform::seconds(1));
  Reply rebuilt = client_->call("TorvaCardPay", fields);
  EXPECT_EQ(rebuilt.code(), "0000");
  EXPECT_EQ(rebuilt["referenceNo"], again["referenceNo"]);
  EXPECT_EQ(rebuilt["printInfo"], again["printInfo"]);

  // Another payment of the paid order (a new card read and serial) is refused as paid.
  Reply other = client_->call("TorvaCardPay", cardPayFields(orderId, 1800, cardInfo(swipe(orderId, "000302", "6222600110012345678", 2)),
                                                            "123456", "000302"));
  EXPECT_EQ(other.code(), "0015");
  EXPECT_EQ(other["respDesc"], "订单已支付");
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 1u);
}

TEST_F(SandboxCardPaymentTest, AnOrderWhosePaymentIsStillBeingAnsweredIsNotCalledUnpaid) {
  // The card payment is held 30 s before it is made (a slow bank); the phone gave up waiting and
  // asks about the order meanwhile: "new" would tell it to take the money again.
  const std::string orderId = order(1200);
  const Fields fields = cardPayFields(orderId, 1200, cardInfo(swipe(orderId, "000501")), "123456", "000501");
  sandbox_->faults().add({"TorvaCardPay", FaultKind::Delay, -1, 30000, "0002", 1});
  SandboxClient payer = *client_;
  auto paying =
      std::async(std::launch::async, [&payer, &fields] { return payer.call("TorvaCardPay", fields); });
  while (!sandbox_->faults().list().empty()) std::this_thread::yield();  // arrived and held
  auto enquiry = [&] {
    return client_->call("EnquiryOrder", {{"mobileNo", kCardDemo}, {"orderId", orderId}});
  };
  Reply meanwhile = enquiry();
  EXPECT_EQ(meanwhile.code(), "0000");
  EXPECT_EQ(meanwhile["orderStatus"], "paying");
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 0u);

  bool advanced = false;
  for (long i = 0; i < 5000000 && !advanced; ++i) {
    advanced = Clock::advanceToNext();
    if (!advanced) std::this_thread::yield();
  }
  if (!advanced) sandbox_->stop();  // releases the held payment
  ASSERT_TRUE(advanced) << "the held payment did not wait on the platform clock";
  ASSERT_EQ(paying.get().code(), "0000");
  Reply after = enquiry();
  EXPECT_EQ(after.code(), "0015");
  EXPECT_EQ(after["orderStatus"], "paid");
}

TEST_F(SandboxCardPaymentTest, RequestsNamingAnotherMerchantThanTheOrderAreRefused) {
  const std::string orderId = order(500);
  Reply sig = client_->call("UserSignatureUpload", {{"mobileNo", kCardDemo},
                                                    {"merchantId", "0012000001"},
                                                    {"orderId", orderId},
                                                    {"signPicAscii", pc::hexEncode(pc::toBytes(tinyPng()), true)},
                                                    {"picSign", pc::hexEncode(pc::md5(tinyPng()), true)}});
  EXPECT_EQ(sig.code(), "0027");
  Reply pay = client_->call("TorvaCardPay",
                            cardPayFields(orderId, 500, cardInfo(swipe(orderId, "000401")), "123456", "000401", "0012000001"));
  EXPECT_EQ(pay.code(), "0027");
  EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), 0u);
}

}  // namespace
}  // namespace lumo::sandbox::test

namespace lumo::sandbox::test {
namespace {

// The RuiYu reader's card data: "FF" and its encrypted track record, built by the library from
// the simulated reader's card-read reply; bound to its order by a MAC over the order id and serial.
TEST_F(SandboxCardPaymentTest, TheRuiYuReadersRecordPaysOnlyItsOrder) {
  const sim::ReaderEntry* entry = sandbox_->readerFile().reader("ruiyu");
  ASSERT_TRUE(entry);
  auto identity = sim::RuiYuReaderIdentity::fromEntry(*entry);
  ASSERT_TRUE(identity);
  sim::SimRuiYuReader reader(*identity, sandbox_->readerFile().cards);
  // The record as the phone's library builds it from the reply to the read of `orderId`.
  auto record = [&](const std::string& card, const std::string& orderId, const std::string& serial,
                    const std::function<void(Bytes&)>& spoil) {
    const Bytes payload = ruiyu::SwiperCtrl::swipePayload(orderId, serial);
    Bytes f = *reader.cardReadReply(7, *sandbox_->readerFile().card(card), payload, {1, 2, 3, 4}, {5, 6, 7, 8});
    if (spoil) spoil(f);
    const int e = f[5] - 36;
    return "FF" + ruiyu::SwiperCtrl::encryptedTrackRecord(f[6], f[7], &f[8], &f[10], &f[34 - 4], &f[34], &f[38],
                                                          &f[42], e, pc::hexEncode(identity->psam, true));
  };
  struct Case {
    const char* name;
    const char* card;
    const char* readFor;  // the order the card was read for; nullptr: this one
    std::function<void(Bytes&)> spoil;
    const char* code;  // nullptr: refused as unreadable or as not for this order
  };
  const Case cases[] = {
      {"good card", "good", nullptr, nullptr, "0000"},
      {"declined card", "decline", nullptr, nullptr, "0041"},
      {"read for another order", "good", "20260101000000000009", nullptr, "0045"},
      {"MAC altered", "good", nullptr, [](Bytes& f) { f[38] ^= 0x01; }, "0045"},
      // Unreadable when the change reaches the card number, else caught by the MAC.
      {"track altered", "good", nullptr, [](Bytes& f) { f[42] ^= 0x40; }, nullptr},
      {"track tail altered", "good", nullptr, [](Bytes& f) { f[42 + 23] ^= 0x40; }, nullptr},
      {"reader not on file", "good", nullptr, nullptr, "0017"},
      {"KSN copies differ", "good", nullptr, nullptr, "0017"},
  };
  int serial = 600;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string orderId = order(3100);
    const std::string s = "000" + std::to_string(++serial);
    std::string info = record(c.card, c.readFor ? c.readFor : orderId, s, c.spoil);
    // The KSN field starts after the 9 header bytes, the 24 track bytes, the random and AA AA.
    const size_t ksnAt = 2 + 2 * (9 + 24 + 6);
    if (std::string(c.name) == "reader not on file")
      for (size_t k : {ksnAt, ksnAt + 16}) info[k] = info[k] == '1' ? '2' : '1';
    if (std::string(c.name) == "KSN copies differ") info[ksnAt] = info[ksnAt] == '1' ? '2' : '1';
    Reply r = client_->call("TorvaCardPay", cardPayFields(orderId, 3100, info, "123456", s));
    if (c.code)
      EXPECT_EQ(r.code(), c.code) << r["respDesc"];
    else
      EXPECT_TRUE(r.code() == "0017" || r.code() == "0045") << r.code() << " " << r["respDesc"];
    const bool paid = c.code && std::string(c.code) == "0000";
    EXPECT_EQ(sandbox_->store().payments().paymentCount(orderId), paid ? 1u : 0u);
  }
  const auto& ruiyuEntry = *entry;
  EXPECT_EQ(ruiyuEntry.typeCode, 5);
  EXPECT_EQ(ruiyuEntry.psam.size(), 16u);
}

// The value of a named item of a card payment's print information ("name value" items joined by
// ","), looked up as the sales slip does: first item whose name contains the wanted one.
std::string printItem(const std::string& info, const std::string& name) {
  size_t start = 0;
  while (start <= info.size()) {
    size_t comma = info.find(',', start);
    std::string item = info.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    size_t space = item.find(' ');
    if (space != std::string::npos && item.substr(0, space).find(name) != std::string::npos)
      return item.substr(space + 1, item.find(' ', space + 1) - space - 1);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return {};
}

TEST_F(SandboxCardPaymentTest, ATransferByCardPrintsItsSlipBindsTheReaderAndRecordsTheMaskedPayee) {
  constexpr const char* kPayeeCard = "6217000012345678901";
  // A transfer goes to a card number only.
  for (const char* desc : {"6217abc", "62170000", ""})
    EXPECT_EQ(client_->call("RequestOrder", {{"merchantId", "0007000002"},
                                             {"productId", "0000000000"},
                                             {"orderAmt", "1250"},
                                             {"orderDesc", desc},
                                             {"orderRemark", ",,,,"}})
                  .code(),
              "0021")
        << desc;
  Reply ordered = client_->call("RequestOrder", {{"merchantId", "0003000008"},
                                                 {"productId", "0000000000"},
                                                 {"orderAmt", "1250"},
                                                 {"orderDesc", kPayeeCard},
                                                 {"orderRemark", "王五,,,,"}});
  ASSERT_EQ(ordered.code(), "0000") << ordered["respDesc"];
  const std::string orderId = ordered["orderId"];
  Reply paid = client_->call("TorvaCardPay", cardPayFields(orderId, 1250, cardInfo(swipe(orderId, "000601")), "123456",
                                                           "000601", "0003000008"));
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];

  const std::string serial = sandbox_->readerFile().readers.at(0).serial;
  const std::string info = paid["printInfo"];
  struct Item {
    const char* name;
    std::string value;
  };
  const Item items[] = {{"交易类型", "转账"},         {"终端编号", serial},        {"持卡人卡号", "622260*********5678"},
                        {"交易流水号", "000601"},     {"订单号", orderId},         {"金额", "￥12.50"}};
  for (const auto& item : items) EXPECT_EQ(printItem(info, item.name), item.value) << item.name << " in " << info;
  EXPECT_EQ(printItem(info, "日期").size(), 10u) << info;  // yyyy-MM-dd
  EXPECT_EQ(printItem(info, "时间").size(), 8u) << info;   // HH:mm:ss, not another item's
  EXPECT_EQ(info.find("6222600110012345678"), std::string::npos);

  // The reader and the masked card are bound to the user, once however often it pays.
  Reply bound = client_->call("QueryBindTerminalAndCard", {{"mobileNo", kCardDemo}});
  ASSERT_EQ(bound.code(), "0000");
  ASSERT_EQ(bound.data["resultBean"].size(), 1u);
  EXPECT_EQ(bound.data["resultBean"][0]["terminalId"], serial);
  ASSERT_EQ(bound.data["resultBean"][0]["bindCards"].size(), 1u);
  EXPECT_EQ(bound.data["resultBean"][0]["bindCards"][0]["cardNo"], "622260*********5678");
  EXPECT_EQ(bound.data["resultBean"][0]["bindCards"][0]["bankId"], "622260");
  EXPECT_EQ(client_->call("QueryBindTerminalAndCard", {{"mobileNo", kPayee}}).code(), "0024");

  // The record names the transfer and its payee, the cards masked.
  Reply records = client_->call("getTorvaDetailNew", {{"mobileNo", kCardDemo}, {"offset", "0"}});
  ASSERT_GE(records.data["resultBean"].size(), 1u);
  const auto& latest = records.data["resultBean"][0];
  EXPECT_EQ(latest["transName"], "转账");
  EXPECT_EQ(latest["payTag"], "1");
  EXPECT_EQ(latest["amount"], "12.50");
  EXPECT_EQ(latest["account"], "622260*********5678");
  EXPECT_EQ(latest["account2"], "621700*********8901");
  EXPECT_EQ(latest["mobileno2"], "王五");
  EXPECT_EQ(records.data.dump().find(kPayeeCard), std::string::npos);
}

TEST_F(SandboxCardPaymentTest, ATerminalsBookingIsShownThenCollectedOnce) {
  const auto& readers = sandbox_->readerFile().readers;
  const std::string serial = readers.at(0).serial;
  // The second reader of the file is of the second kind, known by its PSAM number or its serial.
  const std::string second = readers.at(1).psam.empty() ? readers.at(1).serial : readers.at(1).psam;
  struct Case {
    std::string psamid;
    const char* flag;
    const char* booked;
    const char* describe;
  };
  const Case cases[] = {{serial, "1", "2550", ""},
                        {second, "3", "2550", ""},
                        {"0123456789ABCDEF", "0", "", "该终端未在本平台登记"}};
  for (const auto& c : cases) {
    Reply r = client_->call("RQGetPsamStatus", {{"psamid", c.psamid}});
    EXPECT_EQ(r.code(), "0000") << c.psamid;
    EXPECT_EQ(r["flag"], c.flag) << c.psamid;
    EXPECT_EQ(r["termDevType2"], c.booked) << c.psamid;
    EXPECT_EQ(r["describe"], c.describe) << c.psamid;
  }
  EXPECT_EQ(client_->call("RQGetPsamStatus", {{"psamid", "1' OR '1'='1"}}).code(), "0021");

  Reply status = client_->call("RQGetPsamStatus", {{"psamid", serial}});
  const std::string remark = status["branchremark"];
  ASSERT_FALSE(remark.empty());
  const std::string orderId = order(2550, "0009000001", remark);
  Reply paid = client_->call(
      "TorvaCardPay", cardPayFields(orderId, 2550, cardInfo(swipe(orderId, "000701")), "123456", "000701", "0009000001"));
  ASSERT_EQ(paid.code(), "0000") << paid["respDesc"];
  EXPECT_EQ(client_->call("RQGetPsamStatus", {{"psamid", serial}})["termDevType2"], "0");
  // A second collection of the same terminal finds nothing booked.
  EXPECT_FALSE(sandbox_->store().payments().collectTerminal(remark, 2550));
}

}  // namespace
}  // namespace lumo::sandbox::test
