#pragma once
// The request layer: builds, signs and posts operator-server messages, wires up the reply and
// failure paths, and reads replies into response dictionaries.
//
// A request's delegate hears, on the main thread, first its own requestFinished/requestFailed,
// then the layer's handling: after a reply, the login screen 0.5 s later when the raw reply
// carries respCode 0001 or 0002, and removal of the loading overlay; after a failure, the shared
// progress indicator stopped, "网络连接失败" on the delegate and removal of the overlay. The
// delegate is held from the start of the request until one of these has run.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/protocol/UiHooks.h"
#include "platform/core/Value.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/Image.h"

namespace lumo {

// Bundle identifier of the partner edition (clientType "03") and the marker of internal builds
// (clientType "04").
inline constexpr const char* kPartnerBundleIdentifier = "com.lumo.partner";
inline constexpr const char* kInternalBuildMarker = ".internal";

// One posted request. Its posted text carries password blocks and the sign: never log it.
class PyRequest {
 public:
  const std::string& url() const { return url_; }
  const std::string& application() const { return application_; }
  const std::string& postedText() const { return postedText_; }

  bool isFinished() const { return finished_; }
  int responseStatusCode() const { return status_; }
  const std::string& responseString() const { return body_; }
  const std::map<std::string, std::string>& responseHeaders() const { return headers_; }

  bool isFailed() const { return error_.has_value(); }
  const std::optional<platform::net::HttpError>& error() const { return error_; }
  // Refused before sending (a secret would have travelled in clear, a block could not be made, a
  // parameter was not a text): the failure path runs without any network traffic.
  bool isRefused() const { return !refusal_.empty(); }
  const std::string& refusal() const { return refusal_; }

  // For tests and tools that hold a reply without a network round trip.
  static std::shared_ptr<PyRequest> withReply(int status, std::string body, std::string application = {});

  // A time-out of this request alone, counted from now (set it right after starting the
  // request): when no reply has come by then, the transfer is dropped and the failure path runs
  // with a time-out (HttpErrorKind::TimedOut). Without one the HTTP client's default applies.
  // Main thread only; ignored once the request has ended.
  void setTimeOutSeconds(double seconds);

  // Set by a delegate, in its failure call, when the request may have moved money and the
  // delegate now asks the server what became of it: the failure path then shows no
  // "网络连接失败" (the outcome is not known to have failed; the delegate tells the truth later).
  void setOutcomeOpen() { outcomeOpen_ = true; }
  bool isOutcomeOpen() const { return outcomeOpen_; }

 private:
  friend class PyConn;
  friend class PyConnInstance;
  std::string url_, application_, postedText_, body_, refusal_;
  // Ends the request as failed, when it has not ended yet (set while it is in flight).
  std::function<void(const platform::net::HttpError&)> fail_;
  std::map<std::string, std::string> headers_;
  int status_ = 0;
  bool finished_ = false;
  bool outcomeOpen_ = false;
  std::optional<platform::net::HttpError> error_;
  platform::net::RequestId id_ = 0;
};
using PyRequestRef = std::shared_ptr<PyRequest>;

// The receiver of a request's outcome; every operation is optional (empty by default).
class PyConnDelegate : public UiTarget {
 public:
  virtual void requestFinished(const PyRequestRef& request) {}
  virtual void requestFailed(const PyRequestRef& request) {}
  // Shows the loading overlay with the busy text (one overlay shared by a screen's requests).
  virtual void getLoaddingView(const std::string& text) {}
  virtual void removeLoadding() {}
  virtual void addAutoClearDelegate(const PyRequestRef& request) {}
};

// The server message built from request parameters.
struct ServerMessage {
  std::string application;  // operation code
  std::string text;         // the signed text to post
  std::optional<std::string> busyText;
  std::string refusal;  // not empty: nothing may be posted
};

// The request layer's instance form (nothing in the application makes one): one form request per
// instance, started asynchronously, whose outcome nobody hears; and setters called by name, for
// subclasses that name their properties through answers() and perform().
class PyConnInstance {
 public:
  PyConnInstance() = default;
  virtual ~PyConnInstance() = default;

  // load() of the base URL followed by `path`, as a GET or a POST.
  void get(const std::string& path, const platform::Value& param);
  void post(const std::string& path, const platform::Value& param);
  // Sets the URL and the method ("POST", or a GET for anything else), adds the parameters given
  // here and by setParam (form fields for a POST, the query otherwise) and starts the request.
  void load(const std::string& url, const std::string& method, const platform::Value& param);
  // Parameters the next load adds (texts, or values written as JSON text).
  void setParam(const platform::Value& param);
  // The instance's request: null before the first load.
  const PyRequestRef& request() const { return request_; }

  // For each name whose getter the receiver answers, the value stored under the lower-cased name
  // (absent and null values skipped; for the text setter empty texts too) goes to the setter
  // "set" + the name with its first letter upper-case and the rest lower-case + ":", as a text,
  // as a date read with "yyyy-MM-dd HH:mm:ss" (null when it does not fit), or as an integer.
  void setNSStringAttr(const std::vector<std::string>& names, const platform::Value& values);
  void setDateAttr(const std::vector<std::string>& names, const platform::Value& values);
  void setNSIntegerAttr(const std::vector<std::string>& names, const platform::Value& values);

 protected:
  // Whether the receiver has the getter `name`.
  virtual bool answers(const std::string& name) const { return false; }
  // Calls the setter named `setter` (e.g. "setUsername:") with `value`; false when there is none.
  virtual bool perform(const std::string& setter, const platform::Value& value) { return false; }

 private:
  void setAttr(const std::vector<std::string>& names, const platform::Value& values, int kind);
  PyRequestRef request_;
  platform::Value param_ = platform::Value::dict();
};

class PyConn {
 public:
  // Configuration, set at start-up.
  static std::string baseUrl();
  static void setBaseUrl(const std::string& url);
  static std::string signKey();
  static void setSignKey(const std::string& key);
  static std::string clientVersion();
  static void setClientVersion(const std::string& version);
  static std::string appUser();
  static void setAppUser(const std::string& name);

  // Builds, signs and posts the message for `param` (a dictionary of texts) to `url`.
  // The entry point keeps the short name the project's naming rules give it as their own example
  // (PyConn::AsyncRequest(delegate, url, param)) and that every caller uses; its GET twin joins its keywords.
  static PyRequestRef AsyncRequest(std::shared_ptr<PyConnDelegate> delegate, const std::string& url,
                                   const platform::Value& param);
  // The same, posted to the current operator endpoint (ServerEndpoints::apiURLString).
  static PyRequestRef AsyncRequest(std::shared_ptr<PyConnDelegate> delegate, const platform::Value& param);
  // The same with parameters given as value, key, value, key, ... (a null value ends the list).
  static PyRequestRef AsyncRequest(std::shared_ptr<PyConnDelegate> delegate, const std::string& url,
                                   const std::vector<platform::Value>& objectsAndKeys);

  // Secondary entry points (no server message; nothing in the application calls them).
  // GET twin of AsyncRequest: the parameters become the query of `url`; "obj_loadding" is the busy
  // text (same overlay contract) and is not sent; `beforeFunc` runs with the request just before
  // it starts. A reply reaches the delegate's requestFinished and removes the overlay; a failure
  // its requestFailed, "网络连接失败" on the delegate and the overlay's removal (the shared
  // progress indicator keeps running).
  static PyRequestRef AsyncRequest_get_param(std::shared_ptr<PyConnDelegate> delegate, const std::string& url,
                                             const platform::Value& param,
                                             std::function<void(const PyRequestRef&)> beforeFunc = nullptr);
  // The same with parameters given as value, key, value, key, ... (a null value ends the list).
  static PyRequestRef AsyncRequest_get_param(std::shared_ptr<PyConnDelegate> delegate, const std::string& url,
                                             const std::vector<platform::Value>& objectsAndKeys,
                                             std::function<void(const PyRequestRef&)> beforeFunc = nullptr);
  // Synchronous GET (parameters in the query) or POST (each parameter a form field) of the bare
  // parameters to the base URL followed directly by `path`: the reply text after a status 200,
  // else nothing. They wait on the calling thread for the reply (at most the default time-out).
  static std::optional<std::string> get(const std::string& path, const platform::Value& param);
  static std::optional<std::string> post(const std::string& path, const platform::Value& param);
  // The same with parameters given as value, key, value, key, ... (a null value ends the list).
  static std::optional<std::string> get(const std::string& path,
                                        const std::vector<platform::Value>& objectsAndKeys);
  static std::optional<std::string> post(const std::string& path,
                                         const std::vector<platform::Value>& objectsAndKeys);
  // The worker behind them: `method` "POST" or a GET; `data` gets the reply text, `func` runs with
  // the finished request after a status 200, `beforeFunc` before the start. True after a 200.
  static bool load(const std::string& url, const std::string& method, const platform::Value& param,
                   std::string* data, std::function<void(const PyRequest&)> func = nullptr,
                   std::function<void(const PyRequest&)> beforeFunc = nullptr);
  // The base URL followed by `path`.
  static std::string getURL(const std::string& path);
  // A copy of the dictionary, for the caller to change.
  static platform::Value getParam(const platform::Value& param) { return param; }
  // The form encoding of the text (every byte but letters, digits and "-._" as %XX).
  static std::string encodeURL(const std::string& text);
  // The picture folder: "upload" in Documents, made when missing.
  static std::string getImagePicPath();
  // A picture fetched from the base URL, "/", `path`, and stored (atomically) in the picture
  // folder, inside `picNamespace` when one is given, under `localFilename` or, when none is
  // given, the lower-case MD5 text of `path`; null for a status other than 200, data that is no
  // picture, or a namespace or file name that is not a plain file name.
  static platform::ImageRef imageWithRemote(const std::string& path, const std::string& picNamespace,
                                            const std::string& localFilename);
  // The picture stored at that place, when there is one.
  static platform::ImageRef imageWithLocal(const std::string& path, const std::string& picNamespace,
                                           const std::string& localFilename);
  // The stored picture when there is one, else the fetched one.
  static platform::ImageRef imageWithRemoteAndLocal(const std::string& path, const std::string& picNamespace,
                                                    const std::string& localFilename);

  // Builds and signs the message for `param` without posting it.
  static ServerMessage buildMessage(const platform::Value& param);
  // The phone text that ends a user password block of these parameters, their message's phone
  // attribute: "phone" when they carry "token", else the logged-in user's "mobileNo", else "0000".
  static std::string phoneText(const platform::Value& param);
  // The request sign of a serialised message holding the sign key: MD5 (upper case) of its
  // URL encoding with "%20" turned into "+".
  static std::string signOf(std::string_view serialised);

  // Reply reading: the response dictionary, or nullopt (status other than 200, unreadable XML).
  static std::optional<platform::Value> parseRequest(const PyRequest& request);
  static std::optional<platform::Value> parseReply(int status, std::string_view body);
  static void networkError();

  // Opens connections to `url` ahead of requests known to come (at start, and with a login, which
  // the home screen's four requests follow at once): kConnectionsAhead of them, counting the idle
  // ones. Non-money and money requests alike ride them (HttpClient: kept connections).
  static constexpr int kConnectionsAhead = 4;
  static void preconnect(const std::string& url);

  // Pushed messages: "undefined" = "A.B" calls the registered action B of class "Lumo" + A with
  // the message's "data", after posting the notification named "A.B".
  using ClassAction = std::function<platform::Value(const platform::Value&)>;
  static void registerClassAction(const std::string& className, const std::string& operation,
                                  ClassAction action);
  static std::optional<platform::Value> decodeDictionary(const platform::Value& message);
};

}  // namespace lumo
