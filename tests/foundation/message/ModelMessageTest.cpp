// The message store: rows per user and kind, read marks, counts, the highest code, resent rows,
// the fetch request and the reply handling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelMessage.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/DateText.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;

// Builds one server entry. Type "2" rows come back from getMessageList(true), and types "1" and
// "3" from getMessageList(false). The default effectTime is fourteen digits, year down to second,
// and is read back as 2026-01-15 10:30:00.
Value entry(const std::string& code, const std::string& type, const std::string& content,
            const std::string& effectTime = "20260115103000") {
  return Value::dict({{"noticeCode", code},
                      {"noticeTitle", "标题" + code},
                      {"noticeContent", content},
                      {"type", type},
                      {"effectTime", effectTime}});
}

// Keeps the order of the rows, so comparing the result checks the sorting as well as the content.
std::vector<std::string> codes(const std::vector<MessageListRef>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r->noticeCode);
  return out;
}

// A fetch reply as the server sends it (data in JSON).
std::string fetchReply(const std::string& respCode, const std::string& resultCode,
                       const std::string& beanJson, const std::string& application = "GetPublicNotice") {
  // A reply carries two result codes: respCode in the XML envelope and resultCode inside the JSON.
  // Entries are stored only when both are "0000". beanJson is pasted in unescaped, so it must be
  // valid JSON and hold no XML markup.
  return "<Zoral application=\"" + application + ".Rsp\" dataType=\"json\"><respCode>" + respCode +
         "</respCode><respDesc>查询失败原因</respDesc><data>{\"result\":{\"resultCode\":\"" + resultCode +
         "\"},\"resultBean\":" + beanJson + "}</data></Zoral>";
}

// Runs the store against a fresh home with one user logged in. Rows belong to the mobile number of
// the current login, so a test switches owner by calling logIn again. Replies are handed straight
// to requestFinished, which lets a test choose their order and content without a server.
class MessageStore : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useProtocolEnvironment();
    logIn("13800138000");
  }
  // Sets the user information directly, with no login request. The mobile number becomes the phone
  // of the rows saved next and the prefix of the keys that hold the highest codes.
  static void logIn(const std::string& mobile) {
    ModelUserInfo::setUserInfoDic(Value::dict({{"mobileNo", mobile}, {"token", "T"}, {"userName", "u"}}));
  }
  // Goes to the shared ModelMessage, the same object that keeps the callback of an earlier
  // newMessage call.
  static void reply(const std::string& body, int status = 200) {
    ModelMessage::shareModelMessage()->requestFinished(PyRequest::withReply(status, body));
  }
};

// Type "3" is listed together with type "1". Code 00000007 is saved while the second user is
// logged in, so it must appear in neither list of the first user, and the unread count is 2 + 2 =
// 4.
TEST_F(MessageStore, ListsPerUserAndKindNewestCodeFirst) {
  ModelMessage::saveMsgList(Value::array({entry("00000003", "2", "m3"), entry("00000005", "2", "m5")}));
  ModelMessage::saveMsgList(Value::array({entry("00000009", "1", "n9"), entry("00000004", "3", "n4")}));
  logIn("13900139000");
  ModelMessage::saveMsgList(Value::array({entry("00000007", "2", "other")}));
  logIn("13800138000");

  EXPECT_EQ(codes(ModelMessage::getMessageList(true)), (std::vector<std::string>{"00000005", "00000003"}));
  EXPECT_EQ(codes(ModelMessage::getMessageList(false)), (std::vector<std::string>{"00000009", "00000004"}));
  auto row = ModelMessage::getMessageList(true).front();
  EXPECT_EQ(row->noticeTitle, "标题00000005");
  EXPECT_EQ(row->phone, "13800138000");
  EXPECT_FALSE(row->read);
  // The date is optional, so it is asserted before it is dereferenced on the next line.
  ASSERT_TRUE(row->effectTime);
  EXPECT_EQ(DateText::format(*row->effectTime, "yyyy-MM-dd HH:mm:ss"), "2026-01-15 10:30:00");
  EXPECT_EQ(ModelMessage::newMessageCount(), 4u);  // the other user's row is not counted
}

// Codes are compared character by character, not as numbers. "9" comes first because '9' is above
// '0', and 00000010 comes before 00000002 because their seventh characters are '1' and '0'.
TEST_F(MessageStore, CodesSortAsText) {
  ModelMessage::saveMsgList(
      Value::array({entry("00000010", "2", "a"), entry("00000002", "2", "b"), entry("9", "2", "c")}));
  EXPECT_EQ(codes(ModelMessage::getMessageList(true)),
            (std::vector<std::string>{"9", "00000010", "00000002"}));
}

// An empty store gives an empty text. Once a personal message exists it wins over notices whatever
// their codes: 00000002 of type "2" is shown although notice 00000099 is higher and was saved
// later.
TEST_F(MessageStore, NewestMessageTextPrefersPersonalMessages) {
  EXPECT_EQ(ModelMessage::getNewMessage(), "");
  ModelMessage::saveMsgList(Value::array({entry("00000001", "1", "notice one")}));
  EXPECT_EQ(ModelMessage::getNewMessage(), "notice one");
  ModelMessage::saveMsgList(Value::array({entry("00000002", "2", "message two")}));
  ModelMessage::saveMsgList(Value::array({entry("00000099", "1", "newer notice")}));
  EXPECT_EQ(ModelMessage::getNewMessage(), "message two");
}

TEST_F(MessageStore, ResentRowIsStoredOnceAndKeepsItsReadMark) {
  ModelMessage::saveMsgList(Value::array({entry("00000001", "1", "n1")}));
  auto rows = ModelMessage::getMessageList(false);
  ASSERT_EQ(rows.size(), 1u);
  // The listed rows are the store's own objects: changing one and then calling saveMsg, which
  // takes no row, is enough to keep the mark.
  rows[0]->read = true;
  ModelMessage::saveMsg();
  ModelMessage::saveMsgList(Value::array({entry("00000001", "1", "n1 again"), entry("00000002", "1", "n2")}));
  rows = ModelMessage::getMessageList(false);
  ASSERT_EQ(rows.size(), 2u);
  // The resent entry does not replace the stored one, so the old text "n1" and the read mark both
  // stay. It is at index 1 because 00000002 sorts before it.
  EXPECT_EQ(rows[1]->noticeContent, "n1");
  EXPECT_TRUE(rows[1]->read);
  // Only 00000002 is unread; a resent row that lost its mark would make this 2.
  EXPECT_EQ(ModelMessage::newMessageCount(), 1u);
  // The same code of the other kind is another row.
  ModelMessage::saveMsgList(Value::array({entry("00000001", "2", "m1")}));
  EXPECT_EQ(ModelMessage::getMessageList(true).size(), 1u);
}

TEST_F(MessageStore, ReadMarksCountsAndDeletionSurviveReopening) {
  ModelMessage::saveMsgList(Value::array({entry("1", "2", "a"), entry("2", "2", "b"), entry("3", "1", "c")}));
  EXPECT_TRUE(ModelMessage::getHaveNew());
  auto rows = ModelMessage::getMessageList(true);
  // Newest first, rows[0] is code "2" and rows[1] is code "1". Marking the first and deleting the
  // second leaves notice "3" as the only unread row.
  rows[0]->read = true;
  ModelMessage::saveMsg();
  ModelMessage::deleteObject(rows[1]);
  EXPECT_EQ(ModelMessage::newMessageCount(), 1u);

  // A new process opens the same file.
  platform::Singletons::resetAll();
  // Lists are looked up by the current user, so the login is set again before the reopened store
  // is read.
  logIn("13800138000");
  rows = ModelMessage::getMessageList(true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->noticeCode, "2");
  EXPECT_TRUE(rows[0]->read);
  rows = ModelMessage::getMessageList(false);
  rows[0]->read = true;
  ModelMessage::saveMsg();
  // Message "2" was read before the reopening and notice "3" is read now, so nothing unread is
  // left.
  EXPECT_FALSE(ModelMessage::getHaveNew());
}

// A screen that reads the store first asks for it to be open: the main thread does not wait for
// the file to be made; it hears once the store is open, every asker once, from one opening.
TEST_F(MessageStore, OpensOnAWorkerAndTellsTheMainLoop) {
  const std::string file = platform::Paths::join(platform::Paths::documents(), "Message.sqlite");
  int told = 0;
  // False means the store is not open yet and the callback is kept for later. The second ask
  // arrives while the first opening may still be running, and it must get its own call.
  EXPECT_FALSE(ModelMessage::openInBackground([&] { ++told; }));
  EXPECT_FALSE(ModelMessage::openInBackground([&] { ++told; }));
  EXPECT_EQ(told, 0);  // never on the calling thread
  ASSERT_TRUE(waitFor([&] { return told == 2; }));
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  // True means the store is already open and the caller can read at once; the callback is then not
  // used.
  EXPECT_TRUE(ModelMessage::openInBackground([&] { ++told; }));
  // Runs whatever is queued on the main loop, so a callback posted by mistake would show up in the
  // count below.
  platform::RunLoop::main().runReady();
  EXPECT_EQ(told, 2);
  ModelMessage::saveMsgList(Value::array({entry("1", "2", "a")}));
  EXPECT_EQ(ModelMessage::getNewMessage(), "a");
  // Once the store is closed (a new home), the next ask opens it again.
  platform::Singletons::resetAll();
  logIn("13800138000");
  // The count goes from 2 to 3: this ask is told once, and the two earlier callers are not told
  // again.
  EXPECT_FALSE(ModelMessage::openInBackground([&] { ++told; }));
  ASSERT_TRUE(waitFor([&] { return told == 3; }));
}

TEST_F(MessageStore, StoreFileIsOwnerOnly) {
  ModelMessage::saveMsgList(Value::array({entry("1", "2", "a")}));
  struct stat st {};
  ASSERT_EQ(::stat(platform::Paths::join(platform::Paths::documents(), "Message.sqlite").c_str(), &st), 0);
  // The mask keeps the permission bits and drops the file type, leaving read and write for the
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(MessageStore, TextWithQuotesIsStoredAsGiven) {
  // The quote and bracket would end a statement built by joining text, and the rest would drop the
  // table.
  const std::string hostile = "x'); DROP TABLE MessageList; --";
  ModelMessage::saveMsgList(Value::array({entry("1", "2", hostile)}));
  // The same text is used as the mobile number, so it reaches the query as the owner to look for.
  // It matches no row, and the lists of the real user below show that the table is still there.
  logIn(hostile);  // an owner text is a bound value too
  EXPECT_TRUE(ModelMessage::getMessageList(true).empty());
  logIn("13800138000");
  ASSERT_EQ(ModelMessage::getMessageList(true).size(), 1u);
  EXPECT_EQ(ModelMessage::getNewMessage(), hostile);
}

TEST_F(MessageStore, HighestCodeIsTheFirstEntrysPerUserAndKind) {
  EXPECT_EQ(ModelMessage::getMessageMaxCode(true), "00000000");
  // A null stored under the key reads like a missing one, giving eight zeros and not an empty
  // code.
  platform::UserDefaults::standard().set("13800138000_maxNotice", Value());
  EXPECT_EQ(ModelMessage::getMessageMaxCode(false), "00000000");

  // The first entry's code counts, for the first entry's kind, even when a later one is higher.
  struct Case {
    Value list;
    std::string messageCode, noticeCode;
  };
  // The cases share one store and run in order, so each expectation includes what earlier cases
  // left. The second lowers the message code from 00000003 to 00000002. In the third the first
  // entry is a notice, so 00000004 is set for notices and the message 00000009 changes nothing. An
  // empty list leaves both codes alone.
  const std::vector<Case> cases = {
      {Value::array({entry("00000003", "2", "a"), entry("00000008", "2", "b")}), "00000003", "00000000"},
      {Value::array({entry("00000002", "2", "older")}), "00000002", "00000000"},
      {Value::array({entry("00000004", "1", "n"), entry("00000009", "2", "m")}), "00000002", "00000004"},
      {Value::array(), "00000002", "00000004"},
  };
  auto& defaults = platform::UserDefaults::standard();
  for (const auto& c : cases) {
    ModelMessage::saveMsgList(c.list);
    EXPECT_EQ(ModelMessage::getMessageMaxCode(true), c.messageCode) << c.list.toJsonString();
    EXPECT_EQ(ModelMessage::getMessageMaxCode(false), c.noticeCode) << c.list.toJsonString();
    // Equal counters mean that no change is waiting to be written.
    EXPECT_EQ(defaults.writtenChanges(), defaults.changes());  // on disk at once
  }
  EXPECT_EQ(defaults.string("13800138000_maxMessage"), "00000002");
  // A first entry without a code leaves no highest code: the next fetch asks from the start.
  ModelMessage::saveMsgList(Value::array({Value::dict({{"type", "2"}, {"noticeContent", "x"}})}));
  EXPECT_EQ(ModelMessage::getMessageMaxCode(true), "00000000");

  logIn("13900139000");
  // The highest code is kept under a key that starts with the mobile number, so another user
  // starts from zeros.
  EXPECT_EQ(ModelMessage::getMessageMaxCode(true), "00000000");
}

TEST_F(MessageStore, FetchAsksForTheKindAfterTheHighestCode) {
  struct Case {
    bool messages;
    const char* contentType;
  };
  // With nothing stored both kinds ask from 00000000; they differ in content_type, "2" for
  // personal messages and "1" for notices.
  for (const auto& c : {Case{true, "2"}, Case{false, "1"}}) {
    SCOPED_TRACE(c.contentType);
    auto request = ModelMessage::requestMessage(c.messages);
    ASSERT_TRUE(request);
    const auto& text = request->postedText();
    EXPECT_NE(text.find(std::string("<content_type>") + c.contentType + "</content_type>"),
              std::string::npos);
    EXPECT_NE(text.find("<noticeCode>00000000</noticeCode>"), std::string::npos);
  }
  // Saving a list moves the starting point: the next request for messages carries 00000012, the
  // code of its first entry.
  ModelMessage::saveMsgList(Value::array({entry("00000012", "2", "m")}));
  auto request = ModelMessage::requestMessage(true);
  ASSERT_TRUE(request);
  EXPECT_NE(request->postedText().find("<noticeCode>00000012</noticeCode>"), std::string::npos);
}

TEST_F(MessageStore, SwitchedOffFetchSendsNothing) {
  // The entry is keyed by the operation, and its status "1" switches the fetch off. The caller
  // still gets its immediate call with the stored rows, while requestMessage returns no request.
  ModelTradeControl::setModelTradeControlData(Value::dict(
      {{"GetPublicNotice.Req_1111111111_1111111111", Value::dict({{"status", "1"}, {"reason", "维护中"}})}}));
  int calls = 0;
  ModelMessage::newMessage(true, [&](const std::vector<MessageListRef>&) { ++calls; });
  EXPECT_EQ(calls, 1);  // the stored rows only
  EXPECT_FALSE(ModelMessage::requestMessage(true));
}

TEST_F(MessageStore, ReplyHandling) {
  struct Case {
    const char* name;
    std::string body;
    size_t rows;        // personal messages stored afterwards
    // newMessage calls back at once with the stored rows, and a second time when a reply brings
    // entries. An empty, refused or unreadable reply therefore leaves the count at 1.
    int callbackCalls;  // including the immediate call
    bool shortMessage;  // the server's reason shown
    bool withCallback = true;
  };
  // The two refusals differ: a bad respCode shows the server's reason, while a bad resultCode
  // inside the JSON stores nothing and shows nothing.
  const std::vector<Case> cases = {
      {"new entries",
       fetchReply("0000", "0000", "[{\"noticeCode\":\"1\",\"type\":\"2\",\"noticeContent\":\"x\"}]"), 1, 2,
       false},
      {"empty list", fetchReply("0000", "0000", "[]"), 0, 1, false},
      {"refused", fetchReply("0099", "0000", "[{\"noticeCode\":\"1\",\"type\":\"2\"}]"), 0, 1, true},
      {"refused inside result", fetchReply("0000", "0001", "[{\"noticeCode\":\"1\",\"type\":\"2\"}]"), 0, 1,
       false},
      {"other operation", fetchReply("0000", "0000", "[{\"noticeCode\":\"1\",\"type\":\"2\"}]", "Other"), 0,
       1, false},
      {"unreadable", "<Zoral", 0, 1, false},
      {"no callback (the login's fetch)",
       fetchReply("0000", "0000", "[{\"noticeCode\":\"1\",\"type\":\"2\",\"noticeContent\":\"x\"}]"), 1, 0,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs an empty store. The singletons are reset first so that the database is
    // closed before its file is removed.
    platform::Singletons::resetAll();
    ::unlink(platform::Paths::join(platform::Paths::documents(), "Message.sqlite").c_str());
    // The counts below cover the effects of one case, so those of the case before are dropped.
    UiHooks::current().clearEffects();
    logIn("13800138000");
    int calls = 0;
    ModelMessage::ListCallback callback = [&](const std::vector<MessageListRef>&) { ++calls; };
    ModelMessage::newMessage(true, c.withCallback ? callback : nullptr);
    reply(c.body);
    EXPECT_EQ(ModelMessage::getMessageList(true).size(), c.rows);
    EXPECT_EQ(calls, c.callbackCalls);
    // The progress display must stop on every path, including the unreadable reply and the fetch
    // without a callback.
    EXPECT_GE(UiHooks::current().count(UiEffect::Kind::HudStop), 1u);
    EXPECT_EQ(UiHooks::current().count(UiEffect::Kind::HudMessage), c.shortMessage ? 1u : 0u);
  }
}

TEST_F(MessageStore, PendingCallbackRunsOnceAndOnlyForItsKind) {
  std::vector<size_t> seen;
  // The immediate call reports the 0 stored notices, and the callback then stays pending for a
  // reply with notices.
  ModelMessage::newMessage(false,
                           [&](const std::vector<MessageListRef>& rows) { seen.push_back(rows.size()); });
  // A reply to an earlier fetch of personal messages does not reach the notice list.
  reply(fetchReply("0000", "0000", "[{\"noticeCode\":\"1\",\"type\":\"2\"}]"));
  EXPECT_EQ(seen, (std::vector<size_t>{0}));
  reply(fetchReply("0000", "0000",
                   "[{\"noticeCode\":\"1\",\"type\":\"1\"},{\"noticeCode\":\"2\",\"type\":\"1\"}]"));
  // The two notices reach the callback and use it up, so the next reply adds no third entry to
  // seen.
  EXPECT_EQ(seen, (std::vector<size_t>{0, 2}));
  reply(fetchReply("0000", "0000", "[{\"noticeCode\":\"3\",\"type\":\"1\"}]"));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_FALSE(ModelMessage::shareModelMessage()->hasPendingCallback());
}

TEST_F(MessageStore, EntryWithBadDateIsStoredWithoutDate) {
  // The date has dashes and no time, unlike the fourteen digits of a normal entry. It fails to
  // parse, and the row is kept with an empty effectTime.
  ModelMessage::saveMsgList(Value::array({entry("1", "2", "a", "2026-01-15")}));
  auto rows = ModelMessage::getMessageList(true);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_FALSE(rows[0]->effectTime);
}

}  // namespace
}  // namespace lumo
