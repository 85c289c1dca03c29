#pragma once
// The hybrid web container: a screen with one web view that shows a packaged web app and gives
// its pages (package pages only) a script function
//   exec(service, action, args, ok, fail)
// that reaches native plug-ins. The service names map to plug-in classes in the container's
// configuration file (www/hybrid-plugins.json of the package: {"service": "PluginClass", …});
// a plug-in's actions come from its own fixed table. Results go back by callback id, once each:
// OK to `ok`, ERROR to `fail`, with a dictionary or a text.
//
// Pages from anywhere but the package never get `exec`, and their messages are ignored. Unknown
// services or actions, bad JSON and arguments that are not a list do nothing. Messages are never
// logged. Main thread only; a plug-in may hand in its result from any thread.
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ViewController.h"
#include "platform/web/WebView.h"

namespace lumo::platform::web {

struct HybridCommand {
  std::string callbackId;
  std::string service;
  std::string action;
  Value arguments = Value::array();  // always an array
  // Argument `i`, or null when there is none.
  Value argumentAtIndex(size_t i) const;
};

enum class HybridStatus { OK, ERROR };

struct HybridResult {
  HybridStatus status = HybridStatus::OK;
  Value message;  // a dictionary or a text (or null)
};

class HybridViewController;

class HybridPlugin {
 public:
  using Action = std::function<void(const HybridCommand&)>;
  virtual ~HybridPlugin() = default;
  // Called once, when the container first makes the plug-in.
  virtual void pluginInitialize() {}
  // Runs the action from the plug-in's table; false when it has no action of that name.
  bool perform(const HybridCommand& command);
  // Hands a result to the page (from any thread; delivered on the main loop).
  void sendPluginResult(const HybridResult& result, const std::string& callbackId);
  // Runs script text in the container's page (main thread).
  void writeJavascript(const std::string& script);
  // Runs `task` on a background thread of the container (a worker of the process-wide queue).
  // The task must not touch views or main-thread state: it hands results back through
  // sendPluginResult or a post to the main loop.
  static void runInBackground(std::function<void()> task);
  std::shared_ptr<HybridViewController> viewController() const { return owner_.lock(); }

 protected:
  void addAction(const std::string& name, Action action) { actions_[name] = std::move(action); }

 private:
  friend class HybridViewController;
  std::weak_ptr<HybridViewController> owner_;
  std::map<std::string, Action> actions_;
};

class HybridViewController : public ViewController, public WebViewDelegate {
 public:
  using PluginFactory = std::function<std::shared_ptr<HybridPlugin>()>;
  // Plug-in classes the configuration file may name.
  static void registerPlugin(const std::string& className, PluginFactory factory);
  // The configuration of the package: service name -> plug-in class name.
  static std::map<std::string, std::string> pluginTable();

  HybridViewController();
  // The start page, relative to the package's "www" folder, or an absolute http(s) address;
  // empty: no page (a message instead).
  void setStartPage(std::optional<std::string> page) { startPage_ = std::move(page); }
  const std::optional<std::string>& startPage() const { return startPage_; }
  const std::shared_ptr<WebView>& webView() const { return webView_; }

  void viewDidLoad() override;

  // Delivers a result to the page's callback (main thread).
  void sendResult(const HybridResult& result, const std::string& callbackId);
  // The plug-in serving `service`, made on first use; null when the configuration has none.
  std::shared_ptr<HybridPlugin> pluginForService(const std::string& service);

  bool webView_shouldStartLoadWithRequest_navigationType(WebView& view, const WebRequest& request,
                                                         NavigationType type) override;

  // The script that defines exec in a page.
  static const char* execScript();

 private:
  void handleMessage(const std::string& url);
  std::optional<std::string> startPage_;
  std::shared_ptr<WebView> webView_;
  std::map<std::string, std::shared_ptr<HybridPlugin>> plugins_;
};

// `json` as a script expression (JSON text with U+2028 and U+2029 escaped).
std::string scriptLiteral(const Value& value);

}  // namespace lumo::platform::web
