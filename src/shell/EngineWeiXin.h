#pragma once
// Sharing to the messaging service through its client library (the platform's stand-in):
// registration with the edition's application id, the installed-app check, and text, picture,
// web-page, music and video messages with thumbnails of at most 32000 bytes.
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"
#include "platform/sys/MessagingService.h"

namespace lumo {

class EngineBase {
 public:
  // "提示" with the message and the one button "知道了".
  static void showAlert(const std::string& message);
  // Shrinks picture data to `maxData` bytes: while larger, a picture beyond 320 x 240 is redrawn
  // into exactly 320 x 240 and re-encoded as JPEG of quality 0.1; stops when a pass gains nothing.
  // nullopt when the data cannot be decoded.
  static std::optional<platform::Bytes> fitImage(const platform::Bytes& data, double maxData);
  // The picture drawn into exactly that size (stretched); nullopt for no picture.
  static std::optional<platform::media::Bitmap> thumbnailWithImage(const platform::media::Bitmap& image, int width,
                                                                   int height);
};

class EngineWeiXin : public EngineBase {
 public:
  static constexpr size_t kThumbnailLimit = 32000;
  static constexpr size_t kPictureLimit = 10000000;

  // Registers the edition's application id ("sns_wx" of the OEM file).
  static void registerApp();
  // Hands a callback URL to the library; the wrapper hears the service's responses.
  static bool handleOpenURL(const std::string& url);
  // The messaging app can take calls; otherwise the alert "您当前的微信版本太低，请升级后重试！".
  static bool checkValidWX();

  static void sendText(const std::string& text, int scene);
  static void sendImage(const platform::media::Bitmap& image, int scene);
  static void sendLinkTitle(const std::string& title, const std::string& description,
                            const std::optional<platform::media::Bitmap>& image, const std::string& url, int scene);
  static void sendMusicTitle(const std::string& title, const std::string& description,
                             const std::optional<platform::media::Bitmap>& image, const std::string& musicUrl,
                             const std::string& musicDataUrl, int scene);
  static void sendVideoTitle(const std::string& title, const std::string& description,
                             const std::optional<platform::media::Bitmap>& image, const std::string& videoUrl,
                             int scene);

 private:
  static void sendMedia(const std::string& title, const std::string& description,
                        const std::optional<platform::media::Bitmap>& image, platform::MessagingMediaMessage message,
                        int scene);
};

// Forwards to EngineWeiXin.
class SNSEngineBase {
 public:
  static void registerApp() { EngineWeiXin::registerApp(); }
  static bool handleOpenURL(const std::string& url) { return EngineWeiXin::handleOpenURL(url); }
};

}  // namespace lumo
