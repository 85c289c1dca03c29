// Reading replies into response dictionaries, including unreadable and hostile replies.
#include <gtest/gtest.h>

#include "foundation/protocol/PyConn.h"
#include "platform/core/NotificationCenter.h"
#include "support/LumoTest.h"

namespace lumo {
namespace {

using platform::Value;

class ReplyParser : public testing::LumoTest {};

// A key in neither list goes unchecked, so a key that must stay out of the reply has to be named
// in absent.
struct ReplyCase {
  const char* name;
  int status;
  std::string body;
  std::vector<std::pair<std::string, Value>> expected;  // entries that must be there
  std::vector<std::string> absent = {};                 // keys that must not be there
};

// The cases fix which source wins when a name occurs twice: a child element replaces a root
// attribute, and a field decoded from data replaces a child. In the JSON case the child respCode
// is 0000 and data holds 0001, so the reply ends with 0001, while data keeps its raw text. The
// application attribute loses its ending, so A.Rsp is read as A.
TEST_F(ReplyParser, ReadsAttributesChildrenAndDecodedData) {
  // In the indented case x joins "a" and " b c " to "a b c ": pieces that are nothing but
  // whitespace between elements drop out, while blanks inside a text stay.
  const std::vector<ReplyCase> cases = {
      {"login reply",
       200,
       "<Zoral application=\"UserLogin.Rsp\"><respCode>0000</respCode><respDesc>登录成功</respDesc></Zoral>",
       {{"application", "UserLogin"}, {"respCode", "0000"}, {"respDesc", "登录成功"}},
       {"dataType", "data"}},
      {"child replaces attribute, whitespace between elements dropped",
       200,
       "<r application=\"A.Rsp\" respCode=\"9\">\n  <respCode>0000</respCode>\n  "
       "<x><y>a</y><z>b</z></x>\n</r>",
       {{"respCode", "0000"}, {"x", "ab"}, {"application", "A"}}},
      {"stray text and a comment between fields replace no field",
       200,
       "<r application=\"A.Rsp\">oops<text>t</text><!--c--><respCode>0000</respCode>x</r>",
       {{"text", "t"}, {"respCode", "0000"}},
       {"comment"}},
      {"indented reply: an element's text content is its descendants' text, blanks kept only alone",
       200,
       "<r application=\"A.Rsp\">\n  <x>\n    <y>a</y>\n    <z> b c </z>\n  </x>\n  <respDesc>  "
       "</respDesc>\n</r>",
       {{"x", "a b c "}, {"respDesc", "  "}}},
      {"json data decoded, raw data kept",
       200,
       "<r application=\"A.Rsp\" dataType=\"json\"><respCode>0000</respCode>"
       "<data>{\"resultBean\":{\"k\":\"v\"},\"respCode\":\"0001\",\"n\":null}</data></r>",
       {{"resultBean", Value::dict({{"k", "v"}})},
        {"respCode", "0001"},
        {"n", Value()},
        {"data", "{\"resultBean\":{\"k\":\"v\"},\"respCode\":\"0001\",\"n\":null}"}}},
      {"mall reply decodes without dataType",
       200,
       "<r application=\"MallList.Rsp\"><data>{\"total\":3}</data></r>",
       {{"total", 3}}},
      {"dataType in other case does not decode",
       200,
       "<r application=\"A.Rsp\" dataType=\"JSON\"><data>{\"total\":3}</data></r>",
       {},
       {"total"}},
      {"XML data: first result and body children, last of a name wins",
       200,
       "<r application=\"A.Rsp\" dataType=\"json\"><data><![CDATA[<d><result code=\"0\" msg=\"ok\"/>"
       "<result code=\"1\"/><body><item id=\"1\"/><item id=\"2\"/><shop "
       "name=\"s\"/></body></d>]]></data></r>",
       {{"result", Value::dict({{"code", "0"}, {"msg", "ok"}})},
        {"item", Value::dict({{"id", "2"}})},
        {"shop", Value::dict({{"name", "s"}})}}},
      {"JSON that is not an object adds nothing",
       200,
       "<r application=\"A.Rsp\" dataType=\"json\"><data>[1,2]</data></r>",
       {{"data", "[1,2]"}}},
      {"unreadable data keeps the reply",
       200,
       "<r application=\"A.Rsp\" dataType=\"json\"><data>&lt;oops</data></r>",
       {{"application", "A"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = PyConn::parseReply(c.status, c.body);
    // ASSERT leaves the whole test at the first unreadable reply, so the dereference below is
    // never reached with an empty result.
    ASSERT_TRUE(reply);
    for (const auto& [key, value] : c.expected) EXPECT_EQ((*reply)[key], value) << key;
    for (const auto& key : c.absent) EXPECT_FALSE(reply->contains(key)) << key;
  }
}

TEST_F(ReplyParser, UnusableOrHostileRepliesGiveNothing) {
  // The 404 body would parse, so the status alone has to reject it. The binary body needs its
  // explicit length, since a C string would end at its leading zero byte. The entities grow
  // tenfold at b, c and d, from 10 characters to 100, 1,000 and 10,000, and the eight uses of d
  // would make 80,000.
  const std::vector<std::pair<const char*, std::pair<int, std::string>>> cases = {
      {"404 with a well-formed body", {404, "<r application=\"A.Rsp\"><respCode>0000</respCode></r>"}},
      {"empty body", {200, ""}},
      {"not XML", {200, "Internal error"}},
      {"truncated", {200, "<r application=\"A.Rsp\"><respCode>00"}},
      {"binary", {200, std::string("\0\xff\xfe<r/>", 6)}},
      {"entity expansion",
       {200,
        "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
        "<r><x>&d;&d;&d;&d;&d;&d;&d;&d;</x></r>"}},
      {"external entity", {200, "<!DOCTYPE r [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><r><x>&e;</x></r>"}},
  };
  for (const auto& [name, c] : cases) EXPECT_FALSE(PyConn::parseReply(c.first, c.second)) << name;
  // Nests 5000 elements and closes none, 15,000 bytes in all; the call must return an empty result
  // with the process still running.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<a>";
  EXPECT_FALSE(PyConn::parseReply(200, deep));
}

// The text under "undefined" is split at the dot: "Notice.open" reaches the action "openAction:"
// registered for "LumoNotice", and the undivided text is the name of the notification posted. Both
// receive the dictionary under "data", and the action's return value becomes the result.
TEST_F(ReplyParser, PushedMessageCallsTheRegisteredClassAction) {
  Value seen;
  std::string notified;
  PyConn::registerClassAction("LumoNotice", "openAction:", [&](const Value& data) {
    seen = data;
    return Value("done");
  });
  // The observer must be in place before decodeDictionary runs, because notified is read straight
  // after the call without waiting on a loop.
  platform::NotificationCenter::defaultCenter().addObserver(
      this, "Notice.open", [&](const platform::Notification& n) { notified = n.userInfo["id"].asString(); });
  auto result = PyConn::decodeDictionary(
      Value::dict({{"undefined", "Notice.open"}, {"data", Value::dict({{"id", "7"}})}}));
  EXPECT_EQ(result, Value("done"));
  EXPECT_EQ(seen["id"], Value("7"));
  EXPECT_EQ(notified, "7");
  // In turn: no dot to split at, blanks alone, a class that was not registered here, and a
  // registered class without that action.
  for (const char* text : {"Noticeopen", "  ", "Missing.open", "Notice.close"})
    EXPECT_FALSE(PyConn::decodeDictionary(Value::dict({{"undefined", text}}))) << text;
}

}  // namespace
}  // namespace lumo
