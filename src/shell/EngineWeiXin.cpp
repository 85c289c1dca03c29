/*
 * Builds share messages and hands them to the platform's messaging service. Each public send
 * method first asks checkValidWX, then fills in what is special to its kind; all but plain text go
 * on to sendMedia, which adds title, description and thumbnail and sends. Answers come back
 * separately, through handleOpenURL to one shared receiver that shows them in an alert. No send
 * method calls registerApp, so registering is left to the caller.
 */
#include "shell/EngineWeiXin.h"

#include "platform/core/Log.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/AlertView.h"
#include "shell/OEM.h"

namespace lumo {
namespace {

using platform::Bytes;
using platform::media::Bitmap;

constexpr const char* kTooOld = "您当前的微信版本太低，请升级后重试！";
constexpr int kThumbWidth = 320;
constexpr int kThumbHeight = 240;

// The service's answers to what was sent. Its requests (content asked for or to be shown, a launch
// from the messaging app) get no handler: the messaging client on this platform delivers only responses.
class ShareReceiver : public platform::MessagingReceiver {
 public:
  // The code is shown whatever its value, so a successful share raises the alert as well.
  void onResp(const platform::MessagingResponse& response) override {
    platform::AlertView::make("发送媒体消息结果", "errcode:" + std::to_string(response.errCode), nullptr,
                              std::string("OK"))
        ->show();
  }
};

// Made on first use and never deleted, so the pointer given to the messaging service stays valid
// until the process ends.
ShareReceiver& shareReceiver() {
  static ShareReceiver* receiver = new ShareReceiver;
  return *receiver;
}

std::optional<Bytes> pngOf(const std::optional<Bitmap>& image) {
  if (!image || image->empty()) return std::nullopt;
  return platform::media::encodePng(*image);
}

}  // namespace

void EngineBase::showAlert(const std::string& message) {
  platform::AlertView::make("提示", message, nullptr, std::string("知道了"))->show();
}

// Data already within the limit comes back untouched and undecoded, in its own format; after one
// pass or more it is JPEG. The limit is a target: when a pass gains nothing, the result can still
// be larger than maxData.
std::optional<Bytes> EngineBase::fitImage(const Bytes& data, double maxData) {
  Bytes d = data;
  while (static_cast<double>(d.size()) > maxData) {
    auto picture = platform::media::decodeImage(d);
    if (!picture) return std::nullopt;
    // One side over its bound is enough: 400 x 100 is redrawn to 320 x 240. The redrawn size
    // passes this test, so later passes only encode again.
    if (picture->width > kThumbWidth || picture->height > kThumbHeight) {
      auto smaller = thumbnailWithImage(*picture, kThumbWidth, kThumbHeight);
      // A decoded picture with no pixels cannot be redrawn: read as the undecodable case, not a crash.
      if (!smaller) return std::nullopt;
      picture = std::move(smaller);
    }
    auto jpeg = platform::media::encodeJpeg(*picture, 0.1);
    // A failed encoding has no data to go on with: read as the undecodable case, not a crash.
    if (!jpeg) return std::nullopt;
    // Compared before the move, which replaces the old data in d.
    bool gained = jpeg->size() < d.size();
    d = std::move(*jpeg);
    // A pass that makes nothing smaller would repeat for ever.
    if (!gained) break;
  }
  return d;
}

std::optional<Bitmap> EngineBase::thumbnailWithImage(const Bitmap& image, int width, int height) {
  if (image.empty()) return std::nullopt;
  return platform::media::scaleTo(image, width, height);
}

void EngineWeiXin::registerApp() {
  std::string id = OEM::valueFor("sns_wx").value_or("");
  LOG_INFO("EngineWeiXin", "WXAppId=={}", id);
  platform::MessagingService::shared().registerApp(id);
}

bool EngineWeiXin::handleOpenURL(const std::string& url) {
  return platform::MessagingService::shared().handleOpenURL(url, &shareReceiver());
}

// A missing app and an unsupported one get the same alert. The user has been told by the time this
// returns false, so the send methods just return.
bool EngineWeiXin::checkValidWX() {
  auto& service = platform::MessagingService::shared();
  if (service.isAppInstalled() && service.isApiSupported()) return true;
  showAlert(kTooOld);
  return false;
}

void EngineWeiXin::sendText(const std::string& text, int scene) {
  if (!checkValidWX()) return;
  platform::MessagingSendRequest request;
  request.isText = true;
  request.text = text;
  request.scene = scene;
  platform::MessagingService::shared().sendReq(request);
}

// Does not check the app itself: callers run checkValidWX first. The message comes by value with
// its kind and links already set.
void EngineWeiXin::sendMedia(const std::string& title, const std::string& description,
                             const std::optional<Bitmap>& image, platform::MessagingMediaMessage message,
                             int scene) {
  message.title = title;
  message.description = description;
  // fitImage works on encoded bytes, hence the PNG step. A PNG of exactly 32000 bytes is attached
  // as it is, one of 32001 is shrunk. Without a usable picture the message goes out with no
  // thumbnail set.
  if (auto png = pngOf(image))
    if (auto thumb = fitImage(*png, kThumbnailLimit)) message.thumbnail = std::move(*thumb);
  platform::MessagingSendRequest request;
  request.isText = false;
  request.message = std::move(message);
  request.scene = scene;
  platform::MessagingService::shared().sendReq(request);
}

void EngineWeiXin::sendImage(const Bitmap& image, int scene) {
  if (!checkValidWX()) return;
  platform::MessagingMediaMessage m;
  m.kind = "picture";
  if (auto png = pngOf(image)) {
    // The limit is applied before the last encoding: a 4000 x 3000 picture whose PNG takes
    // 12000000 bytes becomes a 320 x 240 JPEG, then PNG.
    if (auto fitted = fitImage(*png, kPictureLimit)) {
      // The picture data is PNG again, even after the shrinking made JPEG.
      if (auto decoded = platform::media::decodeImage(*fitted))
        if (auto again = platform::media::encodePng(*decoded)) m.data = std::move(*again);
    }
  }
  // The thumbnail is made from the original picture, not from the fitted data.
  sendMedia({}, {}, image, std::move(m), scene);
}

void EngineWeiXin::sendLinkTitle(const std::string& title, const std::string& description,
                                 const std::optional<Bitmap>& image, const std::string& url, int scene) {
  if (!checkValidWX()) return;
  platform::MessagingMediaMessage m;
  m.kind = "webpage";
  m.url = url;
  sendMedia(title, description, image, std::move(m), scene);
}

void EngineWeiXin::sendMusicTitle(const std::string& title, const std::string& description,
                                  const std::optional<Bitmap>& image, const std::string& musicUrl,
                                  const std::string& musicDataUrl, int scene) {
  if (!checkValidWX()) return;
  platform::MessagingMediaMessage m;
  m.kind = "music";
  m.url = musicUrl;
  // Of the message kinds built here, only music carries a second address beside url.
  m.dataUrl = musicDataUrl;
  sendMedia(title, description, image, std::move(m), scene);
}

void EngineWeiXin::sendVideoTitle(const std::string& title, const std::string& description,
                                  const std::optional<Bitmap>& image, const std::string& videoUrl,
                                  int scene) {
  // Checked before anything is built, so a refused share costs no picture encoding.
  if (!checkValidWX()) return;
  platform::MessagingMediaMessage m;
  m.kind = "video";
  m.url = videoUrl;
  sendMedia(title, description, image, std::move(m), scene);
}

}  // namespace lumo
