// The lecture screens without a server: the order argument of the lecture page, its way back,
// and the list of the user's lectures against replies of every shape, time-outs and failures.
#include "account/LectureListViewController.h"
#include "account/MyLectureCell.h"
#include "account/MyLectureDetailViewController.h"
#include "account/MyLectureViewController.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/BaseRequest.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/ProgressOverlay.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using platform::Value;
namespace net = platform::net;

// Runs the lecture screens against an in-process HTTP server, so every reply, failure and silence
// is chosen by the test. The default server records each address and answers the list request from
// two members that a test sets beforehand; any other address gets an error. Helpers put the list
// or the lecture page on a navigation stack, and the tests then turn the run loop or advance the
// clock and look at the top screen, the alerts and the overlays. Tests of the exchange and its
// report install a server of their own in place of the default one.
class LecturesTest : public testing::AppTest {
 protected:
  // The mobile number deliberately contains "&" and "=", so a request that failed to escape it
  // would break its own query string and be noticed.
  void SetUp() override {
    AppTest::SetUp();
    useProtocolEnvironment();
    ModelUserInfo::setUserInfoDic(
        Value::dict({{"mobileNo", "138&x=1"}, {"token", "t"}, {"userType", "00"}, {"authenFlag", "3"}}));
    // The handler reads the members when a request arrives, not when it is installed, so a test
    // may change them between rows.
    net::HttpClient::shared().useInProcessServer(
        [this](const net::HttpRequest& r, net::HttpClient::Answer answer) {
          urls.push_back(r.url);
          if (r.url.find("jsonDetail") == std::string::npos)
            return answer(net::HttpError{net::HttpErrorKind::Other, ""});
          // A failure takes precedence over a body. With neither set the answer is never called,
          // and the request stays open until its time-out, which is how silence is staged.
          if (failure) return answer(net::HttpError{*failure, "failed"});
          if (body) {
            net::HttpResponse response;
            response.body = *body;
            answer(response);
          }
        });
  }
  // "我的课程" over a root screen, after its request has been answered (or not).
  std::shared_ptr<MyLectureViewController> openList() {
    // The root screen beneath gives the list somewhere to return to when it closes itself. Reply
    // and failure must be set before this helper is called, since the request is made and answered
    // inside it.
    showInStack(std::make_shared<platform::ViewController>());
    auto list = std::make_shared<MyLectureViewController>();
    driver.topNavigationController()->pushViewController(list, false);
    list->view();
    platform::RunLoop::main().runReady();
    driver.runUntilIdle();
    // The caller's reference keeps the list alive after it has left the stack, so comparing its
    // address with the top screen's stays meaningful.
    return list;
  }
  // The lecture page on a stack of a root screen and a second screen (where its way back leads).
  struct PageOnStack {
    // Both screens are held here, so a test can still inspect the page once its way back has
    // removed it from the stack.
    std::shared_ptr<platform::ViewController> second;
    std::shared_ptr<LectureListViewController> page;
  };
  PageOnStack pageOverSecondScreen() {
    showInStack(std::make_shared<platform::ViewController>("Root"));
    auto* nav = driver.topNavigationController();
    PageOnStack s{std::make_shared<platform::ViewController>("Second"),
                  std::make_shared<LectureListViewController>()};
    nav->pushViewController(s.second, false);
    nav->pushViewController(s.page, false);
    return s;
  }
  std::vector<std::string> urls;
  // The list reply's raw text, sent as it stands, so it need not be JSON.
  std::optional<std::string> body;
  std::optional<net::HttpErrorKind> failure;
};

TEST_F(LecturesTest, OrderArgumentsBecomeHundredthsOfAPointOrNothing) {
  struct Case {
    const char* order;
    std::optional<int64_t> amount;
  };
  // The form is id, bar, points. Only whole points count, in hundredths: "JF1|5.9" gives 5 x 100 =
  // 500. A third part is ignored, but a fraction that is not numeric spoils the whole order, as do
  // a missing id, zero, a negative number or one that is too large.
  const Case cases[] = {{"JF1|5", 500},
                        {"JF1|5.9", 500},
                        {"JF1|5|extra", 500},
                        {"JF1", std::nullopt},
                        {"|5", std::nullopt},
                        {"JF1|", std::nullopt},
                        {"JF1|abc", std::nullopt},
                        {"JF1|-5", std::nullopt},
                        {"JF1|0", std::nullopt},
                        {"JF1|5.x", std::nullopt},
                        {"JF1|99999999999", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(LectureListViewController::orderAmount(c.order), c.amount) << c.order;
}

TEST_F(LecturesTest, TheWayBackGoesToTheSecondScreenOrToTheRoot) {
  showInStack(std::make_shared<platform::ViewController>("Root"));
  auto* nav = driver.topNavigationController();
  // With a third screen between this one and the page, the test can tell "the second screen of the
  // stack" from "one step back": goHome must skip the third.
  auto second = std::make_shared<platform::ViewController>("Second");
  nav->pushViewController(second, false);
  nav->pushViewController(std::make_shared<platform::ViewController>("Third"), false);
  auto page = std::make_shared<LectureListViewController>();
  nav->pushViewController(page, false);
  page->goHome();
  driver.runUntilIdle();
  EXPECT_EQ(nav->topViewController(), second.get());

  // Alone on its stack it goes to the root, which is itself.
  auto alone = std::make_shared<LectureListViewController>();
  // Here there is no second screen to go to, and the page must stay on top without failing. The
  // other name of the way back is used this time.
  showInStack(alone);
  alone->goScore();
  driver.runUntilIdle();
  EXPECT_EQ(driver.topScreen(), alone.get());
}

// The result panel: the success form with the lecture's details, or the failure form (details
// hidden, label and button moved) with the content server's words or the points-short text.
TEST_F(LecturesTest, TheResultPanelShowsTheAnswerInItsForm) {
  struct Case {
    const char* answer;  // not JSON: no answer
    const char* respCode;
    const char* status;
    bool details;
  };
  // The points-short code decides the text by itself, whatever the answer says, even when it is
  // unreadable. Otherwise the server's status is shown as it came, except that "购买成功" turns into
  // the success line and is the one status here that brings the details. An unreadable answer
  // shows "(null)" and a JSON null "<null>", the way Foundation prints nil and NSNull.
  const Case cases[] = {
      {R"({"status":"购买成功","pnumber":"L1-001","lessonTime":"2027-01-05","lessonAddr":"上海","lessonName":"入门"})",
       "0000", "恭喜您课程兑换成功", true},
      {R"({"status":"课程已满"})", "0000", "课程已满", false},
      {R"({"status":"课程已满"})", "0051", "抱歉您的积分不足，不能兑换课程", false},
      {"<html>", "0000", "(null)", false},
      {R"({"status":null})", "0000", "<null>", false},
      {"<html>", "0051", "抱歉您的积分不足，不能兑换课程", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " " + c.respCode);
    auto page = std::make_shared<LectureListViewController>();
    showInStack(page);
    page->view();
    // The panel is filled by a direct call with the parsed answer, so neither the operator nor the
    // content server takes part.
    page->handleResult(LectureListViewController::dictionaryWithContentsOfJSONURLString(c.answer),
                       c.respCode);
    auto* panel = page->infoView();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(page->status()->text(), c.status);
    EXPECT_EQ(!panel->viewWithTag(LectureListViewController::kDetailsTag)->isHidden(), c.details);
    if (c.details) {
      EXPECT_TRUE(driver.screenContains("L1-001"));
      EXPECT_TRUE(driver.screenContains("入门"));
    } else {
      // The failure form has fixed places for label and button; they are checked only when the
      // details are hidden, since the success form lays them out differently.
      EXPECT_EQ(page->status()->frame(), platform::Rect(10, 30, 240, 21));
      EXPECT_EQ(panel->findOutlet("sureButton")->frame(), platform::Rect(90, 120, 80, 20));
    }
  }
}

// The operator's verdict goes to the content server as code 1 or 2 (its order id escaped); the
// content server's answer fills the panel whatever its HTTP status; a report that fails, or gets
// no answer within 60 s, is told in an alert whose button leaves for the second screen.
TEST_F(LecturesTest, TheOutcomeIsReportedThenShownOrAlerted) {
  // The three ends a report can have: a reply with some HTTP status, a transport error, or silence
  // until the time-out.
  enum class Report { Answered, Fails, Hangs };
  struct Case {
    const char* respCode;
    Report report;
    // Also selects the body below: 200 brings the purchase answer, any other status the "course
    // full" one.
    int httpStatus;
    const char* code;
    // Null for the hanging report: its alert must appear, but the wording is not compared.
    const char* shown;  // the panel's status text, or the alert's message
  };
  const Case cases[] = {
      {"0000", Report::Answered, 200, "1", "恭喜您课程兑换成功"},
      {"0051", Report::Answered, 500, "2", "抱歉您的积分不足，不能兑换课程"},
      {"0099", Report::Answered, 404, "2", "课程已满"},
      {"0000", Report::Fails, 0, "1", "failed"},
      {"0099", Report::Hangs, 0, "2", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.respCode) + " " + c.code);
    // Effects of the previous row are cleared so that the count of exactly one alert below belongs
    // to this row.
    UiHooks::current().clearEffects();
    std::vector<std::string> reports;
    std::vector<net::HttpClient::Answer> held;
    net::HttpClient::shared().useInProcessServer([&](const net::HttpRequest& r, net::HttpClient::Answer answer) {
      if (r.url.find("/newsManagePlatform/updateInfo") == std::string::npos)
        return answer(net::HttpError{net::HttpErrorKind::Other, ""});
      reports.push_back(r.url);
      // Keeping the answer object leaves the request open and lets the test reply late, after the
      // page has given up.
      if (c.report == Report::Hangs) return held.push_back(std::move(answer));
      if (c.report == Report::Fails) return answer(net::HttpError{net::HttpErrorKind::Other, "failed"});
      net::HttpResponse response;
      response.status = c.httpStatus;
      response.body = c.httpStatus == 200 ? R"({"status":"购买成功","pnumber":"L1-001"})" : R"({"status":"课程已满"})";
      answer(response);
    });
    auto [second, page] = pageOverSecondScreen();
    auto* nav = driver.topNavigationController();
    page->view();
    // Lets the page's own first load, which this server refuses, finish before the report starts.
    idle();
    // The order id contains a space and "&", which must travel as "OP%201%26x"; unescaped, the "&"
    // would start a new parameter.
    page->handleMakeOrder(Value::dict({{"respCode", c.respCode}, {"orderId", "OP 1&x"}}));
    // A held report stays in flight: only the main loop runs (waiting for it would take real time).
    if (c.report == Report::Hangs) {
      driver.runUntilIdle();
    } else {
      idle();
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("/newsManagePlatform/updateInfo?orderId=OP%201%26x&status=" + std::string(c.code)),
              std::string::npos)
        << reports[0];
    if (c.report == Report::Answered) {
      EXPECT_FALSE(page->infoView()->isHidden());
      EXPECT_EQ(page->status()->text(), c.shown);
      EXPECT_TRUE(driver.alerts().empty());
      continue;
    }
    if (c.report == Report::Hangs) {
      // The two steps straddle the limit: at 59.9 s there must be no alert, and at 60.1 s there
      // must be one.
      driver.advance(59.9);
      driver.runUntilIdle();
      EXPECT_TRUE(driver.alerts().empty());
      driver.advance(0.2);
      idle();
    }
    ASSERT_EQ(driver.alerts().size(), 1u);
    EXPECT_EQ(driver.alerts().back().title, "");
    if (c.shown) {
      EXPECT_EQ(driver.alerts().back().message, c.shown);
    }
    EXPECT_TRUE(page->infoView()->isHidden());
    ASSERT_TRUE(driver.press("确定"));
    idle();
    EXPECT_EQ(driver.topScreen(), second.get());
    EXPECT_FALSE(nav->isNavigationBarHidden());
    // The late replies arrive after the alert was answered and the page was left; handling them
    // must not bring the test down.
    for (auto& answer : held) answer(net::HttpResponse{});
    idle();
  }
}

// An operator reply that cannot be read is told, and the page leaves 2 s later; nothing is reported.
TEST_F(LecturesTest, AnUnreadableExchangeReplyLeavesThePageTwoSecondsLater) {
  std::vector<std::string> reports;
  net::HttpClient::shared().useInProcessServer([&](const net::HttpRequest& r, net::HttpClient::Answer answer) {
    if (r.url.find("/newsManagePlatform/updateInfo") != std::string::npos) reports.push_back(r.url);
    // The operator's exchange travels as a POST and gets the unreadable text; everything else,
    // such as the page load, is refused. Reports are recorded first, so a stray one would be
    // caught either way.
    if (r.method != "POST") return answer(net::HttpError{net::HttpErrorKind::Other, ""});
    net::HttpResponse response;
    response.body = "garbage";
    answer(response);
  });
  showInStack(std::make_shared<platform::ViewController>("Root"));
  auto page = std::make_shared<LectureListViewController>();
  driver.topNavigationController()->pushViewController(page, false);
  page->view();
  idle();
  // Sends directly with the amount already worked out, so there is no confirmation to press as
  // there is when the order comes through the script.
  page->sendExchange("JF1|5", 500);
  ASSERT_TRUE(waitFor([&] { return said("网络错误，请稍后重试"); }));
  idle();
  // 1.9 s is still inside the delay and 2.1 s is past it. The idle call between the steps gives a
  // page that left too early the chance to show it.
  driver.advance(1.9);
  idle();
  EXPECT_EQ(driver.topScreen(), page.get());
  driver.advance(0.2);
  idle();
  EXPECT_NE(driver.topScreen(), page.get());
  // The busy mark must be cleared as well; leaving it set would make the page look as if an
  // exchange were still running.
  EXPECT_FALSE(page->exchanging());
  EXPECT_TRUE(reports.empty());
}

// The content server's page reaches the screen through rqpay: who is logged in, an exchange of
// the order's whole points in hundredths, and the way back under both names.
TEST_F(LecturesTest, ThePageReachesTheScreenThroughItsBridge) {
  useOperator();
  operatorFake.reply("PointsExchange", R"({"orderId":"OP1"})");
  auto [second, page] = pageOverSecondScreen();
  auto* nav = driver.topNavigationController();
  auto& web = page->webView();
  ASSERT_TRUE(waitFor([&] { return !web.isLoading(); }));
  const std::string address = BaseRequest::contentServerUrl("/newsManagePlatform/jifenLesson");
  // The small page takes the content server's own address and defines the two functions the screen
  // calls back. They collect what they receive in an array the test can read.
  web.loadHTMLString(R"(<html><head></head><body><script>var answers = [];
function getUserInfoBack(j) { answers.push(j); }
function _jsInserted() { answers.push('ready'); }</script></body></html>)",
                     address);
  ASSERT_TRUE(waitFor([&] { return !web.isLoading() && web.url() == address; }));
  // The array is emptied first because the ready call may already have added an entry; what
  // remains is the reply to this one request.
  web.evaluate("answers = []; rqpay.getUserInfo()");
  idle();
  EXPECT_EQ(web.evaluate("answers.join('|')"), R"({"userName":"138&x=1"})");

  // 5.9 points must be posted as 500, and nothing is waited for until the user's confirmation has
  // been pressed.
  web.evaluate("rqpay.makeOrder('JF1|5.9')");
  idle();
  ASSERT_TRUE(driver.press("确定"));
  ASSERT_TRUE(waitForPosts("PointsExchange", 1));
  const std::string posted = operatorFake.postedTexts("PointsExchange").at(0);
  for (const char* field : {"<merchantId>0014000007</merchantId>", "<productId>0000000000</productId>",
                            "<orderId>JF1</orderId>", "<orderAmt>500</orderAmt>"}) {
    EXPECT_NE(posted.find(field), std::string::npos) << field;
  }

  // "goHome" is no function of the script, but a message naming it leaves as "goScore" does.
  web.evaluate(R"(js2native('{"function":"goHome","argument":null}'))");
  idle();
  EXPECT_EQ(nav->topViewController(), second.get());
  EXPECT_FALSE(nav->isNavigationBarHidden());
}

TEST_F(LecturesTest, AFailedPageLoadLeavesNoBusyOverlay) {
  auto page = std::make_shared<LectureListViewController>();
  showInStack(page);
  page->view();
  // Guards the read of the last address below, which would be invalid on an empty list.
  ASSERT_FALSE(urls.empty());
  EXPECT_NE(urls.back().find("/newsManagePlatform/jifenLesson"), std::string::npos);
  platform::RunLoop::main().runReady();
  driver.runUntilIdle();
  EXPECT_FALSE(page->webView().isLoading());
  EXPECT_TRUE(driver.overlays().empty());
  EXPECT_TRUE(page->infoView()->isHidden());
}

TEST_F(LecturesTest, ListRepliesOfEveryShape) {
  struct Case {
    const char* name;
    const char* body;
    size_t rows;
    bool noLectures;
  };
  // Only an array can yield rows, and only its elements that are records become one; a lone object
  // is not taken as a list of one. A record whose values are not texts still keeps its row.
  const Case cases[] = {
      {"empty array", "[]", 0, true},
      {"object", R"({"lessonName":"x"})", 0, true},
      {"not JSON", "<html>", 0, true},
      {"rows that are no records", R"([1, "a", null])", 0, true},
      {"one lecture", R"([{"lessonName":"移动支付入门","lessonPic":"lesson1.png","pnumber":7}])", 1, false},
      {"values that are no texts", R"([{"lessonName":{"a":1},"lessonSpeaker":[1],"lessonPic":5}])", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UiHooks::current().clearEffects();
    body = c.body;
    auto list = openList();
    EXPECT_EQ(list->listArray().size(), c.rows);
    const auto messages = shortMessages();
    // Holds both ways: the "no lectures" message must appear for the empty results and must be
    // absent when there are rows.
    EXPECT_EQ(!messages.empty() && messages.back() == "没有课程", c.noLectures);
    // An empty or unreadable list leaves the screen open, unlike a failed request, which closes
    // it.
    EXPECT_EQ(driver.topScreen(), list.get());
    EXPECT_TRUE(platform::ProgressOverlay::allHUDsForView(list->view()).empty());
  }
  // The user's number travels escaped.
  ASSERT_FALSE(urls.empty());
  EXPECT_NE(urls.front().find("/newsManagePlatform/jsonDetail?cellphone=138%26x%3D1"), std::string::npos)
      << urls.front();
  // The waiting overlay carries its text from the moment it shows.
  const auto shown = platform::EventRecorder::ofKind("overlay.show");
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back().subject, "正在请求数据...");
}

TEST_F(LecturesTest, OneLectureOpensItsDetail) {
  body =
      R"([{"lessonName":"移动支付入门","lessonSpeaker":"林讲师","lessonTime":"周六","lessonId":"L9","pnumber":7}])";
  auto list = openList();
  // A throwaway table is enough for this call, as the expected height is a fixed 100.
  platform::TableView table;
  EXPECT_EQ(list->tableView_heightForRowAtIndexPath(table, platform::IndexPath::of(0, 0)), 100);
  ASSERT_TRUE(driver.selectRowWithText("移动支付入门"));
  driver.runUntilIdle();
  auto* detail = dynamic_cast<MyLectureDetailViewController*>(driver.topScreen());
  ASSERT_NE(detail, nullptr);
  EXPECT_EQ(detail->title(), "课程详情");
  EXPECT_EQ(detail->lessonName().text(), "移动支付入门");
  EXPECT_EQ(detail->lessonSpeaker().text(), "林讲师");
  EXPECT_EQ(detail->lessonTime().text(), "周六");
  EXPECT_EQ(detail->lessonId().text(), "L9");
  EXPECT_EQ(detail->pnumber().text(), "7");
  EXPECT_EQ(detail->lessonAddr().text(), "(null)");  // a key the record lacks
}

TEST_F(LecturesTest, TheDetailShowsEachValueAsTheServerSentIt) {
  struct Case {
    const char* pnumber;  // JSON, or nothing for a record without the key
    const char* shown;
  };
  // Numbers appear as Foundation prints them: true as 1, 7.0 without its fraction, 1e3 written
  // out. An explicit null and an absent key stay distinguishable as "<null>" and "(null)".
  const Case cases[] = {{"7", "7"},    {R"("A-7")", "A-7"}, {"null", "<null>"},
                        {"true", "1"}, {"2.5", "2.5"},      {"7.0", "7"},
                        {"1e3", "1000"}, {nullptr, "(null)"}};
  for (const auto& c : cases) {
    const std::string json = c.pnumber ? std::string(R"({"pnumber":)") + c.pnumber + "}" : "{}";
    auto detail = std::make_shared<MyLectureDetailViewController>();
    // Dereferencing the parse result relies on every row forming valid JSON, so a new row must do
    // so too.
    detail->setLecture(*Value::parseJson(json));
    detail->view();
    EXPECT_EQ(detail->pnumber().text(), c.shown) << json;
  }
}

TEST_F(LecturesTest, PictureNamesAreFileNamesOnly) {
  // A name with a slash, the name ".." and an empty one give no address at all, which keeps the
  // picture inside the image folder. A space is allowed.
  for (auto [pic, loads] :
       {std::pair{"lesson1.png", true}, std::pair{"a b.png", true}, std::pair{"../etc", false},
        std::pair{"img/x.png", false}, std::pair{"..", false}, std::pair{"", false}}) {
    const std::string url = MyLectureCell::pictureUrl(Value::dict({{"lessonPic", pic}}));
    EXPECT_EQ(!url.empty(), loads) << pic;
    if (loads) {
      EXPECT_NE(url.find("/newsManagePlatform/img/"), std::string::npos);
    }
  }
  // A value that is not a text is refused like a bad name, not converted to "5".
  EXPECT_EQ(MyLectureCell::pictureUrl(Value::dict({{"lessonPic", 5}})), "");
}

TEST_F(LecturesTest, AFailedListRequestToldByKindClosesTheScreen) {
  struct Case {
    std::optional<net::HttpErrorKind> kind;  // none: no answer at all
    const char* message;
  };
  const Case cases[] = {{std::nullopt, "请求超时"},
                        {net::HttpErrorKind::ConnectionFailed, "网络连接失败"},
                        {net::HttpErrorKind::TlsFailed, "请求失败"}};
  for (const auto& c : cases) {
    UiHooks::current().clearEffects();
    // The body must be unset too: in the row without a failure kind, a leftover body would answer
    // the request that is meant to hang.
    body.reset();
    failure = c.kind;
    auto list = openList();
    if (!c.kind) {
      EXPECT_EQ(driver.topScreen(), list.get());
      // Moves the clock one second past the client's default time-out; until then the list must
      // still be on top, as checked just before.
      driver.advance(std::chrono::duration<double>(net::HttpClient::shared().defaultTimeout()).count() + 1);
      platform::RunLoop::main().runReady();
      driver.runUntilIdle();
    }
    ASSERT_FALSE(shortMessages().empty());
    EXPECT_EQ(shortMessages().back(), c.message);
    EXPECT_NE(driver.topScreen(), list.get()) << c.message;
  }
}

}  // namespace
}  // namespace lumo
