// The request layer's secondary entry points: requests of bare parameters (no server message)
// and the picture store fed from the base URL.
#include <sys/stat.h>

#include <cctype>
#include <condition_variable>
#include <mutex>

#include "foundation/protocol/PyConn.h"
#include "foundation/protocol/StringEncodings.h"
#include "foundation/services/DateText.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"

namespace lumo {

using platform::Value;

namespace {

constexpr const char* kPicFolder = "upload";

// The loop the synchronous requests hear their outcome on (never the waiting thread's own).
platform::RunLoop& syncLoop() {
  // Created on first use and never deleted, so the loop handed to the HTTP client stays valid for
  // callbacks that arrive late.
  static auto* queue = new platform::SerialQueue("lumo.pyconn.sync");
  return queue->loop();
}

// Text values go in as they are and other kinds as their JSON text, so {"a":"1","n":5} becomes
// "a=1&n=5". A value that is not a dictionary gives an empty body.
std::string formBody(const Value& param) {
  std::string body;
  if (!param.isDict()) return body;
  for (const auto& [key, value] : param.asDict()) {
    if (!body.empty()) body += "&";
    body += platform::net::HttpClient::urlEncode(key) + "=" +
            platform::net::HttpClient::urlEncode(value.isString() ? value.asString() : value.toJsonString());
  }
  return body;
}

// A form request: the parameters as form fields of a POST, else in the query of a GET.
platform::net::HttpRequest formRequest(const std::string& url, const std::string& method,
                                       const Value& param) {
  platform::net::HttpRequest r;
  // The comparison is exact: any other method text, "post" in lower case included, takes the query
  // branch and leaves the request's method at its default.
  if (method == "POST") {
    r.method = "POST";
    r.url = url;
    r.body = formBody(param);
    r.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded; charset=utf-8");
  } else {
    r.url = DictionaryAdditions::getURL(param, url);
  }
  return r;
}

// The place of a stored picture; nullopt when the namespace or the file name is not a plain name
// (one with "/" or ".." would read or write outside the picture folder).
std::optional<std::string> picturePlace(const std::string& path, const std::string& picNamespace,
                                        const std::string& localFilename) {
  std::string folder = PyConn::getImagePicPath();
  if (!picNamespace.empty()) {
    if (!platform::Paths::isSafeFileName(picNamespace)) return std::nullopt;
    folder = platform::Paths::join(folder, picNamespace);
  }
  // Without a given file name, the MD5 of the remote path is used, so slashes in the path do not
  // matter and imageWithLocal finds what imageWithRemote stored for that path. With a given name
  // the path plays no part, and two paths sharing a name and namespace share one file.
  std::string name = localFilename.empty() ? StringMd5::md5(path) : localFilename;
  if (!platform::Paths::isSafeFileName(name)) return std::nullopt;
  return platform::Paths::join(folder, name);
}

// The file is decoded here to learn its size, so a file that is not a readable picture gives null.
// At scale 1.0 the image size equals the bitmap's pixel size.
platform::ImageRef pictureAt(const std::string& file, const std::string& name) {
  auto bitmap = platform::media::decodeImageFile(file);
  if (!bitmap) return nullptr;
  return std::make_shared<platform::Image>(
      name, std::string(), file, platform::Size{double(bitmap->width), double(bitmap->height)}, 1.0);
}

}  // namespace

// Returns at once; the outcome arrives through the delegate. The callbacks hold shared references
// to both the request and the delegate, so neither can be destroyed while the HTTP client still
// keeps the callbacks.
PyRequestRef PyConn::AsyncRequest_get_param(std::shared_ptr<PyConnDelegate> delegate, const std::string& url,
                                            const Value& param,
                                            std::function<void(const PyRequestRef&)> beforeFunc) {
  Value::Dict fields = param.isDict() ? param.asDict() : Value::Dict{};
  std::optional<std::string> busy;
  // Works on the copied fields, so the caller's dictionary is untouched. The key is removed even
  // when its value is not a text; the request then simply shows no busy view.
  if (auto it = fields.find("obj_loadding"); it != fields.end()) {
    if (it->second.isString()) busy = it->second.asString();
    fields.erase(it);
  }
  // A handler cannot be a dictionary value on this platform: it comes as beforeFunc, and a text
  // under that key is dropped as the control key it names, never sent.
  fields.erase("before_func");
  auto request = std::make_shared<PyRequest>();
  request->url_ = DictionaryAdditions::getURL(Value(fields), url);
  // Decided once and captured by both callbacks, so removeLoadding is called only where
  // getLoaddingView was.
  const bool overlay = busy.has_value() && delegate;
  if (overlay) delegate->getLoaddingView(*busy);
  // Runs before sending: the request already has its URL, but its id is not assigned yet.
  if (beforeFunc) beforeFunc(request);
  // Certificates are validated as for every request of the application (the HTTP client has no
  // switch to turn validation off).
  request->id_ = platform::net::HttpClient::shared().get(
      request->url_,
      [request, delegate, overlay](const platform::net::HttpResponse& response) {
        // The request is filled in before the delegate is told, since the delegate reads the
        // outcome from it. The status is not examined here: a response with status 500 handed to
        // this callback still goes to requestFinished.
        request->finished_ = true;
        request->status_ = response.status;
        request->body_ = response.body;
        request->headers_ = response.headers;
        if (delegate) delegate->requestFinished(request);
        if (overlay) delegate->removeLoadding();
      },
      [request, delegate, overlay](const platform::net::HttpError& error) {
        request->finished_ = true;
        request->error_ = error;
        // The delegate hears of the failure before the general hook does, and the busy view goes
        // last. The hook is called even without a delegate and then receives null.
        if (delegate) delegate->requestFailed(request);
        UiHooks::current().connectdFail(delegate.get());
        if (overlay) delegate->removeLoadding();
      });
  return request;
}

// Blocks the calling thread until the outcome arrives, and returns true only for status 200.
// "data" receives the body of any response, also one with another status, and is left alone when
// no response came. "func" runs on the calling thread and only after a 200. It must not be called
// from the syncLoop thread, which would then wait for a callback that only it can deliver.
bool PyConn::load(const std::string& url, const std::string& method, const Value& param, std::string* data,
                  std::function<void(const PyRequest&)> func,
                  std::function<void(const PyRequest&)> beforeFunc) {
  platform::net::HttpRequest r = formRequest(url, method, param);
  PyRequest request;
  request.url_ = r.url;
  // The caller is about to block, so callbacks sent to its own loop could never run to wake it.
  r.callbackLoop = &syncLoop();
  if (beforeFunc) beforeFunc(request);

  struct Outcome {
    std::mutex mutex;
    std::condition_variable done;
    bool ended = false;
    std::optional<platform::net::HttpResponse> response;
  };
  // Shared rather than on the stack: the callback still has to release the mutex after the waiting
  // thread may have woken and returned, so the callbacks must keep the state alive themselves.
  auto outcome = std::make_shared<Outcome>();
  auto end = [outcome](std::optional<platform::net::HttpResponse> response) {
    std::lock_guard g(outcome->mutex);
    outcome->response = std::move(response);
    outcome->ended = true;
    outcome->done.notify_all();
  };
  platform::net::HttpClient::shared().send(
      std::move(r), [end](const platform::net::HttpResponse& response) { end(response); },
      [end](const platform::net::HttpError&) { end(std::nullopt); });
  {
    std::unique_lock lock(outcome->mutex);
    // Testing the flag covers both an outcome that arrived before the wait began and a wake-up
    // without cause.
    outcome->done.wait(lock, [&] { return outcome->ended; });
  }
  request.finished_ = true;
  if (!outcome->response) return false;
  request.status_ = outcome->response->status;
  request.body_ = outcome->response->body;
  request.headers_ = outcome->response->headers;
  if (data) *data = request.body_;
  if (request.status_ != 200) return false;
  if (func) func(request);
  return true;
}

// An empty text means a 200 with an empty body; nullopt means no response or another status. The
// path is appended to the base URL with no separator added, unlike in imageWithRemote, which
// inserts a "/".
std::optional<std::string> PyConn::get(const std::string& path, const Value& param) {
  std::string text;
  if (!load(baseUrl() + path, "GET", param, &text)) return std::nullopt;
  return text;
}

// Same results as get, but the parameters travel in the body as form fields instead of in the URL.
std::optional<std::string> PyConn::post(const std::string& path, const Value& param) {
  std::string text;
  if (!load(baseUrl() + path, "POST", param, &text)) return std::nullopt;
  return text;
}

namespace {
// The first element is passed apart from the rest, as dictionaryWithVaParam expects. The empty
// list is handled first because front() on an empty vector is undefined.
Value fromObjectsAndKeys(const std::vector<Value>& objectsAndKeys) {
  if (objectsAndKeys.empty()) return Value::dict();
  return DictionaryAdditions::dictionaryWithVaParam(
      objectsAndKeys.front(), std::vector<Value>(objectsAndKeys.begin() + 1, objectsAndKeys.end()));
}
}  // namespace

PyRequestRef PyConn::AsyncRequest_get_param(std::shared_ptr<PyConnDelegate> delegate, const std::string& url,
                                            const std::vector<Value>& objectsAndKeys,
                                            std::function<void(const PyRequestRef&)> beforeFunc) {
  return AsyncRequest_get_param(std::move(delegate), url, fromObjectsAndKeys(objectsAndKeys), std::move(beforeFunc));
}

std::optional<std::string> PyConn::get(const std::string& path, const std::vector<Value>& objectsAndKeys) {
  return get(path, fromObjectsAndKeys(objectsAndKeys));
}

std::optional<std::string> PyConn::post(const std::string& path, const std::vector<Value>& objectsAndKeys) {
  return post(path, fromObjectsAndKeys(objectsAndKeys));
}

std::string PyConn::getURL(const std::string& path) {
  return baseUrl() + path;
}

std::string PyConn::encodeURL(const std::string& text) {
  return platform::net::HttpClient::urlEncode(text);
}

// Creates the folder on each call and ignores the result, so an existing folder is no obstacle.
// picturePlace calls this, so even a purely local lookup creates it.
std::string PyConn::getImagePicPath() {
  std::string folder = platform::Paths::join(platform::Paths::documents(), kPicFolder);
  ::mkdir(folder.c_str(), 0700);  // without intermediate folders: Documents exists
  return folder;
}

// Downloads, stores, then decodes the stored file, blocking throughout because it uses the
// synchronous load. The place is checked first, so an unusable name costs no request.
platform::ImageRef PyConn::imageWithRemote(const std::string& path, const std::string& picNamespace,
                                           const std::string& localFilename) {
  auto place = picturePlace(path, picNamespace, localFilename);
  if (!place) return nullptr;
  std::string bytes;
  if (!load(baseUrl() + "/" + path, "GET", Value::dict({}), &bytes)) return nullptr;
  if (!picNamespace.empty()) ::mkdir(platform::Paths::join(getImagePicPath(), picNamespace).c_str(), 0700);
  // Written only after a complete 200 response, so a failed download leaves an earlier picture in
  // place. The bytes are stored before they are decoded: a body that is not a picture stays on
  // disk although null is returned.
  if (!platform::writeFileAtomically(*place, bytes, 0600)) return nullptr;
  return pictureAt(*place, localFilename.empty() ? path : localFilename);
}

platform::ImageRef PyConn::imageWithLocal(const std::string& path, const std::string& picNamespace,
                                          const std::string& localFilename) {
  auto place = picturePlace(path, picNamespace, localFilename);
  struct stat st {};
  if (!place || ::stat(place->c_str(), &st) != 0) return nullptr;
  return pictureAt(*place, localFilename.empty() ? path : localFilename);
}

// A stored picture wins with no check of its age, so a picture changed on the server is not
// fetched while the local file decodes. A missing or undecodable file leads to a download that
// overwrites it.
platform::ImageRef PyConn::imageWithRemoteAndLocal(const std::string& path, const std::string& picNamespace,
                                                   const std::string& localFilename) {
  if (auto local = imageWithLocal(path, picNamespace, localFilename)) return local;
  return imageWithRemote(path, picNamespace, localFilename);
}

// Merges into the parameters already held instead of replacing them. A get with {"a":"1"} followed
// by one with {"b":"2"} sends both a and b the second time.
void PyConnInstance::setParam(const Value& param) {
  if (!param.isDict()) return;
  for (const auto& [key, value] : param.asDict()) param_[key] = value;
}

void PyConnInstance::get(const std::string& path, const Value& param) {
  load(PyConn::getURL(path), "GET", param);
}

void PyConnInstance::post(const std::string& path, const Value& param) {
  load(PyConn::getURL(path), "POST", param);
}

void PyConnInstance::load(const std::string& url, const std::string& method, const Value& param) {
  // Merged first because the request is built from param_, the accumulated set, not from this
  // call's parameters alone.
  setParam(param);
  platform::net::HttpRequest r = formRequest(url, method, param_);
  // Each call has its own request object, and the callbacks capture that object rather than the
  // instance. The instance may therefore be destroyed before the reply, and a late reply to an
  // earlier call cannot write into the request of a newer one.
  auto request = std::make_shared<PyRequest>();
  request->url_ = r.url;
  request_ = request;
  // Nobody hears the outcome; the request only records it.
  request->id_ = platform::net::HttpClient::shared().send(
      std::move(r),
      [request](const platform::net::HttpResponse& response) {
        request->finished_ = true;
        request->status_ = response.status;
        request->body_ = response.body;
        request->headers_ = response.headers;
      },
      [request](const platform::net::HttpError& error) {
        request->finished_ = true;
        request->error_ = error;
      });
}

// Copies values into properties through their setters. Each name is checked with answers in its
// given spelling, but both the value key and the setter come from its lower-case form: "userName"
// reads "username" and calls "setUsername:".
void PyConnInstance::setAttr(const std::vector<std::string>& names, const Value& values, int kind) {
  enum { kText, kDate, kInteger };
  for (const auto& name : names) {
    if (name.empty() || !answers(name)) continue;
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Value* value = values.isDict() ? values.find(lower) : nullptr;
    // An absent or null value leaves the property as it is; so does an empty text, but only for
    // the text kind.
    if (!value || value->isNull()) continue;
    if (kind == kText && value->isString() && value->asString().empty()) continue;
    std::string setter =
        "set" + std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(lower[0])))) +
        lower.substr(1) + ":";
    Value argument;
    // Numbers become their plain text; remaining kinds, such as yes/no values, lists and
    // dictionaries, become JSON text.
    if (kind == kText) {
      argument =
          value->isString() || value->isNumber() ? Value(value->asString()) : Value(value->toJsonString());
    } else if (kind == kDate) {
      // A text that does not match the pattern leaves the argument a default-constructed Value,
      // and the setter is still called with it.
      if (value->isDate()) {
        argument = *value;
      } else if (auto date = DateText::parse(value->asString(), "yyyy-MM-dd HH:mm:ss")) {
        argument = Value(*date);
      }
    } else {
      argument = Value(value->isString() ? integerValue(value->asString()) : value->asInt());
    }
    // A getter without its setter is passed over (a call to a setter that is not there would end
    // the process).
    perform(setter, argument);
  }
}

// The number passed here and in the two methods below must match the order of the enum inside
// setAttr: 0 text, 1 date, 2 integer.
void PyConnInstance::setNSStringAttr(const std::vector<std::string>& names, const Value& values) {
  setAttr(names, values, 0);
}

void PyConnInstance::setDateAttr(const std::vector<std::string>& names, const Value& values) {
  setAttr(names, values, 1);
}

void PyConnInstance::setNSIntegerAttr(const std::vector<std::string>& names, const Value& values) {
  setAttr(names, values, 2);
}

}  // namespace lumo
