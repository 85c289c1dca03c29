/*
 * Runs a HybridViewController on a small package in the temporary folder and checks how page
 * scripts reach native plug-ins. A page calls exec with a service, an action, arguments and two
 * callbacks; EchoPlugin answers by callback id, and the page's `got` list records which callback
 * heard what. SetUp writes the package, registers the plug-in and installs an in-process server
 * before it opens the view, so each test starts on a loaded page. The tests read `got` and the
 * count of plug-ins made to tell a delivered call from an ignored one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/web/HybridViewController.h"
#include "support/LumoTest.h"
#include "support/MainLoopWait.h"

namespace lumo::testing {
namespace {

using platform::Value;
using namespace platform::web;

// Answers from its fixed table: echo (OK with the first argument), refuse (ERROR with a text),
// later (OK from another thread).
class EchoPlugin : public HybridPlugin {
 public:
  EchoPlugin() {
    addAction("echo", [this](const HybridCommand& c) { sendPluginResult({HybridStatus::OK, c.argumentAtIndex(0)}, c.callbackId); });
    addAction("refuse", [this](const HybridCommand& c) { sendPluginResult({HybridStatus::ERROR, Value("Error")}, c.callbackId); });
    // The id is copied into the thread, and join() keeps the plug-in and the command alive until
    // the result is handed over. The result thus comes from another thread, yet before the action
    // returns.
    addAction("later", [this](const HybridCommand& c) {
      std::thread([this, id = c.callbackId] { sendPluginResult({HybridStatus::OK, Value("late")}, id); }).join();
    });
    ++made;
  }
  // Shared by all instances, so SetUp sets it back to zero; otherwise plug-ins made by an earlier
  // test would be counted.
  static inline int made = 0;
};

class HybridViewControllerTest : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    namespace fs = std::filesystem;
    root = fs::path(platform::Paths::tmp()) / "www";
    fs::create_directories(root / "apps" / "t" / "www");
    // Echo maps to a class registered below, while Ghost maps to one that has no factory. A
    // service with no entry at all is the third case, tried as 'Missing'.
    std::ofstream(root / "hybrid-plugins.json") << R"({"Echo": "EchoPlugin", "Ghost": "NoSuchClass"})";
    std::ofstream(root / "apps" / "t" / "www" / "index.html")
        << "<html><body><p id='out'></p><script>var got = [];"
           "function record(tag) { return function (m) { got.push(tag + ':' + JSON.stringify(m)); }; }"
           "</script></body></html>";
    WebView::setPackageRoot(root.string());
    HybridViewController::registerPlugin("EchoPlugin", [] { return std::make_shared<EchoPlugin>(); });
    EchoPlugin::made = 0;
    platform::net::HttpClient::shared().useInProcessServer([](const platform::net::HttpRequest& r, auto answer) {
      platform::net::HttpResponse resp;
      resp.status = 200;
      resp.url = r.url;
      resp.body = "<body><script>var hasExec = typeof exec;</script></body>";
      answer(resp);
    });
    // The page, the plug-in list, the package root and the factory have to be in place before
    // view(), after which the start page loads.
    vc = std::make_shared<HybridViewController>();
    vc->setStartPage("apps/t/www/index.html");
    vc->view();
    ASSERT_TRUE(runMainLoopUntil([&] { return !vc->webView()->isLoading(); }));
  }
  std::string got() { return vc->webView()->evaluate("got.join('|')"); }

  std::filesystem::path root;
  std::shared_ptr<HybridViewController> vc;
};

TEST_F(HybridViewControllerTest, PackagePagesReachPluginsAndHearEachResultOnce) {
  auto& web = *vc->webView();
  // Quotes and U+2028 are characters that can break a result pasted into script source. The
  // expected text is a raw string, so its backslashes belong to the JSON that the page recorded.
  // The refused call must reach only its second callback, hence fail2 and no ok2.
  web.evaluate(R"(exec('Echo', 'echo', [{"addr": "It's \"here\"\u2028"}], record('ok1'), record('fail1'));
                  exec('Echo', 'refuse', [], record('ok2'), record('fail2'));)");
  EXPECT_EQ(got(), R"(ok1:{"addr":"It's \"here\"\u2028"}|fail2:"Error")");
  web.evaluate("exec('Echo', 'later', [], record('ok3'), record('fail3'))");
  // Lets the main loop deliver the result that was sent from the other thread.
  platform::Clock::runUntilIdle();
  EXPECT_EQ(got(), R"(ok1:{"addr":"It's \"here\"\u2028"}|fail2:"Error"|ok3:"late")");
  EXPECT_EQ(EchoPlugin::made, 1);  // one plug-in per container, made on first use
}

TEST_F(HybridViewControllerTest, UnknownNamesAndGarbageDoNothing) {
  auto& web = *vc->webView();
  // Wrong action, unregistered class and unlisted service call neither callback. The frames then
  // carry broken JSON, a list instead of an object, and a command without a callbackId, which has
  // nobody to answer.
  web.evaluate(R"(exec('Echo', 'nothing', [], record('a'), record('b'));
                  exec('Ghost', 'echo', [], record('c'), record('d'));
                  exec('Missing', 'echo', [], record('e'), record('f'));
                  exec('Echo', 'echo', 'not a list', record('g'), record('h'));
                  var f = document.createElement('iframe'); f.src = 'hybrid://exec?%7Bnot json'; document.body.appendChild(f);
                  f.src = 'hybrid://exec?' + encodeURIComponent('[1,2]');
                  f.src = 'hybrid://exec?' + encodeURIComponent('{"service":"Echo","action":"echo","args":[1]}');)");
  platform::Clock::runUntilIdle();
  EXPECT_EQ(got(), "g:null");  // arguments that are not a list arrive as an empty list
  // The hybrid addresses were set on a frame, so the page's own address must not have changed.
  EXPECT_EQ(web.url(), platform::web::WebView::packageUrl("apps/t/www/index.html"));
  EXPECT_EQ(web.scriptErrors(), 0u);
}

TEST_F(HybridViewControllerTest, OutsidePagesGetNoExecAndAreNotHeard) {
  auto& web = *vc->webView();
  web.loadRequest("https://partner.test/");
  ASSERT_TRUE(runMainLoopUntil([&] { return !web.isLoading() && web.url() == "https://partner.test/"; }));
  EXPECT_EQ(web.evaluate("hasExec"), "undefined");
  // This is a complete command with a callbackId, so only the page's origin can be the reason it
  // is ignored. A count of zero shows the plug-in was not even created.
  web.evaluate(R"(var f = document.createElement('iframe');
      f.src = 'hybrid://exec?' + encodeURIComponent('{"service":"Echo","action":"echo","args":[1],"callbackId":"x"}');
      document.body.appendChild(f);)");
  platform::Clock::runUntilIdle();
  EXPECT_EQ(EchoPlugin::made, 0);
}

TEST_F(HybridViewControllerTest, NoStartPageShowsAMessage) {
  auto empty = std::make_shared<HybridViewController>();
  empty->view();
  ASSERT_TRUE(runMainLoopUntil([&] { return !empty->webView()->isLoading(); }));
  EXPECT_NE(empty->webView()->displayText().find("应用无法打开"), std::string::npos);
}

}  // namespace
}  // namespace lumo::testing
