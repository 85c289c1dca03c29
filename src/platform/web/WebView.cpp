/*
 * Loads web pages and runs their scripts in a Duktape heap, with the markup parsed natively and
 * handed to a prelude script as JSON text. A load takes a new generation number in beginLoad,
 * fetches its body, and reaches commit, which builds a fresh Page and passes its scripts to
 * runScripts; the load ends in finishLoad or failLoad. Late answers are dropped by comparing that
 * number or by finding that the page has lost its view. Scripts call back through __native, whose
 * functions find their Page in the heap's stash. Cookies, the package root and the step budget are
 * shared by all views, while history belongs to each view.
 */
#include "platform/web/WebView.h"

#include <duktape.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/Bundle.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/SharedLibrary.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Singletons.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/AlertView.h"
#include "platform/web/HtmlDocument.h"
#include "platform/web/ScriptSteps.h"
#include "platform/web/WebPrelude.h"

namespace lumo::platform::web {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* kWebTag = "web";
// A page's script heap may not grow beyond this; an allocation over it fails as a script error.
constexpr size_t kPageHeapLimit = size_t{64} << 20;

// Shared by every view in the process; the mutex guards both fields, and cookiesFor and
// packageRoot return copies so that no reference outlives the lock.
struct WebState {
  std::mutex mutex;
  std::map<std::string, std::map<std::string, std::string>> cookies;  // origin -> name -> value
  std::string packageRoot;                                             // empty: the package's www
};

// Built on first use and not deleted, so it can still be used while other statics are being
// destroyed. The reset hook empties the object in place, which keeps references handed out earlier
// valid.
WebState& webState() {
  static WebState* state = [] {
    auto* s = new WebState;
    Singletons::registerReset("WebView", [s] {
      std::lock_guard g(s->mutex);
      s->cookies.clear();
      s->packageRoot.clear();
    });
    return s;
  }();
  return *state;
}

// One "name=value; attributes" cookie text into the origin's jar.
void storeCookie(const std::string& origin, const std::string& text) {
  // Only the text before the first ';' names the cookie, and only its first '=' splits it:
  // "sid=a=b; Path=/" stores "a=b" under "sid". A text without '=' or with an empty name is
  // ignored.
  std::string pair = text.substr(0, text.find(';'));
  size_t eq = pair.find('=');
  if (eq == std::string::npos) return;
  auto trim = [](std::string s) {
    size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
  };
  std::string name = trim(pair.substr(0, eq)), value = trim(pair.substr(eq + 1));
  if (name.empty()) return;
  std::string lower = text;
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The search runs on a lower-case copy because attribute names come in any case. A zero or
  // negative max-age removes the cookie; no other attribute is consulted.
  bool expired = lower.find("max-age=0") != std::string::npos || lower.find("max-age=-") != std::string::npos;
  auto& s = webState();
  std::lock_guard g(s.mutex);
  if (expired)
    s.cookies[origin].erase(name);
  else
    s.cookies[origin][name] = value;
}

// "set-cookie" headers arrive joined with ", "; an expiry date holds ", " too.
void storeSetCookieHeader(const std::string& origin, const std::string& header) {
  // Cuts at each ", " and then joins back the pieces that do not begin a cookie. "a=1;
  // Expires=Wed, 01 Jan 2031 00:00:00 GMT, b=2" gives three pieces; the second has no '=', so it
  // rejoins the first, and two cookies remain.
  std::vector<std::string> cookies;
  size_t start = 0;
  while (start <= header.size()) {
    size_t comma = header.find(", ", start);
    std::string piece = header.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::string head = piece.substr(0, piece.find(';'));
    // A piece begins a cookie when its part before ';' has a '=' with no space in the name.
    // Looking only before ';' keeps a '=' in a later attribute, as in "01 Jan 2031 00:00:00 GMT;
    // Path=/", from counting.
    bool starts = head.find('=') != std::string::npos && head.substr(0, head.find('=')).find(' ') == std::string::npos;
    if (starts || cookies.empty())
      cookies.push_back(piece);
    else
      cookies.back() += ", " + piece;
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
  for (auto& c : cookies) storeCookie(origin, c);
}

std::string percentDecodePath(const std::string& text) { return net::HttpClient::urlDecode(text); }

// The file of a package address, or nothing when it lies outside the package root.
std::optional<std::string> packageFile(const std::string& url) {
  auto u = WebUrl::parse(url);
  if (!u || u->scheme != "file" || !u->authority.empty()) return std::nullopt;
  std::string path = percentDecodePath(u->path);
  // C file functions end a path at a zero byte, so a decoded one would make the opened file differ
  // from the checked one.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  std::error_code ec;
  fs::path root = fs::weakly_canonical(WebView::packageRoot(), ec);
  if (ec) return std::nullopt;
  // Resolves "..", "." and symbolic links on both sides before they are compared, and works for a
  // file that does not exist; a missing file is reported later, when it is opened.
  fs::path file = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  std::string r = root.string(), f = file.string();
  // The prefix must be followed by '/'. With the root "/app/www", "/app/www/a.html" passes, while
  // "/app/www2/a.html" and the root itself do not.
  if (f.size() <= r.size() || f.compare(0, r.size(), r) != 0 || f[r.size()] != '/') return std::nullopt;
  return f;
}

// How many steps (loop tests, function entries) one call into a page's scripts may take.
int64_t& stepBudget() {
  // One value for all pages, read when a call from outside enters a page's scripts, so a change
  // reaches a running call only at its next outermost entry.
  static int64_t* budget = [] {
    auto* b = new int64_t(WebView::kDefaultScriptSteps);
    Singletons::registerReset("web.ScriptSteps", [b] { *b = WebView::kDefaultScriptSteps; });
    return b;
  }();
  return *budget;
}

// The script heap's allocator with a budget, and the steps left to the running call.
struct HeapBudget {
  // Sum of the sizes the engine asked for; the headers in front of the blocks are not counted.
  size_t used = 0;
  // Refilled by the outermost Page::Entry and counted down by jsStep.
  int64_t stepsLeft = 0;
  bool stepsSpent = false;  // for good: the page's scripts were stopped
};
// Room in front of each block for its size, since the engine passes only the pointer when it
// frees. The full sixteen bytes, more than the size needs, keep the returned pointer aligned for
// any type on common 64-bit platforms.
constexpr size_t kAllocHeader = 16;

void* budgetAlloc(void* udata, duk_size_t size) {
  auto* b = static_cast<HeapBudget*>(udata);
  if (size == 0) return nullptr;
  // On a null result Duktape collects garbage and tries again before it raises an error, so
  // reaching the limit does not at once fail the script.
  if (b->used + size > kPageHeapLimit) return nullptr;
  auto* p = static_cast<char*>(std::malloc(size + kAllocHeader));
  if (!p) return nullptr;
  std::memcpy(p, &size, sizeof size);
  b->used += size;
  return p + kAllocHeader;
}

// Steps back from the pointer the engine holds to the real start of the block; passing the
// engine's own pointer to free would corrupt the heap.
void budgetFree(void* udata, void* ptr) {
  if (!ptr) return;
  auto* b = static_cast<HeapBudget*>(udata);
  char* p = static_cast<char*>(ptr) - kAllocHeader;
  duk_size_t size;
  std::memcpy(&size, p, sizeof size);
  b->used -= size;
  std::free(p);
}

void* budgetRealloc(void* udata, void* ptr, duk_size_t size) {
  if (!ptr) return budgetAlloc(udata, size);
  if (size == 0) {
    budgetFree(udata, ptr);
    return nullptr;
  }
  auto* b = static_cast<HeapBudget*>(udata);
  char* p = static_cast<char*>(ptr) - kAllocHeader;
  duk_size_t old;
  std::memcpy(&old, p, sizeof old);
  // Only growth is checked, so a shrink is let through even at the limit. Testing size > old first
  // also keeps the unsigned difference from wrapping.
  if (size > old && b->used + (size - old) > kPageHeapLimit) return nullptr;
  auto* q = static_cast<char*>(std::realloc(p, size + kAllocHeader));
  // A failed realloc leaves the old block as it was, so its header and the used count must stay
  // untouched here.
  if (!q) return nullptr;
  std::memcpy(q, &size, sizeof size);
  b->used = b->used - old + size;
  return q + kAllocHeader;
}

// Duktape does not allow its fatal handler to return, hence the abort. It is reached by errors
// raised outside a protected call, which is why run and call use the protected forms.
void heapFatal(void*, const char* msg) {
  LOG_ERROR(kWebTag, "script engine failure: {}", msg ? msg : "");
  std::abort();
}

// The safe conversion turns even an error thrown by a script's toString into text, so it raises
// nothing across the C++ frames. It replaces the value at idx with its text; undefined and null
// give an empty string.
std::string stackText(duk_context* ctx, duk_idx_t idx) {
  if (duk_is_undefined(ctx, idx) || duk_is_null(ctx, idx)) return {};
  duk_size_t len = 0;
  const char* s = duk_safe_to_lstring(ctx, idx, &len);
  return s ? std::string(s, len) : std::string();
}

std::string argText(duk_context* ctx, duk_idx_t idx) {
  if (duk_is_undefined(ctx, idx) || duk_is_null(ctx, idx)) return {};
  return stackText(ctx, idx);
}

// poppler's page texts, from the module loaded with the first document shown.
using PdfPages = int (*)(const char*, size_t, void (*)(void*, const char*, size_t), void*);
// Looked up once and remembered for the life of the process, a failure included: when the module
// or its function is missing, later documents are refused without another try.
PdfPages pdfPages() {
  static PdfPages pages = []() -> PdfPages {
    PdfPages fn = nullptr;
    void* h = SharedLibrary::open(LUMO_PDF_MODULE);
    return h && SharedLibrary::bind(h, "lumo_pdf_pages", fn) ? fn : nullptr;
  }();
  return pages;
}

// Goes by the first bytes of the body, not by a content type; a body shorter than five bytes
// simply does not match.
bool isPdf(const std::string& body) { return body.compare(0, 5, "%PDF-") == 0; }

// The document's text is parsed again as HTML, so a line such as "a<b" must become "a&lt;b" or it
// would open a tag.
void appendEscaped(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
}

// A PDF document shown as its text: a section per page, a paragraph per line; no scripts.
std::optional<std::string> pdfAsHtml(const std::string& bytes) {
  auto pages = pdfPages();
  if (!pages) return std::nullopt;
  std::vector<std::string> texts;
  // The module takes a plain function pointer, so the lambda captures nothing and reaches the
  // vector through the context argument. It copies the text at once and relies on no buffer of the
  // module afterwards.
  auto collect = [](void* context, const char* text, size_t n) {
    static_cast<std::vector<std::string>*>(context)->emplace_back(text, n);
  };
  if (pages(bytes.data(), bytes.size(), collect, &texts) < 0) return std::nullopt;
  std::string html = "<html><head><title></title></head><body>";
  for (auto& text : texts) {
    html += "<div class=\"page\">";
    size_t from = 0;
    // Blank lines make no paragraph: "A\r\n\nB" gives one for "A", its '\r' trimmed, none for the
    // empty line, and one for "B".
    while (from < text.size()) {
      size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      std::string_view line(text.data() + from, end - from);
      while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\f')) line.remove_suffix(1);
      if (!line.empty()) {
        html += "<p>";
        appendEscaped(html, line);
        html += "</p>";
      }
      // Moves past the '\n'. On the last line end is the text's size, so from goes beyond it and
      // the loop ends.
      from = end + 1;
    }
    html += "</div>";
  }
  return html + "</body></html>";
}

// The step function every page loop test and function entry calls.
duk_ret_t jsStep(duk_context* ctx) {
  // The heap's allocator data is the page's HeapBudget, so the counter is reached without a
  // property lookup, which matters in a function called at every loop test.
  duk_memory_functions funcs;
  duk_get_memory_functions(ctx, &funcs);
  auto* budget = static_cast<HeapBudget*>(funcs.udata);
  if (!budget->stepsSpent && budget->stepsLeft > 0) {
    --budget->stepsLeft;
    duk_push_true(ctx);  // loop tests read `step() && (test)`
    return 1;
  }
  // The flag is set just after this, so the warning appears once per page however many steps are
  // refused later.
  if (!budget->stepsSpent) LOG_WARN(kWebTag, "a page script ran too long; the page's scripts are stopped");
  budget->stepsSpent = true;
  // A script may catch this error, but its next loop test or function entry throws again, so it
  // cannot keep running.
  return duk_error(ctx, DUK_ERR_RANGE_ERROR, "script ran too long");
}

// Runs after the prelude: the step function cannot be replaced, and code a page makes from text
// (eval, Function, string timers) is counted like its scripts.
constexpr const char* kCountedCodeFromText = R"JS((function (g, N) {
  var E = g.eval, FP = Function.prototype, slice = Array.prototype.slice;
  function counted(src) {
    var r = N.countSteps(src);
    if (r === null) throw new SyntaxError('script refused');
    return r;
  }
  g.eval = function (src) { return typeof src === 'string' ? E(counted(src)) : src; };
  var F = function () {
    var a = slice.call(arguments);
    var body = a.length ? String(a.pop()) : '';
    var params = [];
    for (var i = 0; i < a.length; i++) params.push(String(a[i]));
    return E(counted('(function anonymous(' + params.join(',') + '\n){' + body + '\n})'));
  };
  F.prototype = FP;
  FP.constructor = F;
  g.Function = F;
})(this, __native);)JS";

}  // namespace

// One document's script heap and its identity. The view holds it by shared_ptr, and a running call
// or a pending script fetch may hold it longer; a null view then marks it as detached, and viewOf
// returns nothing to its native calls.
struct WebView::Page {
  HeapBudget budget;
  duk_context* ctx = nullptr;
  WebView* view = nullptr;  // cleared when the page is replaced or the view goes
  std::string url;
  // The text "null" stands for no usable origin; scripts of such a page can neither read nor store
  // cookies.
  std::string origin;

  // The heap gets the address of budget, which must outlive it; the destructor body destroys the
  // heap before the members go. ctx stays null when the heap cannot be created, and commit checks
  // for that.
  Page() { ctx = duk_create_heap(budgetAlloc, budgetRealloc, budgetFree, &budget, heapFatal); }
  ~Page() {
    if (ctx) duk_destroy_heap(ctx);
  }
  // The heap points at budget and its stash at this object, so a copied or moved Page would leave
  // both pointing at the wrong one.
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Scripts cannot reach the global stash, so they cannot change the pointer. Null comes back
  // until install has stored it. Both pushed values are popped, leaving the caller's stack as it
  // was.
  static Page* of(duk_context* ctx) {
    duk_push_global_stash(ctx);
    duk_get_prop_string(ctx, -1, "page");
    auto* p = static_cast<Page*>(duk_get_pointer(ctx, -1));
    duk_pop_2(ctx);
    return p;
  }

  // Runs source text in the global scope, its steps counted; the result as text. False on a
  // script error (a script that cannot be counted is one) and once the page's scripts are stopped.
  bool run(const std::string& source, std::string* result = nullptr) {
    // Tested before counting, since a page stopped once stays stopped: only a new Page starts with
    // a clear flag.
    if (budget.stepsSpent) return false;
    auto counted = ScriptSteps::instrument(source);
    if (!counted) {
      if (view) ++view->scriptErrors_;
      return false;
    }
    return runTrusted(*counted, result);
  }

  // Runs our own source text (the prelude) as it is.
  bool runTrusted(const std::string& source, std::string* result = nullptr) {
    Entry entry(*this);
    // The protected form leaves exactly one value, result or error, so a single pop below restores
    // the stack in both cases.
    bool ok = duk_peval_lstring(ctx, source.data(), source.size()) == 0;
    if (ok && result) *result = stackText(ctx, -1);
    duk_pop(ctx);
    // The view is read after the script has run because the script may have led to the page being
    // detached.
    if (!ok && view) ++view->scriptErrors_;
    return ok;
  }

  // Calls a global function with text arguments.
  bool call(const char* name, const std::vector<std::string>& args, std::string* result = nullptr) {
    // Does not look at stepsSpent, so the prelude's functions can still be called on a stopped
    // page; counted page code they enter throws at its first step.
    Entry entry(*this);
    duk_get_global_string(ctx, name);
    // A missing global is pushed as undefined and must be popped too. It returns false without
    // counting as a script error.
    if (!duk_is_function(ctx, -1)) {
      duk_pop(ctx);
      return false;
    }
    for (auto& a : args) duk_push_lstring(ctx, a.data(), a.size());
    bool ok = duk_pcall(ctx, static_cast<duk_idx_t>(args.size())) == 0;
    if (ok && result) *result = stackText(ctx, -1);
    duk_pop(ctx);
    if (!ok && view) ++view->scriptErrors_;
    return ok;
  }

  bool scriptsStopped() const { return budget.stepsSpent; }

  // Each call from outside into the scripts gets the whole step budget.
  struct Entry {
    explicit Entry(Page& p) : page(p) {
      // Only the outermost entry refills the budget; otherwise a script could renew it by running
      // more text through __native. With a budget of 1000 and 400 steps used, a nested run starts
      // with the 600 that are left.
      if (page.depth++ == 0) page.budget.stepsLeft = stepBudget();
    }
    ~Entry() { --page.depth; }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    Page& page;
  };
  // How many entries are open on this page; zero means no script of it is running.
  int depth = 0;

  void install();
};

namespace {

using PageRef = std::shared_ptr<WebView::Page>;

// Loads a page or script: http(s) through the HTTP client, file: from the package.
void fetchResource(const WebRequest& request, std::function<void(const std::string& body, const std::string& url)> ok,
                   std::function<void(const std::string& error)> fail, uint64_t* requestId) {
  std::string scheme = WebUrl::schemeOf(request.url);
  if (scheme == "http" || scheme == "https") {
    auto u = WebUrl::parse(request.url);
    std::string origin = u ? u->origin() : "null";
    net::HttpRequest r;
    // Methods other than POST are sent as GET.
    r.method = request.method == "POST" ? "POST" : "GET";
    // The fragment stays with the page; the server never sees it.
    size_t hash = request.url.find('#');
    // "/a#x" is sent as "/a", and "#x" is put back on the answer's address so that the page still
    // sees it.
    std::string fragment = hash == std::string::npos ? std::string() : request.url.substr(hash);
    r.url = request.url.substr(0, hash);
    r.body = request.body;
    r.callbackLoop = &RunLoop::main();
    std::string agent = UserDefaults::standard().string("UserAgent");
    // A line break in the value would split the header into two, so such a value is not sent.
    if (!agent.empty() && agent.find_first_of("\r\n") == std::string::npos) r.headers.emplace_back("User-Agent", agent);
    std::string cookie = WebView::cookiesFor(origin);
    if (!cookie.empty()) r.headers.emplace_back("Cookie", cookie);
    if (r.method == "POST") r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    auto id = net::HttpClient::shared().send(
        std::move(r),
        [origin, ok, fragment](const net::HttpResponse& resp) {
          auto it = resp.headers.find("set-cookie");
          auto final = WebUrl::parse(resp.url);
          // After a redirect the cookies belong to the origin that answered, not the one asked;
          // the requested origin serves only when the answer's address cannot be parsed.
          if (it != resp.headers.end()) storeSetCookieHeader(final ? final->origin() : origin, it->second);
          ok(resp.body, resp.url.empty() ? std::string() : resp.url + fragment);
        },
        [fail](const net::HttpError& e) { fail(e.message.empty() ? net::toString(e.kind) : e.message); });
    // Only network loads have an id to cancel. For other schemes the caller's value stays as it
    // was, zero after beginLoad.
    if (requestId) *requestId = id;
    return;
  }
  if (scheme == "file") {
    // Resolved now, against the package root in force when the load was asked for; the reading
    // happens later on the main loop.
    auto file = packageFile(request.url);
    std::string url = request.url;
    // Posted instead of called directly, so that callers get their answer only after this function
    // has returned, as they do for the other local results below.
    RunLoop::main().post([file, url, ok, fail] {
      if (!file) return fail("not a package page");
      std::ifstream in(*file, std::ios::binary);
      if (!in) return fail("no such page");
      std::ostringstream s;
      s << in.rdbuf();
      ok(s.str(), url);
    });
    return;
  }
  if (request.url == "about:blank") {
    RunLoop::main().post([ok] { ok("", "about:blank"); });
    return;
  }
  RunLoop::main().post([fail] { fail("unsupported address"); });
}

// Null once the page has been replaced or the view is gone; native calls test it so that a script
// still running in an old page cannot act on the view.
WebView* viewOf(duk_context* ctx) {
  auto* p = WebView::Page::of(ctx);
  return p ? p->view : nullptr;
}

duk_ret_t jsResolve(duk_context* ctx) {
  auto* p = WebView::Page::of(ctx);
  std::string ref = argText(ctx, 0);
  std::string r = p ? WebUrl::resolve(p->url, ref) : ref;
  duk_push_lstring(ctx, r.data(), r.size());
  return 1;
}

duk_ret_t jsUrl(duk_context* ctx) {
  auto* p = WebView::Page::of(ctx);
  duk_push_string(ctx, p ? p->url.c_str() : "");
  return 1;
}

duk_ret_t jsOrigin(duk_context* ctx) {
  auto* p = WebView::Page::of(ctx);
  duk_push_string(ctx, p ? p->origin.c_str() : "null");
  return 1;
}

duk_ret_t jsAlert(duk_context* ctx) {
  if (!viewOf(ctx)) return 0;
  auto* p = WebView::Page::of(ctx);
  auto u = WebUrl::parse(p->url);
  // The page's host serves as the title; it is empty when the address does not parse.
  AlertView::make(u ? u->host() : std::string(), argText(ctx, 0), nullptr, std::string("确定"))->show();
  return 0;
}

duk_ret_t jsParseFragment(duk_context* ctx) {
  // Bytes that are not valid UTF-8 become replacement characters. Without that mode dump throws,
  // and a C++ exception must not pass through the engine's C frames.
  std::string text =
      HtmlDocument::parseFragment(argText(ctx, 0)).dump(-1, ' ', false, json::error_handler_t::replace);
  duk_push_lstring(ctx, text.data(), text.size());
  return 1;
}

duk_ret_t jsCookie(duk_context* ctx) {
  auto* p = WebView::Page::of(ctx);
  // Pages without an origin have the same "null" text, so giving it a jar would let unrelated
  // pages share cookies.
  std::string c = p && p->origin != "null" ? WebView::cookiesFor(p->origin) : std::string();
  duk_push_lstring(ctx, c.data(), c.size());
  return 1;
}

duk_ret_t jsSetCookie(duk_context* ctx) {
  auto* p = WebView::Page::of(ctx);
  if (p && p->origin != "null") storeCookie(p->origin, argText(ctx, 0));
  return 0;
}

// The web engine's user agent: the user-defaults "UserAgent" (registered or set) when there is
// one, else the HTTP client's.
std::string webUserAgent() {
  std::string ua = UserDefaults::standard().string("UserAgent");
  return ua.empty() ? net::HttpClient::shared().userAgent() : ua;
}

duk_ret_t jsUserAgent(duk_context* ctx) {
  std::string ua = webUserAgent();
  duk_push_lstring(ctx, ua.data(), ua.size());
  return 1;
}

}  // namespace

// The native calls a page's scripts make (all through __native).
struct WebViewNative {
  // Arguments are the address, the kind of navigation, the method and the body. The script gets
  // back whether the request was accepted, false also when the view is gone.
  static duk_ret_t navigate(duk_context* ctx) {
    WebView* v = viewOf(ctx);
    bool accepted = false;
    if (v) {
      WebRequest r{argText(ctx, 0), argText(ctx, 2) == "POST" ? "POST" : "GET", argText(ctx, 3)};
      // Holds the view during the call, since the delegate asked there may drop the last outside
      // reference.
      auto keep = v->weakSelf().lock();
      if (keep) v->navigateFromPage(r, argText(ctx, 1), accepted);
    }
    duk_push_boolean(ctx, accepted);
    return 1;
  }
  // Null tells the eval and Function wrappers that the text cannot be counted, and they throw a
  // SyntaxError.
  static duk_ret_t countSteps(duk_context* ctx) {
    auto counted = ScriptSteps::instrument(argText(ctx, 0));
    if (counted)
      duk_push_lstring(ctx, counted->data(), counted->size());
    else
      duk_push_null(ctx);
    return 1;
  }
  static duk_ret_t scriptError(duk_context* ctx) {
    if (WebView* v = viewOf(ctx)) ++v->scriptErrors_;
    return 0;
  }
  // Runs inside the script call that asked for it, so it draws on the steps that call has left.
  static duk_ret_t runScript(duk_context* ctx) {
    auto* p = WebView::Page::of(ctx);
    if (p) p->run(argText(ctx, 0));
    return 0;
  }
  static duk_ret_t fetchScript(duk_context* ctx) {
    WebView* v = viewOf(ctx);
    if (!v) return 0;
    std::string url = argText(ctx, 0);
    auto* p = WebView::Page::of(ctx);
    auto target = WebUrl::parse(url);
    // Two "null" origins compare equal without being the same place, so in that case the target
    // must also be a file: address, which fetchResource then holds to the package root.
    if (!target || target->origin() != p->origin || (p->origin == "null" && target->scheme != "file")) return 0;
    // Held weakly so that a slow answer does not keep a replaced page alive. No request id is kept
    // either: the view test in the callback is what drops a late script.
    std::weak_ptr<WebView::Page> weakPage = v->page_;
    fetchResource(
        WebRequest{url},
        [weakPage](const std::string& body, const std::string&) {
          auto page = weakPage.lock();
          if (page && page->view) page->run(body);
        },
        [](const std::string&) {}, nullptr);
    return 0;
  }
  static duk_ret_t setTimer(duk_context* ctx) {
    WebView* v = viewOf(ctx);
    if (!v) return 0;
    int id = duk_to_int(ctx, 0);
    double ms = duk_to_number(ctx, 1);
    // Written as a negation so that NaN, which fails every comparison, also becomes zero.
    if (!(ms >= 0)) ms = 0;
    // The cap, about eleven and a half days, keeps the conversion to microseconds in range: 1e9 ms
    // is 1e12 of them, well inside 64 bits.
    if (ms > 1e9) ms = 1e9;
    std::weak_ptr<WebView::Page> weakPage = v->page_;
    auto weakView = v->weakSelf();
    // The view as owner and a key such as "t7" let clearTimer cancel one timer, while commit and
    // the destructor cancel by owner alone.
    RunLoop::main().postDelayed(
        std::chrono::microseconds(static_cast<int64_t>(ms * 1000)),
        [weakPage, weakView, id] {
          auto page = weakPage.lock();
          auto view = weakView.lock();
          // The page must still be the one this view shows; timer ids belong to one page, and the
          // same id may mean another callback in the next.
          if (page && view && page->view == view.get()) page->call("__lumo_timer", {std::to_string(id)});
        },
        v, "t" + std::to_string(id));
    return 0;
  }
  static duk_ret_t clearTimer(duk_context* ctx) {
    if (WebView* v = viewOf(ctx)) RunLoop::main().cancel(v, "t" + std::to_string(duk_to_int(ctx, 0)));
    return 0;
  }
  static duk_ret_t go(duk_context* ctx) {
    WebView* v = viewOf(ctx);
    int delta = duk_to_int(ctx, 0);
    if (v && delta != 0) {
      auto weakView = v->weakSelf();
      // Posted so that the delegate is asked and the move begins only after the running script has
      // returned.
      RunLoop::main().post([weakView, delta] {
        if (auto view = weakView.lock()) view->go(delta);
      });
    }
    return 0;
  }
  static duk_ret_t reload(duk_context* ctx) {
    if (WebView* v = viewOf(ctx)) {
      auto weakView = v->weakSelf();
      RunLoop::main().post([weakView] {
        if (auto view = weakView.lock()) view->reload();
      });
    }
    return 0;
  }
  static duk_ret_t historyLength(duk_context* ctx) {
    WebView* v = viewOf(ctx);
    duk_push_int(ctx, v ? static_cast<int>(v->history_.size()) : 0);
    return 1;
  }
};

void WebView::Page::install() {
  // The number is the argument count: Duktape fills missing arguments with undefined and drops
  // extra ones, so the functions may read each index up to it. The null entry ends the table.
  static const duk_function_list_entry kNativeCalls[] = {
      {"navigate", WebViewNative::navigate, 4},
      {"runScript", WebViewNative::runScript, 1},
      {"fetchScript", WebViewNative::fetchScript, 1},
      {"setTimer", WebViewNative::setTimer, 2},
      {"clearTimer", WebViewNative::clearTimer, 1},
      {"go", WebViewNative::go, 1},
      {"reload", WebViewNative::reload, 0},
      {"historyLength", WebViewNative::historyLength, 0},
      {"resolve", jsResolve, 1},
      {"url", jsUrl, 0},
      {"origin", jsOrigin, 0},
      {"scriptError", WebViewNative::scriptError, 1},
      {"countSteps", WebViewNative::countSteps, 1},
      {"alert", jsAlert, 1},
      {"parseFragment", jsParseFragment, 1},
      {"cookie", jsCookie, 0},
      {"setCookie", jsSetCookie, 1},
      {"userAgent", jsUserAgent, 0},
      {nullptr, nullptr, 0}};
  // Must come before the prelude runs, since native calls made from there look the page up in the
  // stash.
  duk_push_global_stash(ctx);
  duk_push_pointer(ctx, this);
  duk_put_prop_string(ctx, -2, "page");
  duk_pop(ctx);
  duk_push_global_object(ctx);
  duk_push_object(ctx);
  duk_put_function_list(ctx, -1, kNativeCalls);
  duk_put_prop_string(ctx, -2, "__native");
  // The step function: neither writable nor configurable, so a page cannot replace it.
  duk_push_string(ctx, ScriptSteps::kStepFunction);
  duk_push_c_function(ctx, jsStep, 0);
  // A HAVE flag without its matching value flag sets that attribute to false, so the function is
  // also left out of for-in loops. The indexes count from the top: the value, its name, then the
  // global object at -3.
  duk_def_prop(ctx, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_HAVE_WRITABLE | DUK_DEFPROP_HAVE_CONFIGURABLE |
                            DUK_DEFPROP_HAVE_ENUMERABLE);
  duk_pop(ctx);
  runTrusted(webPrelude());
  // Comes second and needs __native, set above. The prelude has already run uncounted by then,
  // while page scripts find only the counting eval and Function.
  runTrusted(kCountedCodeFromText);
}

// Zero or a negative count restores the default.
void WebView::setScriptStepBudget(int64_t steps) { stepBudget() = steps > 0 ? steps : kDefaultScriptSteps; }

bool WebView::scriptsStopped() const { return page_ && page_->scriptsStopped(); }

WebView::WebView() = default;
WebView::WebView(Rect frame) : View(frame) {}

WebView::~WebView() {
  // A pending script fetch may hold the page beyond this point; clearing the pointer keeps the
  // page from touching a destroyed view.
  if (page_) page_->view = nullptr;
  if (requestId_) net::HttpClient::shared().cancel(requestId_);
  RunLoop::main().cancel(this);
}

// Empty when no shared_ptr owns the view, as during construction. Load callbacks find the view
// only through this, so a view must be shared for a load to complete.
std::weak_ptr<WebView> WebView::weakSelf() {
  auto self = weak_from_this().lock();
  return std::static_pointer_cast<WebView>(self);
}

void WebView::setPackageRoot(const std::string& dir) {
  auto& s = webState();
  std::lock_guard g(s.mutex);
  s.packageRoot = dir;
}

std::string WebView::packageRoot() {
  auto& s = webState();
  {
    std::lock_guard g(s.mutex);
    if (!s.packageRoot.empty()) return s.packageRoot;
  }
  // Reached with the lock already released, as the inner scope ends above.
  return Bundle::resourcesDir() + "/www";
}

std::string WebView::packageUrl(const std::string& relative) {
  std::error_code ec;
  // Resolved in the same way as in packageFile, so that an address made here matches the root it
  // is checked against.
  fs::path root = fs::weakly_canonical(packageRoot(), ec);
  std::string path = (root / relative).string();
  return "file://" + net::HttpClient::escapeUrl(path);
}

bool WebView::isPackageUrl(const std::string& url) { return packageFile(url).has_value(); }

// Joins the jar as "a=1; b=2", in name order because the map is sorted; an origin without cookies
// gives an empty string.
std::string WebView::cookiesFor(const std::string& origin) {
  auto& s = webState();
  std::lock_guard g(s.mutex);
  std::string out;
  auto it = s.cookies.find(origin);
  if (it == s.cookies.end()) return out;
  for (auto& [name, value] : it->second) {
    if (!out.empty()) out += "; ";
    out += name + "=" + value;
  }
  return out;
}

// Without a delegate, or once it is gone, every request is allowed.
bool WebView::askDelegate(const WebRequest& request, NavigationType type) {
  auto d = delegate_.lock();
  return !d || d->webView_shouldStartLoadWithRequest_navigationType(*this, request, type);
}

void WebView::loadRequest(const WebRequest& request) {
  // Asked before beginLoad, so a refused request leaves a load already under way alone.
  if (!askDelegate(request, NavigationType::Other)) return;
  startLoad(request, NavigationType::Other, -1);
}

void WebView::loadHTMLString(const std::string& html, const std::string& baseUrl) {
  // The empty base becomes a real address here because the history entry, the delegate and the
  // page's origin all use it.
  WebRequest r{baseUrl.empty() ? "about:blank" : baseUrl};
  if (!askDelegate(r, NavigationType::Other)) return;
  startHtml(html, r.url, -1);
}

// Returns the number the load's later steps must match, or nothing when the delegate started
// another load. In that case the caller must stop at once, since requestId_ and loading_ now
// belong to the newer load.
std::optional<uint64_t> WebView::beginLoad() {
  // Raised before the old request is cancelled, so an answer already on its way no longer matches.
  uint64_t gen = ++generation_;
  if (requestId_) net::HttpClient::shared().cancel(requestId_);
  requestId_ = 0;
  loading_ = true;
  if (auto d = delegate_.lock()) d->webViewDidStartLoad(*this);
  // The delegate may have started another load meanwhile.
  if (gen != generation_) return std::nullopt;
  return gen;
}

void WebView::startLoad(const WebRequest& request, NavigationType, int historyIndex) {
  auto began = beginLoad();
  if (!began) return;
  uint64_t gen = *began;
  auto weak = weakSelf();
  // Carried by the callback and put into the history only by commit, so a load that fails before
  // then leaves the history as it was.
  HistoryEntry entry{request, false, {}};
  fetchResource(
      request,
      [weak, gen, entry, historyIndex](const std::string& body, const std::string& url) {
        auto self = weak.lock();
        if (!self) return;
        // The answer's address, which differs from the request's after a redirect; empty means the
        // client reported none.
        const std::string& address = url.empty() ? entry.request.url : url;
        if (!isPdf(body)) return self->commit(gen, body, address, entry, historyIndex);
        // The text version goes through commit like any page, and the history entry keeps the
        // document's address, so a reload fetches it again.
        auto html = pdfAsHtml(body);
        if (!html) return self->failLoad(gen, "not a readable document");
        self->commit(gen, *html, address, entry, historyIndex);
      },
      [weak, gen](const std::string& error) {
        if (auto self = weak.lock()) self->failLoad(gen, error);
      },
      &requestId_);
}

void WebView::startHtml(const std::string& html, const std::string& baseUrl, int historyIndex) {
  auto began = beginLoad();
  if (!began) return;
  uint64_t gen = *began;
  auto weak = weakSelf();
  HistoryEntry entry{WebRequest{baseUrl}, true, html};
  // Posted although the text is at hand, so the load ends after the caller returns, as a network
  // load does. There is no request to cancel; the generation alone makes it stale.
  RunLoop::main().post([weak, gen, html, baseUrl, entry, historyIndex] {
    if (auto self = weak.lock()) self->commit(gen, html, baseUrl, entry, historyIndex);
  });
}

void WebView::commit(uint64_t generation, const std::string& html, const std::string& url, const HistoryEntry& entry,
                     int historyIndex) {
  // A newer load or stopLoading has raised the number since, and nothing of this answer may be
  // used.
  if (generation != generation_) return;
  requestId_ = 0;
  if (page_) page_->view = nullptr;
  // Drops the old page's timers. It must come before the new page runs any script, because new
  // timers have the same owner and would be cancelled too.
  RunLoop::main().cancel(this);

  if (historyIndex == kReplaceCurrentEntry && historyIndex_ >= 0 &&
      historyIndex_ < static_cast<int>(history_.size())) {
    // location.replace: the new page takes the place of the current entry (going back skips it).
    history_[historyIndex_] = entry;
  } else if (historyIndex < 0) {
    // A new page cuts off what lay ahead: with A, B, C and the index at A, loading D leaves A, D
    // and the index at 1.
    if (historyIndex_ + 1 < static_cast<int>(history_.size())) history_.resize(historyIndex_ + 1);
    history_.push_back(entry);
    historyIndex_ = static_cast<int>(history_.size()) - 1;
  } else if (historyIndex < static_cast<int>(history_.size())) {
    // Back, forward and reload only move the index; the entry keeps its place.
    historyIndex_ = historyIndex;
  }
  // Stores the address finally reached, so a reload goes there directly and not through the
  // redirect again.
  if (historyIndex_ >= 0 && !entry.isHtml) history_[historyIndex_].request.url = url;

  auto page = std::make_shared<Page>();
  page->view = this;
  page->url = url;
  auto u = WebUrl::parse(url);
  page->origin = u ? u->origin() : "null";
  // Set before any script runs, so url() and the view's other methods already answer for the new
  // page.
  page_ = page;
  if (!page->ctx) return failLoad(generation, "no script engine");
  page->install();
  // Invalid UTF-8 from the page is replaced, as dump would otherwise throw and leave the load
  // unfinished.
  std::string tree = HtmlDocument::parse(html).dump(-1, ' ', false, json::error_handler_t::replace);
  page->call("__lumo_boot", {tree});
  if (documentStart_) {
    // Runs once the prelude has the tree but before the page's own scripts, and is counted like
    // them.
    std::string early = documentStart_(url);
    if (!early.empty()) page->run(early);
  }
  std::string scriptsText;
  page->call("__lumo_pageScripts", {}, &scriptsText);
  std::vector<std::pair<bool, std::string>> scripts;  // (external, source or address)
  // With exceptions off, bad text gives a discarded value that is no array, so the page simply has
  // no scripts to run.
  auto list = json::parse(scriptsText, nullptr, false);
  if (list.is_array()) {
    for (auto& s : list) {
      if (s.contains("src") && s["src"].is_string()) scripts.emplace_back(true, s["src"].get<std::string>());
      if (s.contains("text") && s["text"].is_string()) scripts.emplace_back(false, s["text"].get<std::string>());
    }
  }
  runScripts(generation, page, std::move(scripts), 0);
}

// Runs the scripts strictly in list order. An external one suspends the loop: its answer runs it
// and calls this method again with the index after it, so later scripts wait for it.
void WebView::runScripts(uint64_t generation, std::shared_ptr<Page> page,
                         std::vector<std::pair<bool, std::string>> scripts, size_t next) {
  auto weak = weakSelf();
  for (; next < scripts.size(); ++next) {
    // The previous script may have caused another load or a stop, so both are tested before each
    // one.
    if (generation != generation_ || page_ != page) return;
    auto& [external, text] = scripts[next];
    if (!external) {
      page->run(text);
      continue;
    }
    auto target = WebUrl::parse(text);
    bool sameOrigin = target && target->origin() == page->origin && (page->origin != "null" || target->scheme == "file");
    // An external script from another origin is skipped, and the ones after it still run.
    if (!sameOrigin) continue;
    // Moving a vector hands over its buffer, so text still refers to its element, now owned by
    // rest, when the request is built below.
    auto rest = std::make_shared<std::vector<std::pair<bool, std::string>>>(std::move(scripts));
    size_t after = next + 1;
    // A null body means the fetch failed: that script is skipped and the chain goes on. Only one
    // of the two callbacks runs, so the list can be moved out of rest.
    auto resume = [weak, generation, page, rest, after](const std::string* body) {
      auto self = weak.lock();
      if (!self || generation != self->generation_ || self->page_ != page) return;
      if (body) page->run(*body);
      self->runScripts(generation, page, std::move(*rest), after);
    };
    fetchResource(
        WebRequest{text}, [resume](const std::string& body, const std::string&) { resume(&body); },
        [resume](const std::string&) { resume(nullptr); }, &requestId_);
    return;
  }
  // The loop tests only before a script, so the last one needs this check of its own.
  if (generation != generation_ || page_ != page) return;
  requestId_ = 0;
  page->call("__lumo_loaded", {});
  // Tests the generation once more, because the handlers run by the call above may have begun
  // another load.
  finishLoad(generation);
}

void WebView::finishLoad(uint64_t generation) {
  if (generation != generation_) return;
  // Cleared before the delegate is told, so it sees a finished load and may start the next one
  // from its callback.
  loading_ = false;
  if (auto d = delegate_.lock()) d->webViewDidFinishLoad(*this);
}

void WebView::failLoad(uint64_t generation, const std::string& error) {
  if (generation != generation_) return;
  requestId_ = 0;
  loading_ = false;
  LOG_INFO(kWebTag, "a page load failed");  // the reason may name the address (signs, user data)
  if (auto d = delegate_.lock()) d->webView_didFailLoadWithError(*this, error);
}

void WebView::navigateFromPage(const WebRequest& request, const std::string& kind, bool& accepted) {
  // A remote page never leads into the package's own pages (they may hold a bridge or a plug-in).
  if (auto from = WebUrl::parse(url());
      from && from->scheme != "file" && WebUrl::schemeOf(request.url) == "file") {
    LOG_INFO(kWebTag, "a remote page tried to open a package page");
    accepted = false;
    return;
  }
  NavigationType type = kind == "link"   ? NavigationType::LinkClicked
                        : kind == "form" ? NavigationType::FormSubmitted
                                         : NavigationType::Other;
  accepted = askDelegate(request, type);
  // A frame's address is only put to the delegate; its content is not loaded as the view's page.
  if (!accepted || kind == "iframe") return;
  // A change of the fragment alone moves within the page.
  auto now = WebUrl::parse(url());
  auto to = WebUrl::parse(request.url);
  // Both addresses are compared without their fragments: from "/a#x" to "/a#y" both become "/a",
  // so the page and the current history entry take the new address and nothing is loaded. A target
  // without a fragment, or a POST, goes on to a real load.
  if (now && to && request.method == "GET" && to->hasFragment) {
    WebUrl a = *now, b = *to;
    a.hasFragment = b.hasFragment = false;
    a.fragment = b.fragment = "";
    if (a.text() == b.text()) {
      if (page_) page_->url = request.url;
      if (historyIndex_ >= 0) history_[historyIndex_].request.url = request.url;
      return;
    }
  }
  auto weak = weakSelf();
  const int index = kind == "replace" ? kReplaceCurrentEntry : -1;
  // Starts after the calling script has returned, so beginLoad and the delegate do not run inside
  // it.
  RunLoop::main().post([weak, request, type, index] {
    if (auto self = weak.lock()) self->startLoad(request, type, index);
  });
}

void WebView::reload() {
  if (historyIndex_ < 0) return;
  // A copy, because the delegate asked next may start something that changes the history.
  HistoryEntry entry = history_[historyIndex_];
  if (!askDelegate(entry.request, NavigationType::Reload)) return;
  if (entry.isHtml)
    startHtml(entry.html, entry.request.url, historyIndex_);
  else
    startLoad(entry.request, NavigationType::Reload, historyIndex_);
}

void WebView::stopLoading() {
  if (!loading_) return;
  // Makes outstanding answers stale, posted ones included, which have no request id to cancel.
  // Scripts still waiting for a fetch do not run either, and the delegate is not told.
  ++generation_;
  if (requestId_) net::HttpClient::shared().cancel(requestId_);
  requestId_ = 0;
  loading_ = false;
}

bool WebView::canGoBack() const { return historyIndex_ > 0; }
bool WebView::canGoForward() const { return historyIndex_ + 1 < static_cast<int>(history_.size()); }
void WebView::goBack() { go(-1); }
void WebView::goForward() { go(1); }

void WebView::go(int delta) {
  int target = historyIndex_ + delta;
  // With three entries and the index at 2, -1 leads to entry 1, while +1 gives 3 and is ignored.
  // The index itself moves only in commit, so a failed fetch leaves it in place.
  if (delta == 0 || target < 0 || target >= static_cast<int>(history_.size())) return;
  HistoryEntry entry = history_[target];
  if (!askDelegate(entry.request, NavigationType::BackForward)) return;
  if (entry.isHtml)
    startHtml(entry.html, entry.request.url, target);
  else
    startLoad(entry.request, NavigationType::BackForward, target);
}

std::string WebView::url() const { return page_ ? page_->url : std::string(); }

std::string WebView::stringByEvaluatingJavaScriptFromString(const std::string& script) {
  // This copy keeps the page alive while its script runs, since the script may lead to page_ being
  // replaced; keep does the same for the view. tap and type follow the same pattern.
  auto page = page_;
  if (!page) return {};
  auto keep = weakSelf().lock();
  std::string result;
  // A failed or stopped script leaves the result empty, just as one that ends in undefined or null
  // does.
  page->run(script, &result);
  return result;
}

std::string WebView::title() { return evaluate("document.title"); }

std::vector<WebItem> WebView::items() {
  std::vector<WebItem> out;
  auto page = page_;
  if (!page) return out;
  std::string text;
  if (!page->call("__lumo_snapshot", {}, &text)) return out;
  auto list = json::parse(text, nullptr, false);
  if (!list.is_array()) return out;
  // A missing key or a value that is not a string gives an empty text, so an incomplete entry
  // still makes an item.
  auto field = [](const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  for (auto& j : list) {
    WebItem item;
    std::string k = field(j, "k");
    // A kind not named here is shown as plain text.
    item.kind = k == "link" ? WebItem::Kind::Link
                : k == "button" ? WebItem::Kind::Button
                : k == "field"  ? WebItem::Kind::Field
                                : WebItem::Kind::Text;
    item.id = field(j, "id");
    item.text = field(j, "text");
    item.href = field(j, "href");
    item.type = field(j, "type");
    item.name = field(j, "name");
    item.value = field(j, "value");
    item.placeholder = field(j, "placeholder");
    out.push_back(std::move(item));
  }
  return out;
}

bool WebView::tap(const std::string& idOrText) {
  auto page = page_;
  if (!page) return false;
  auto keep = weakSelf().lock();
  std::string result;
  // The script's boolean arrives as text, so success is the word "true"; a script error or a
  // missing function gives false.
  return page->call("__lumo_tap", {idOrText}, &result) && result == "true";
}

bool WebView::type(const std::string& id, const std::string& text) {
  auto page = page_;
  if (!page) return false;
  auto keep = weakSelf().lock();
  std::string result;
  return page->call("__lumo_type", {id, text}, &result) && result == "true";
}

std::string WebView::displayText() const {
  // title() and items() run scripts and so are not const, although this method only reports.
  auto* self = const_cast<WebView*>(this);
  std::ostringstream out;
  if (!page_) {
    out << "  web: (empty)\n";
    return out.str();
  }
  out << "  web: " << self->title() << " <" << url() << ">" << (loading_ ? " (loading)" : "") << "\n";
  for (auto& item : self->items()) {
    switch (item.kind) {
      case WebItem::Kind::Text:
        out << "    " << item.text << "\n";
        break;
      case WebItem::Kind::Link:
        out << "    link #" << item.id << ": [" << item.text << "]\n";
        break;
      case WebItem::Kind::Button:
        out << "    button #" << item.id << ": [" << item.text << "]\n";
        break;
      case WebItem::Kind::Field: {
        // The empty case comes first, so an empty password field shows its placeholder. Otherwise
        // a password shows one star per byte: "abc" becomes "***", and a character outside ASCII
        // takes several.
        std::string shown = item.value.empty() ? "(" + item.placeholder + ")"
                            : item.type == "password" ? std::string(item.value.size(), '*')
                                                      : item.value;
        out << "    field #" << item.id << ": " << shown << "\n";
        break;
      }
    }
  }
  return out.str();
}

}  // namespace lumo::platform::web
