#include "foundation/services/ModelAD.h"

#include <mutex>

#include "foundation/services/BaseRequest.h"
#include "foundation/services/ModelAgent.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/net/HttpClient.h"

namespace lumo {

using platform::Value;

std::string ModelAD::pictureUrl(const std::string& id) {
  // The id comes from the server: it is one query value, escaped as such.
  return BaseRequest::contentServerUrl(kPicturePath) + "?id=" + platform::net::HttpClient::urlEncode(id);
}

std::optional<Value> ModelAD::convertPicture(const Value& picture) {
  // An entry that is no object is skipped: converting it would fail (crash) on the whole reply.
  if (!picture.isDict()) return std::nullopt;
  Value entry = ModelAgent::withoutNulls(picture);  // JSON nulls dropped: the user defaults cannot keep them
  entry["IMAGE_URL"] = pictureUrl(picture["id"].asString());
  entry.erase("versionstatus");
  entry.erase("id");
  entry.erase("appUser");
  return entry;
}

void ModelAD::newAdsArray(ListCallback callback) {
  oldADsArray(callback);
  Value arguments = Value::dict();
  arguments["appuser"] = BaseRequest::editionEnglishName();
  BaseRequest::requestUrl(
      BaseRequest::contentServerUrl(kPictureListPath), arguments, nullptr, [](const auto&) {},
      [callback](const std::optional<Value>& reply) {
        if (!reply || !ModelAgent::replySucceeded(*reply)) return;
        Value list = Value::array();
        for (const Value& picture : (*reply)["newsPictures"].asArray())
          if (auto entry = convertPicture(picture)) list.push(*entry);
        setADList(list);
        oldADsArray(callback);
      });
}

void ModelAD::oldADsArray(const ListCallback& callback) {
  const Value list = getADList();
  if (list.size() >= 1 && callback) callback(list);
}

void ModelAD::setADList(const Value& list) {
  std::lock_guard g(platform::ClassLock::of("ModelAD"));
  auto& defaults = platform::UserDefaults::standard();
  defaults.set(kADListKey, list);
  defaults.synchronize();
}

Value ModelAD::getADList() {
  std::lock_guard g(platform::ClassLock::of("ModelAD"));
  Value list = platform::UserDefaults::standard().array(kADListKey);
  return list.isArray() ? list : Value::array();
}

std::optional<std::string> ModelAD::cachedPicturePath(const std::string& name) {
  if (!platform::Paths::isSafeFileName(name)) return std::nullopt;
  return platform::Paths::join(platform::Paths::join(platform::Paths::caches(), "ADPictures"), name);
}

void ModelAD::fetchPicture(const std::string& name, const std::string& url,
                           std::function<void(const std::optional<std::string>& path)> done) {
  const auto path = cachedPicturePath(name);
  // Unsafe input refused: the name and the address come from the content server, and a name that
  // could leave the picture folder or an address that is not a web address is never fetched.
  if (!path || !BaseRequest::isWebUrl(url)) {
    platform::postToMain([done] {
      if (done) done(std::nullopt);
    });
    return;
  }
  platform::net::HttpRequest request;
  request.url = url;
  request.maxBodyBytes = platform::media::kMaxPictureBytes;  // no more than a picture can need
  platform::net::HttpClient::shared().send(
      std::move(request),
      [path = *path, done](const platform::net::HttpResponse& response) {
        if (response.status != 200) {  // an error page is no picture: nothing is stored
          if (done) done(std::nullopt);
          return;
        }
        // Whether the reply is a picture is told off the main loop: a picture from a server may
        // take long to decode (the codecs bound it), and the screen must not wait for it.
        platform::GlobalQueue::asyncCounted([path, done, body = response.body] {
          // Only whether it decodes matters here: at the smallest scale the format allows.
          const bool picture = platform::media::decodeImage(platform::Bytes(body.begin(), body.end()), 1.0,
                                                            platform::media::Fit{1, 1})
                                   .has_value();
          platform::RunLoop::main().post([path, done, body, picture] {
            std::optional<std::string> result;
            if (picture &&
                platform::Paths::ensureDir(platform::Paths::join(platform::Paths::caches(), "ADPictures")) &&
                platform::writeFileAtomically(path, body, 0600))
              result = path;
            if (done) done(result);
          });
        });
      },
      [done](const platform::net::HttpError&) {
        if (done) done(std::nullopt);
      });
}

}  // namespace lumo
