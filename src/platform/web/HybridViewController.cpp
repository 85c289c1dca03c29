/*
 * Carries calls between a packaged page and native plug-ins in both directions. A page's exec call
 * packs its arguments into a hybrid address and loads it in a short-lived iframe; the web view
 * asks its delegate about that load, which is refused and read as a message instead. The message
 * names a service, whose plug-in is made on first use from the package's configuration and the
 * registered factories, then kept by the controller. Results travel back as a script call carrying
 * the callback id, and results from other threads are first moved to the main loop.
 */
#include "platform/web/HybridViewController.h"

#include <mutex>

#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/HttpClient.h"

namespace lumo::platform::web {
namespace {

constexpr const char* kHybridScheme = "hybrid";
constexpr const char* kHybridPrefix = "hybrid://exec?";
constexpr const char* kHybridConfig = "hybrid-plugins.json";

// The process-wide table of plug-in factories. Hold the mutex for each access to the map.
struct PluginClasses {
  std::mutex mutex;
  std::map<std::string, HybridViewController::PluginFactory> factories;
};

// The table is made on first use and never destroyed, so registration from static initialisers
// works in whatever order they run, and late users at exit still find it.
PluginClasses& pluginClasses() {
  static PluginClasses* classes = new PluginClasses;
  return *classes;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, or the loop would not end.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t pos = text.find(from); pos != std::string::npos; pos = text.find(from, pos + to.size()))
    text.replace(pos, from.size(), to);
}

}  // namespace

// JSON allows U+2028 and U+2029 bare inside strings, but older JavaScript engines take them as
// line ends, which would break the literal in the middle. Their escaped forms mean the same in
// both.
std::string scriptLiteral(const Value& value) {
  std::string text = value.toJsonString();
  replaceAll(text, "\u2028", "\\u2028");
  replaceAll(text, "\u2029", "\\u2029");
  return text;
}

Value HybridCommand::argumentAtIndex(size_t i) const {
  if (!arguments.isArray() || i >= arguments.asArray().size()) return Value();
  return arguments.asArray()[i];
}

// The false result stays on the native side: handleMessage drops it, so a page that names an
// unknown action gets neither of its callbacks.
bool HybridPlugin::perform(const HybridCommand& command) {
  auto it = actions_.find(command.action);
  if (it == actions_.end()) return false;
  it->second(command);
  return true;
}

// The closure holds a weak pointer to the controller and copies of the rest, not `this`. A
// delivery still queued therefore neither keeps the screen alive nor touches a plug-in that is
// gone; once the controller is destroyed the result is dropped.
void HybridPlugin::sendPluginResult(const HybridResult& result, const std::string& callbackId) {
  std::weak_ptr<HybridViewController> owner = owner_;
  auto deliver = [owner, result, callbackId] {
    if (auto vc = owner.lock()) vc->sendResult(result, callbackId);
  };
  // On the main thread the page's callback is run before this returns, so an action can see its
  // effects at once; from other threads it runs later, on the main loop.
  if (RunLoop::isMainThread())
    deliver();
  else
    RunLoop::main().post(deliver);
}

void HybridPlugin::runInBackground(std::function<void()> task) {
  GlobalQueue::asyncCounted(std::move(task));
}

// Does nothing when the controller is gone or its view has not loaded yet.
void HybridPlugin::writeJavascript(const std::string& script) {
  if (auto vc = owner_.lock())
    if (vc->webView()) vc->webView()->evaluate(script);
}

// A second registration under the same name replaces the factory, but plug-ins a controller has
// already made stay as they are.
void HybridViewController::registerPlugin(const std::string& className, PluginFactory factory) {
  auto& c = pluginClasses();
  std::lock_guard g(c.mutex);
  c.factories[className] = std::move(factory);
}

// Reads the file anew at each call. A missing file, bad JSON or a top level that is not a
// dictionary gives an empty table, and an entry whose class is not a string is skipped without
// losing the others.
std::map<std::string, std::string> HybridViewController::pluginTable() {
  std::map<std::string, std::string> table;
  auto text = readFile(WebView::packageRoot() + "/" + kHybridConfig);
  if (!text) return table;
  auto v = Value::parseJson(*text);
  if (!v || !v->isDict()) return table;
  for (auto& [service, cls] : v->asDict())
    if (cls.isString()) table[service] = cls.asString();
  return table;
}

HybridViewController::HybridViewController() = default;

// Callback ids join the service name and a counter, so the first call to "Camera" waits under
// "Camera1". Adding the iframe is what starts the load; it can be removed at once because the
// message is in its address. A result deletes its entry before calling back, so a second result
// for the same id finds nothing. The opening test keeps a repeated run from wiping callbacks that
// still wait.
const char* HybridViewController::execScript() {
  return R"JS((function () {
  if (window.exec) return;
  var callbacks = {}, seq = 0;
  window.exec = function (service, action, args, ok, fail) {
    var id = String(service) + (++seq);
    callbacks[id] = {ok: ok, fail: fail};
    var msg = JSON.stringify({service: String(service), action: String(action),
        args: Object.prototype.toString.call(args) === '[object Array]' ? args : [], callbackId: id});
    var f = document.createElement('iframe');
    f.style.display = 'none';
    f.src = 'hybrid://exec?' + encodeURIComponent(msg);
    (document.body || document.documentElement).appendChild(f);
    f.parentNode.removeChild(f);
  };
  window.__hybrid_result = function (id, ok, message) {
    var c = callbacks[id];
    if (!c) return;
    delete callbacks[id];
    var f = ok ? c.ok : c.fail;
    if (typeof f === 'function') f(message);
  };
})();)JS";
}

void HybridViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  View& v = view();
  webView_ = std::make_shared<WebView>(v.bounds());
  webView_->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
  // The delegate and the start script are set before anything loads, so the first page already has
  // exec and its messages are caught. shared_from_this needs the controller to be owned by a
  // shared_ptr by now.
  webView_->setDelegate(std::dynamic_pointer_cast<WebViewDelegate>(shared_from_this()));
  webView_->setDocumentStartScript([](const std::string& url) {
    return WebView::isPackageUrl(url) ? std::string(execScript()) : std::string();
  });
  v.addSubview(webView_);
  if (startPage_ && !startPage_->empty()) {
    // An absolute web address loads as it is (its pages never get exec); anything else is a page
    // of the package.
    const std::string scheme = WebUrl::schemeOf(*startPage_);
    // "index.html" has no scheme and becomes a package address; an address with a scheme other
    // than http or https also goes through packageUrl.
    webView_->loadRequest(scheme == "https" || scheme == "http" ? *startPage_ : WebView::packageUrl(*startPage_));
  } else {
    webView_->loadHTMLString("<html><head><title>应用无法打开</title></head><body><p>应用无法打开</p></body></html>");
  }
}

// Only success is remembered. A service that is not configured, has no registered class or whose
// factory gives null is looked up from the file again at the next message.
std::shared_ptr<HybridPlugin> HybridViewController::pluginForService(const std::string& service) {
  auto it = plugins_.find(service);
  if (it != plugins_.end()) return it->second;
  auto table = pluginTable();
  auto cls = table.find(service);
  if (cls == table.end()) return nullptr;
  PluginFactory factory;
  {
    // The factory is copied out and the lock released before it runs, so a factory that itself
    // registers a plug-in does not block on this mutex.
    auto& c = pluginClasses();
    std::lock_guard g(c.mutex);
    auto f = c.factories.find(cls->second);
    if (f == c.factories.end()) return nullptr;
    factory = f->second;
  }
  auto plugin = factory();
  if (!plugin) return nullptr;
  // The owner is set and the plug-in stored before pluginInitialize runs, so that method can
  // already reach the controller, and asking for the same service from within it finds this
  // instance instead of making another.
  plugin->owner_ = std::static_pointer_cast<HybridViewController>(shared_from_this());
  plugins_[service] = plugin;
  plugin->pluginInitialize();
  return plugin;
}

// Both values go in as script literals, so quotes in them cannot end the call early. An OK result
// without a message for id "Camera1" gives __hybrid_result("Camera1", true, null).
void HybridViewController::sendResult(const HybridResult& result, const std::string& callbackId) {
  if (!webView_) return;
  std::string script = "__hybrid_result(" + scriptLiteral(Value(callbackId)) + ", " +
                       (result.status == HybridStatus::OK ? "true" : "false") + ", " + scriptLiteral(result.message) +
                       ")";
  webView_->evaluate(script);
}

bool HybridViewController::webView_shouldStartLoadWithRequest_navigationType(WebView& view, const WebRequest& request,
                                                                              NavigationType) {
  // Other schemes load normally. A hybrid address never loads, whichever page asked for it, so the
  // page stays where it is.
  if (WebUrl::schemeOf(request.url) != kHybridScheme) return true;
  // Only the package's own pages speak to the plug-ins.
  if (WebView::isPackageUrl(view.url())) handleMessage(request.url);
  return false;
}

// Takes the text after the prefix, undoes the percent encoding that exec applied and reads the
// JSON. Whatever fails on the way ends the call silently, with no callback to the page.
void HybridViewController::handleMessage(const std::string& url) {
  if (url.rfind(kHybridPrefix, 0) != 0) return;
  auto message = Value::parseJson(net::HttpClient::urlDecode(url.substr(std::string(kHybridPrefix).size())));
  if (!message || !message->isDict()) return;
  const Value& m = *message;
  const Value& service = m["service"];
  const Value& action = m["action"];
  const Value& callbackId = m["callbackId"];
  const Value& args = m["args"];
  // All four types are checked before the plug-in is looked up, so a malformed message cannot
  // cause one to be made, and the command's arguments are sure to be an array.
  if (!service.isString() || !action.isString() || !callbackId.isString() || !args.isArray()) return;
  auto plugin = pluginForService(service.asString());
  if (!plugin) return;
  HybridCommand command{callbackId.asString(), service.asString(), action.asString(), args};
  plugin->perform(command);
}

}  // namespace lumo::platform::web
