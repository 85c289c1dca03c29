/*
 * Loads pages into a WebView from an in-process server and checks navigation, scripts, history,
 * timers, cookies, package files and PDF documents. A test fills `pages`, starts a load and waits
 * until the delegate records its end; it then compares the view's title, address, items or script
 * values with what the page should give. `requests` holds what reached the server and `asked` what
 * the delegate was consulted about, so a refused address can be told from a failed one. Event
 * counts must be taken before the action that is waited for, or an end already recorded would be
 * missed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/net/HttpClient.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/WebView.h"
#include "support/LumoTest.h"
#include "support/MainLoopWait.h"
#include "support/MiniPdf.h"

namespace lumo::testing {
namespace {

using platform::web::NavigationType;
using platform::web::WebItem;
using platform::web::WebRequest;
using platform::web::WebUrl;
using platform::web::WebView;
using platform::web::WebViewDelegate;
namespace net = platform::net;

struct Served {
  Served() = default;
  // The default for the headers lets a page be given as its body alone; the cookie test passes
  // both.
  Served(std::string b, std::map<std::string, std::string> h = {}) : body(std::move(b)), headers(std::move(h)) {}
  std::string body;
  std::map<std::string, std::string> headers;
};

// Records what the web view tells its delegate; refuses addresses that start with `refusePrefix`.
struct RecordingDelegate : WebViewDelegate {
  std::vector<std::pair<WebRequest, NavigationType>> asked;
  std::vector<std::string> events;
  std::string refusePrefix = "vkurl:";
  // The request is recorded before the decision, so refused addresses appear in `asked` too. rfind
  // with position 0 only matches at the start of the address, which makes it a prefix test.
  bool webView_shouldStartLoadWithRequest_navigationType(WebView&, const WebRequest& r, NavigationType t) override {
    asked.emplace_back(r, t);
    return r.url.rfind(refusePrefix, 0) != 0;
  }
  void webViewDidStartLoad(WebView&) override { events.push_back("start"); }
  void webViewDidFinishLoad(WebView&) override { events.push_back("finish"); }
  void webView_didFailLoadWithError(WebView&, const std::string&) override { events.push_back("fail"); }
};

class WebViewTest : public LumoTest {
 protected:
  void SetUp() override {
    LumoTest::SetUp();
    // Requests are recorded before the lookup, so those for unknown pages count as well. An
    // address without an entry is answered with a connection error, which is how tests provoke a
    // failed load.
    net::HttpClient::shared().useInProcessServer([this](const net::HttpRequest& r, net::HttpClient::Answer answer) {
      requests.push_back(r);
      std::string key = r.url.substr(0, r.url.find('?'));
      auto it = pages.find(key);
      if (it == pages.end()) {
        answer(net::HttpError{net::HttpErrorKind::ConnectionFailed, "refused"});
        return;
      }
      net::HttpResponse resp;
      resp.status = 200;
      resp.body = it->second.body;
      resp.headers = it->second.headers;
      resp.url = r.url;
      answer(resp);
    });
    view = std::make_shared<WebView>();
    delegate = std::make_shared<RecordingDelegate>();
    view->setDelegate(delegate);
  }

  // Loads and waits for the load to end.
  void load(const std::string& url) {
    // Counted before the request, so that an event recorded during loadRequest itself is seen by
    // settle().
    size_t before = delegate->events.size();
    view->loadRequest(url);
    settle(before);
  }
  // Waits for the first event from index `before` on that is not "start", so both "finish" and
  // "fail" end the wait. A failed ASSERT here leaves only this helper; the calling test goes on.
  void settle(size_t before) {
    ASSERT_TRUE(runMainLoopUntil([&] {
      for (size_t i = before; i < delegate->events.size(); ++i)
        if (delegate->events[i] != "start") return true;
      return false;
    }));
  }
  // Runs what a tap or a script posted until the next load ends.
  void settleNext() { settle(delegate->events.size()); }

  // Keeps plain text items only; links, buttons and fields have other kinds and must be looked up
  // in items().
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    for (auto& i : view->items())
      if (i.kind == WebItem::Kind::Text) out.push_back(i.text);
    return out;
  }

  std::map<std::string, Served> pages;
  std::vector<net::HttpRequest> requests;
  std::shared_ptr<WebView> view;
  std::shared_ptr<RecordingDelegate> delegate;
};

TEST_F(WebViewTest, LoadsAPageRunsItsScriptsAndListsWhatItShows) {
  // The title's spaces collapse to "Goods list" before the load handler appends " ready". The text
  // node added by the script joins the paragraph, so "Tea ", "cup" and " and pot" come out as one
  // item.
  pages["https://shop.test/list"] = {R"P(<html><head><title> Goods  list </title>
    <script>var early = document.getElementById('late');</script></head>
    <body><h1>Goods</h1><p id="p">Tea <b>cup</b></p>
    <a id="buy" href="/buy?item=1">Buy</a><button onclick="go()">Pay</button>
    <input id="qty" name="qty" value="2"><input type="password" name="pw" value="secret">
    <div style="display:none">hidden text</div>
    <script>document.getElementById('p').appendChild(document.createTextNode(' and pot'));
      window.onload = function () { document.title = document.title + ' ready'; };</script>
    </body></html>)P"};
  load("https://shop.test/list");

  EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(view->title(), "Goods list ready");
  EXPECT_EQ(view->url(), "https://shop.test/list");
  EXPECT_EQ(view->evaluate("early === null"), "true");  // scripts run in document order
  EXPECT_EQ(view->evaluate("1 + 2"), "3");
  EXPECT_EQ(view->evaluate("undefined"), "");
  EXPECT_EQ(texts(), (std::vector<std::string>{"Goods", "Tea cup and pot"}));
  auto items = view->items();
  // An unknown id gives a default item, so a missing element shows up as a failed comparison
  // instead of a bad access.
  auto find = [&](const std::string& id) {
    for (auto& i : items)
      if (i.id == id) return i;
    return WebItem{};
  };
  EXPECT_EQ(find("buy").kind, WebItem::Kind::Link);
  EXPECT_EQ(find("buy").href, "https://shop.test/buy?item=1");
  EXPECT_EQ(find("qty").value, "2");
  std::string shown = view->displayText();
  // The Pay button has no id of its own, so the view must list it under a generated one beginning
  // with "e". The password value and the undisplayed div must not appear in this text at all.
  EXPECT_NE(shown.find("button #e"), std::string::npos);
  EXPECT_NE(shown.find("[Pay]"), std::string::npos);
  EXPECT_EQ(shown.find("secret"), std::string::npos);
  EXPECT_EQ(shown.find("hidden text"), std::string::npos);
}

TEST_F(WebViewTest, EveryNavigationAsksTheDelegateWithItsKind) {
  pages["https://shop.test/a"] = {R"P(<body>
    <a id="l" href="b#top">next</a>
    <form id="g" action="/find" method="get"><input name="q" value="red tea"><button id="gs">Go</button></form>
    <form id="p" action="/order" method="post"><input name="n" value="1&2"><input type="submit" id="ps" value="Send"></form>
    </body>)P"};
  pages["https://shop.test/b"] = {"<body>b</body>"};
  pages["https://shop.test/find"] = {"<body>found</body>"};
  pages["https://shop.test/order"] = {"<body>ordered</body>"};

  // Form values are encoded on the way: "red tea" becomes red+tea in the address of a GET, and
  // "1&2" becomes 1%262 in the body of a POST, whose address stays bare. The submit controls have
  // no name and add nothing.
  struct Case {
    const char* action;  // tap of an id, or a script
    bool tap;
    const char* url;
    NavigationType type;
    const char* method;
    const char* body;
  } cases[] = {
      {"l", true, "https://shop.test/b#top", NavigationType::LinkClicked, "GET", ""},
      {"gs", true, "https://shop.test/find?q=red+tea", NavigationType::FormSubmitted, "GET", ""},
      {"ps", true, "https://shop.test/order", NavigationType::FormSubmitted, "POST", "n=1%262"},
      {"location.href = 'b'", false, "https://shop.test/b", NavigationType::Other, "GET", ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.action);
    load("https://shop.test/a");
    // Drops the request for the starting page, so that exactly one entry must remain: the
    // navigation made by this case.
    delegate->asked.clear();
    size_t before = delegate->events.size();
    if (c.tap)
      ASSERT_TRUE(view->tap(c.action));
    else
      view->evaluate(c.action);
    settle(before);
    ASSERT_EQ(delegate->asked.size(), 1u);
    EXPECT_EQ(delegate->asked[0].first.url, c.url);
    EXPECT_EQ(delegate->asked[0].second, c.type);
    EXPECT_EQ(delegate->asked[0].first.method, c.method);
    EXPECT_EQ(delegate->asked[0].first.body, c.body);
    // The delegate's view of the request and the one that arrived at the server must agree;
    // comparing only `asked` would not show a body lost on the way.
    EXPECT_EQ(requests.back().method, c.method);
    EXPECT_EQ(requests.back().body, c.body);
    EXPECT_EQ(view->url(), c.url);
  }
}

TEST_F(WebViewTest, ARefusedFrameAddressNeverLoadsAndTheDelegateMayAnswerIntoThePage) {
  pages["https://shop.test/a"] = {"<head></head><body><p id='out'>waiting</p></body>"};
  load("https://shop.test/a");
  // Calls back into the page from within the navigation decision, while the view is still waiting
  // for the answer. The base class runs first, so the address is recorded before the page changes.
  struct Answering : RecordingDelegate {
    std::weak_ptr<WebView> view;
    bool webView_shouldStartLoadWithRequest_navigationType(WebView& v, const WebRequest& r,
                                                           NavigationType t) override {
      bool go = RecordingDelegate::webView_shouldStartLoadWithRequest_navigationType(v, r, t);
      if (!go) v.evaluate("document.getElementById('out').textContent = 'answered'");
      return go;
    }
  };
  auto answering = std::make_shared<Answering>();
  // From here events go to `answering`. The settle helpers watch `delegate`, so they cannot be
  // used in the rest of this test.
  view->setDelegate(answering);
  size_t sent = requests.size();
  // The way a page hands a message to the application: a hidden frame that is removed at once.
  view->evaluate(R"P(var f = document.createElement('iframe'); f.src = 'vkurl://?json={"a":1}';
      f.style.display = 'none'; document.body.appendChild(f); f.parentNode.removeChild(f);)P");
  // The frame is already removed from the page by now; its address must still be offered to the
  // delegate once.
  platform::Clock::runUntilIdle();
  ASSERT_EQ(answering->asked.size(), 1u);
  // The address arrives as the page wrote it, with braces and quotes not percent-encoded, so the
  // JSON in it can be read directly.
  EXPECT_EQ(answering->asked[0].first.url, R"P(vkurl://?json={"a":1})P");
  EXPECT_EQ(requests.size(), sent);
  EXPECT_EQ(view->url(), "https://shop.test/a");
  EXPECT_EQ(texts(), std::vector<std::string>{"answered"});
  // A refused frame address is no load: neither a start nor a failure is reported.
  EXPECT_TRUE(answering->events.empty());
}

TEST_F(WebViewTest, InjectedScriptElementsRunAndMalformedContentLeavesThePageUsable) {
  // The div and span are left open, the closing body tag is cut short and the first script does
  // not parse. The second script must run regardless. No head is written either, yet the script
  // injected below finds one to append to.
  pages["https://shop.test/a"] = {R"P(<body><p>one<div><span>two</p>
    <script>this is not script</script><script>var after = 'ran';</script>
    <a id="bad" href="#" onclick="undefinedCall()">bad</a></body)P"};
  load("https://shop.test/a");
  EXPECT_EQ(view->evaluate("after"), "ran");
  EXPECT_GE(view->scriptErrors(), 1u);
  EXPECT_TRUE(view->tap("bad"));  // a handler that throws changes nothing
  // A script that throws evaluates to an empty string, the same result as undefined; callers
  // cannot tell the two apart by the value.
  EXPECT_EQ(view->evaluate("(function(){ throw new Error('x'); })()"), "");
  // A script element added to the head runs at once, the way injected helpers arrive.
  view->evaluate(R"P(var s = document.createElement('script'); s.type = 'text/javascript';
      s.text = 'function helper() { return 42; }'; document.getElementsByTagName('head')[0].appendChild(s);)P");
  EXPECT_EQ(view->evaluate("helper()"), "42");
  EXPECT_EQ(view->url(), "https://shop.test/a");
}

TEST_F(WebViewTest, LocationReplaceTakesTheCurrentPagesPlaceInTheHistory) {
  pages["https://a.test/1"] = {"<title>one</title>"};
  pages["https://a.test/hop"] = {"<title>hop</title><script>location.replace('/2');</script>"};
  pages["https://a.test/2"] = {"<title>two</title>"};
  load("https://a.test/1");
  load("https://a.test/hop");  // its script hands over to the next page
  // load() returns at the first end of a load, which may be that of the hop page, so the wait goes
  // on until the second page is shown.
  ASSERT_TRUE(runMainLoopUntil([&] { return view->title() == "two" && !view->isLoading(); }));
  // Back leads past the page that handed over, not to it (which would hand over again).
  ASSERT_TRUE(view->canGoBack());
  size_t before = delegate->events.size();
  view->goBack();
  settle(before);
  EXPECT_EQ(view->title(), "one");
  // The history is now page 1 and page 2, with hop's entry replaced. One step back reaches the
  // first entry, so nothing lies behind it.
  EXPECT_FALSE(view->canGoBack());
}

TEST_F(WebViewTest, HistoryWalksBackAndForwardAndReloadFetchesAgain) {
  pages["https://a.test/1"] = {"<title>one</title>"};
  pages["https://a.test/2"] = {"<title>two</title>"};
  load("https://a.test/1");
  EXPECT_FALSE(view->canGoBack());
  load("https://a.test/2");
  EXPECT_TRUE(view->canGoBack());
  // Taken again before every step; with an old count settle() would return at once on the end of
  // an earlier load.
  size_t before = delegate->events.size();
  view->goBack();
  settle(before);
  EXPECT_EQ(view->title(), "one");
  EXPECT_TRUE(view->canGoForward());
  EXPECT_EQ(delegate->asked.back().second, NavigationType::BackForward);
  before = delegate->events.size();
  view->goForward();
  settle(before);
  EXPECT_EQ(view->title(), "two");
  EXPECT_FALSE(view->canGoForward());
  size_t fetched = requests.size();
  before = delegate->events.size();
  view->reload();
  settle(before);
  // Reload must go to the server once more rather than reuse the page already fetched.
  EXPECT_EQ(requests.size(), fetched + 1);
  EXPECT_EQ(delegate->asked.back().second, NavigationType::Reload);
  // A new page after going back drops the forward entries.
  before = delegate->events.size();
  view->goBack();
  settle(before);
  // The history stood at page 1 with page 2 ahead. The new page takes the place after page 1, so
  // page 2 can no longer be reached. Without a base address it reports about:blank.
  view->loadHTMLString("<title>three</title>");
  settleNext();
  EXPECT_FALSE(view->canGoForward());
  EXPECT_EQ(view->title(), "three");
  EXPECT_EQ(view->url(), "about:blank");
}

TEST_F(WebViewTest, TimersRunOnThePlatformClockAndDieWithTheirPage) {
  pages["https://a.test/t"] = {R"P(<script>var log = [];
    setTimeout(function () { log.push('a'); }, 1000);
    var cancelled = setTimeout(function () { log.push('never'); }, 500);
    clearTimeout(cancelled);
    var n = 0, iv = setInterval(function () { if (++n === 3) clearInterval(iv); }, 100);</script>)P"};
  pages["https://a.test/other"] = {"<body>other</body>"};
  load("https://a.test/t");
  // At 999 ms the one-second timer has not fired, and the cancelled 500 ms one has left no trace.
  // One more millisecond reaches 1000. By then the interval has run at 100, 200 and 300 ms and
  // cleared itself, so n stays 3.
  platform::Clock::advance(platform::millis(999));
  EXPECT_EQ(view->evaluate("log.join()"), "");
  platform::Clock::advance(platform::millis(1));
  EXPECT_EQ(view->evaluate("log.join()"), "a");
  EXPECT_EQ(view->evaluate("n"), "3");

  // The timer is due after 200 ms, but its page is replaced first. Advancing a full second would
  // let it set the title if it had outlived the page; the new page has none, so the title must be
  // empty.
  view->evaluate("setTimeout(function () { window.name = 'late'; document.title = 'late'; }, 200)");
  load("https://a.test/other");
  platform::Clock::advance(platform::seconds(1));
  EXPECT_EQ(view->title(), "");
}

TEST_F(WebViewTest, PackagePagesLoadFromThePackageFolderOnly) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(platform::Paths::tmp()) / "pkg" / "www";
  fs::create_directories(root / "apps" / "demo" / "www");
  std::ofstream(root / "apps" / "demo" / "www" / "index.html")
      << "<title>demo</title><script src='app.js'></script><script src='https://evil.test/x.js'></script>";
  std::ofstream(root / "apps" / "demo" / "www" / "app.js") << "var fromFile = 'yes';";
  // Lies next to the package root, one level above what may be served.
  std::ofstream(root.parent_path() / "secret.html") << "<title>secret</title>";
  pages["https://evil.test/x.js"] = {"var evil = 1;"};
  WebView::setPackageRoot(root.string());

  load(WebView::packageUrl("apps/demo/www/index.html"));
  EXPECT_EQ(view->title(), "demo");
  EXPECT_EQ(view->evaluate("fromFile"), "yes");
  EXPECT_EQ(view->evaluate("typeof evil"), "undefined");
  // The server does have the remote script, so `evil` being undefined together with no request
  // shows that it was never fetched, not that fetching failed.
  EXPECT_TRUE(requests.empty());

  // The ways out tried here are a path that climbs above the root, the same file by its full path,
  // a file elsewhere on the system and a scheme that is not supported. Each must end in "fail" and
  // leave the demo page showing.
  for (std::string bad : {WebView::packageUrl("../secret.html"), std::string("file://") + (root.parent_path() / "secret.html").string(),
                          std::string("file:///etc/passwd"), std::string("ftp://a.test/x")}) {
    SCOPED_TRACE(bad);
    load(bad);
    EXPECT_EQ(delegate->events.back(), "fail");
    EXPECT_EQ(view->title(), "demo");
  }
}

// A remote page never leads into the package's pages: not by a link, not by a script; the
// application itself still opens them.
TEST_F(WebViewTest, RemotePagesCannotOpenPackagePages) {
  namespace fs = std::filesystem;
  fs::path root = fs::path(platform::Paths::tmp()) / "pkg2" / "www";
  fs::create_directories(root);
  std::ofstream(root / "index.html") << "<title>package</title>";
  WebView::setPackageRoot(root.string());
  const std::string package = WebView::packageUrl("index.html");
  pages["https://evil.test/"] = {"<title>remote</title><a id='in' href='" + package + "'>in</a>"};
  load("https://evil.test/");
  ASSERT_EQ(view->title(), "remote");
  // Only entries from this index on belong to the link and the script; the load of the remote page
  // is already in the list.
  const size_t asked = delegate->asked.size();
  // The tap itself succeeds because the link exists; it is the navigation behind it that must not
  // happen.
  EXPECT_TRUE(view->tap("in"));
  view->evaluate("location.href = '" + package + "'");
  // There is no event to wait for when nothing should happen, so the loop runs for a fixed 50 ms
  // to give a wrongly accepted navigation time to show.
  platform::RunLoop::main().runFor(platform::millis(50));
  for (size_t i = asked; i < delegate->asked.size(); ++i) EXPECT_NE(delegate->asked[i].first.url, package);
  EXPECT_EQ(view->title(), "remote");
  EXPECT_EQ(view->url(), "https://evil.test/");
  load(package);
  EXPECT_EQ(view->title(), "package");
}

TEST_F(WebViewTest, CookiesStayWithTheirOrigin) {
  // One header holds two cookies joined by a comma, and the Expires date has a comma of its own.
  // Splitting at every comma would tear the date apart; the result must be exactly sid and lang.
  pages["https://a.test/login"] = {"<body>in</body>",
                                   {{"set-cookie", "sid=abc; Path=/; Expires=Thu, 01 Jan 2037 00:00:00 GMT, lang=zh"}}};
  pages["https://a.test/me"] = {"<body>me</body>"};
  pages["https://b.test/me"] = {"<body>b</body>"};
  load("https://a.test/login");
  // The header sets sid first, but lang is listed first; the comparisons here and below depend on
  // this order.
  EXPECT_EQ(WebView::cookiesFor("https://a.test"), "lang=zh; sid=abc");
  view->evaluate("document.cookie = 'theme=dark; path=/'");
  load("https://a.test/me");
  ASSERT_FALSE(requests.empty());
  // Stays false when there is no Cookie header at all, so a missing header fails the check as well
  // as a wrong value.
  bool sent = false;
  for (auto& [k, v] : requests.back().headers)
    if (k == "Cookie") sent = v == "lang=zh; sid=abc; theme=dark";
  EXPECT_TRUE(sent);
  load("https://b.test/me");
  // The other host gets no Cookie header, and its script sees none of the cookies either.
  for (auto& [k, v] : requests.back().headers) EXPECT_NE(k, "Cookie");
  EXPECT_EQ(view->evaluate("document.cookie"), "");
}

TEST_F(WebViewTest, AFailedLoadKeepsThePageAndReportsTheFailure) {
  pages["https://a.test/ok"] = {"<title>ok</title>"};
  load("https://a.test/ok");
  // This address has no entry in `pages`, so the server answers with a connection error.
  load("https://nowhere.test/");
  EXPECT_EQ(delegate->events.back(), "fail");
  EXPECT_EQ(view->title(), "ok");
  EXPECT_FALSE(view->isLoading());
}

TEST(WebUrlTest, ResolvesReferencesAgainstTheirPage) {
  // A relative path replaces the last segment and drops the base's query: /x/y?q=1 with z gives
  // /x/z. A lone ?r=2 keeps the path, and //b.test/p keeps only the scheme. An address with its
  // own scheme is returned unchanged, even with braces in it.
  struct Case {
    const char* base;
    const char* ref;
    const char* want;
  } cases[] = {
      {"https://a.test/x/y?q=1", "z", "https://a.test/x/z"},
      {"https://a.test/x/y", "../z?k=v#f", "https://a.test/z?k=v#f"},
      {"https://a.test/x/y?q=1", "?r=2", "https://a.test/x/y?r=2"},
      {"https://a.test/x/y", "#top", "https://a.test/x/y#top"},
      {"https://a.test/x/y", "//b.test/p", "https://b.test/p"},
      {"https://a.test/x/y", "/p/./q/../r", "https://a.test/p/r"},
      {"https://a.test/x/y", "vkurl://?json={}", "vkurl://?json={}"},
      {"file:///pkg/www/apps/demo/www/index.html", "js/app.js", "file:///pkg/www/apps/demo/www/js/app.js"},
  };
  for (auto& c : cases) EXPECT_EQ(WebUrl::resolve(c.base, c.ref), c.want) << c.base << " + " << c.ref;
  // The origin has its host in lower case and includes the port, while host() leaves the port out.
  // File addresses have no usable origin and give the text "null".
  EXPECT_EQ(WebUrl::parse("https://A.test:8443/p")->origin(), "https://a.test:8443");
  EXPECT_EQ(WebUrl::parse("https://a.test:8443/p")->host(), "a.test");
  EXPECT_EQ(WebUrl::parse("file:///x")->origin(), "null");
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

// Runaway scripts: each stopped by the step budget whatever way it loops, and the page stays
// usable (its text, a fresh page's scripts) while the main loop goes on.
TEST_F(WebViewTest, RunawayScriptsAreStoppedByTheStepBudgetAndThePageStaysUsable) {
  // Has to be set before the loads below, whose scripts are counted against it.
  WebView::setScriptStepBudget(20'000);
  // Besides plain loops, the list has loops that catch the stopping error and carry on, endless
  // recursion through functions and accessors, and code built from text by eval, Function and a
  // timer. The last one puts comment marks and a loop's text inside a regular expression, which a
  // naive scan of the source would misread.
  const char* runaways[] = {
      "while (true) {}",
      "for (;;) {}",
      "for (var i = 0; i >= 0; i++) {}",
      "do {} while (1)",
      "while (1) { try { for (;;) {} } catch (e) {} }",
      "function f() { f(); f(); } while (1) { try { f(); } catch (e) {} }",
      "var o = { get x() { return this.x + this.x; } }; while (1) try { o.x; } catch (e) {}",
      "eval('while (1) {}')",
      "(0, eval)('for (;;) {}')",
      "new Function('while (1) {}')()",
      "(function () {}).constructor('for (;;) {}')()",
      "setTimeout('while (1) {}', 0)",
      "var s = 'while'; eval(s + '(1){}')",
      "/* while (1) {} */ var re = /[/]while\\(/; while ('a)' != 1) {}",
  };
  for (const char* script : runaways) {
    SCOPED_TRACE(script);
    pages["https://a.test/run"] = {std::string("<body><p>shown</p><script>") + script +
                                   "</script><script>var after = 'ran';</script></body>"};
    load("https://a.test/run");
    // The loop given to setTimeout as text starts only when the clock moves, so without this step
    // that case would not have run.
    platform::Clock::advance(platform::millis(10));  // string timers
    EXPECT_TRUE(view->scriptsStopped());
    EXPECT_EQ(texts(), std::vector<std::string>{"shown"});
    // Even typeof of an undeclared name would normally give "undefined". The empty string shows
    // that evaluate itself no longer runs anything on a stopped page.
    EXPECT_EQ(view->evaluate("typeof after"), "") << "the page's scripts run no more";
  }
  // Names that could hide the step function are refused, not run.
  for (const char* script : {"var __lumo_step = function () {}; var ran = 1;", "with ({}) { var ran = 1; }",
                             "var \\u0061 = 1; var ran = 1;"}) {
    SCOPED_TRACE(script);
    pages["https://a.test/hide"] = {std::string("<script>") + script + "</script>"};
    load("https://a.test/hide");
    // Each script also sets `ran`, so "undefined" means the script was refused as a whole. A
    // refusal is not a stop: evaluate still answers, and scriptsStopped() stays false.
    EXPECT_EQ(view->evaluate("typeof ran"), "undefined");
    EXPECT_FALSE(view->scriptsStopped());
    // The name is put together at run time, where no look at the source can find it. Overwriting
    // and deleting the property must both leave the function in place.
    EXPECT_EQ(view->evaluate("var n = '__lumo' + '_step'; this[n] = null; delete this[n]; typeof this[n]"), "function");
  }
  // Ordinary pages within the budget: loops, strict functions, accessors, division and regular
  // expressions side by side, code made from text.
  pages["https://a.test/ok"] = {R"P(<script>
    function strict() { 'use strict'; try { undeclared = 1; return 'sloppy'; } catch (e) { return 'strict'; } }
    var sum = 0, o = { get twice() { return sum * 2; }, set half(v) { sum = v / 2; } };
    for (var i = 0; i < 100; i++) { var j = 0; while (j < 10) j++; sum += j / 2; }
    do { sum += 1; } while (false);
    var m = 'a/b'.replace(/\//g, '-'), f = new Function('a', 'b', 'return a + b;');
    var result = [sum, o.twice, strict(), m, f(2, 3), eval('1 + 1'), (0, eval)('typeof f')].join();
  </script>)P"};
  load("https://a.test/ok");
  EXPECT_EQ(view->evaluate("result"), "501,1002,strict,a-b,5,2,function");
  EXPECT_FALSE(view->scriptsStopped());
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

// A PDF document shows as its text, page by page; markup in that text stays text; what is no
// readable document fails the load and keeps the page.
TEST_F(WebViewTest, APdfDocumentShowsItsTextAndNothingInItRuns) {
  // Three pages: one with three lines, one empty and one with a single line. The lines contain a
  // script tag, an ampersand, parentheses and a backslash, which must come through unchanged.
  pages["https://a.test/doc.pdf"] = {
      miniPdf({{"Agreement", "<script>window.ran = 1</script>", "A&B (1) \\ 2"}, {}, {"Page three"}})};
  load("https://a.test/doc.pdf");
  EXPECT_EQ(texts(), (std::vector<std::string>{"Agreement", "<script>window.ran = 1</script>", "A&B (1) \\ 2",
                                               "Page three"}));
  // One div for each page, the empty one included, although it adds no text item.
  EXPECT_EQ(view->evaluate("document.getElementsByTagName('div').length"), "3");
  EXPECT_EQ(view->evaluate("typeof window.ran"), "undefined");
  EXPECT_EQ(delegate->events.back(), "finish");

  const std::string whole = miniPdf({{"x"}});
  // A readable document but for its catalog's number, far above its size: poppler would rebuild
  // the table (and read the page); it is refused instead.
  std::string renumbered = whole;
  // The object's number and the reference to it in the trailer are changed together, so the
  // catalog can still be found and only its number is out of range.
  renumbered.replace(renumbered.find("\n1 0 obj"), 8, "\n70000 0 obj");
  renumbered.replace(renumbered.find("/Root 1 0 R"), 11, "/Root 70000 0 R");
  for (const std::string& bad : {std::string("%PDF-1.4\n"), std::string("%PDF-1.4\n1 0 obj <<"),
                                 std::string("%PDF-") + std::string(4096, '\xff'), whole.substr(0, 20),
                                 // A few hundred bytes naming object 13333333 (or a table of that
                                 // size): refused before any table is sized by it.
                                 "%PDF-1.4\n13333333 0 obj\n" + whole.substr(whole.find("<<")),
                                 whole.substr(0, whole.find("/Size")) + "/Size 13333333 >>\n", renumbered}) {
    // The broken documents hold unprintable bytes, so a failure is identified by the document's
    // size.
    SCOPED_TRACE(bad.size());
    pages["https://a.test/bad.pdf"] = {bad};
    load("https://a.test/bad.pdf");
    EXPECT_EQ(delegate->events.back(), "fail");
    // The address is still that of the good document: a failed load must not replace the page, and
    // each bad document is tried with that page showing.
    EXPECT_EQ(view->url(), "https://a.test/doc.pdf");
  }
}

}  // namespace
}  // namespace lumo::testing
