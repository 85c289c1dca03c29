#include "shell/ImageUtils.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>

#include "foundation/services/Utilities.h"
#include "platform/core/Bundle.h"
#include "platform/core/Device.h"
#include "platform/core/Paths.h"
#include "platform/media/ImageCodec.h"
#include "platform/ui/Text.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "shell/OEM.h"
#include "shell/OpenURL.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using namespace lumo::platform;
using media::Bitmap;

namespace {

uint8_t clampByte(double v) {
  if (v <= 0) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

// Size in pixels of a PNG file from its header; zero when it is not one.
Size pngPixelSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24];
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return {};
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (!std::equal(sig, sig + 8, h)) return {};
  auto be32 = [&](int o) {
    return (uint32_t(h[o]) << 24) | (uint32_t(h[o + 1]) << 16) | (uint32_t(h[o + 2]) << 8) |
           uint32_t(h[o + 3]);
  };
  return {static_cast<double>(be32(16)), static_cast<double>(be32(20))};
}

std::shared_ptr<Button> barButton(Rect frame, const std::string& title, UtilsUI::Action action) {
  auto button = std::make_shared<Button>(frame, ButtonType::Custom);
  button->setTitle(title);
  button->titleLabel().setFont(Font::boldSystem(12));
  button->setTitleColor(Color::white());
  if (action) button->addTarget(TouchUpInside, [action](Control&) { action(); });
  return button;
}

}  // namespace

ImageRef UIImageSize::imageNamed(const std::string& name, int scale) {
  std::string file = scale == 2 ? name + "@2x" : scale == 1 ? name : name + "@3x";
  std::string path = Bundle::pathForResource(file, "png");
  if (path.empty()) return nullptr;
  double s = scale == 1 ? 1 : scale == 2 ? 2 : 3;
  Size px = pngPixelSize(path);
  if (px.width <= 0 || px.height <= 0) {
    // Not a PNG by its header: a file that holds no readable picture gives none, and the scale
    // search goes on to the next file.
    media::PictureSize full;
    if (!media::decodeImageFile(path, media::Fit{1, 1}, &full) || full.width <= 0 || full.height <= 0)
      return nullptr;
    px = Size{static_cast<double>(full.width), static_cast<double>(full.height)};
  }
  return std::make_shared<Image>(name, std::string(), path, Size{px.width / s, px.height / s}, s);
}

ImageRef UIImageSize::imageName(const std::string& name) {
  int scale = static_cast<int>(Screen::scale());
  static const int kScale2[] = {2, 3, 1}, kScale1[] = {1, 2, 3}, kOther[] = {3, 2, 1};
  const int* order = scale == 2 ? kScale2 : scale == 1 ? kScale1 : kOther;
  for (int i = 0; i < 3; ++i)
    if (auto img = imageNamed(name, order[i])) return img;
  return nullptr;
}

std::optional<Bitmap> UIImageSize::imageWithPath(const std::string& path) {
  return media::decodeImageFile(path);
}

ImageRef UIImageSize::imageWithColor(Color color) {
  return Image::withColor(color, Size{1, 1});
}

std::optional<Bitmap> UIImageSize::imageWithTintColor(const Bitmap& image, Color color, BlendMode mode) {
  // A picture without pixels gives none: a drawing area of no size cannot be made.
  if (image.empty()) return std::nullopt;
  double deviceScale = Device::values().screenScale > 0 ? Device::values().screenScale : 1;
  int w = static_cast<int>(std::lround(image.pointWidth() * deviceScale));
  int h = static_cast<int>(std::lround(image.pointHeight() * deviceScale));
  auto drawn = media::scaleTo(image, std::max(w, 1), std::max(h, 1));
  if (!drawn) return std::nullopt;
  Bitmap out = *drawn;
  out.scale = deviceScale;
  double cr = color.red * 255, cg = color.green * 255, cb = color.blue * 255, ca = color.alpha;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      media::Rgba s = drawn->pixel(x, y);
      double sa = s.a / 255.0;
      media::Rgba r;
      if (mode == BlendMode::DestinationIn) {
        // The colour kept where the picture is opaque.
        r = {clampByte(cr), clampByte(cg), clampByte(cb), clampByte(ca * sa * 255)};
      } else {
        double a = sa + ca * (1 - sa);
        auto mix = [&](double src, double dst) { return a > 0 ? (src * sa + dst * ca * (1 - sa)) / a : 0.0; };
        r = {clampByte(mix(s.r, cr)), clampByte(mix(s.g, cg)), clampByte(mix(s.b, cb)), clampByte(a * 255)};
      }
      out.setPixel(x, y, r);
    }
  }
  return out;
}

std::optional<Bitmap> UIImageSize::thumbImage(const Bitmap* image, Size size) {
  // A bitmap without pixels is how the picker hands back no picture: none, as for a null one.
  if (!image || image->empty()) return std::nullopt;
  auto out = media::scaleTo(*image, static_cast<int>(std::lround(size.width)),
                            static_cast<int>(std::lround(size.height)));
  if (out) out->scale = 1;
  return out;
}

std::optional<media::Bytes> UIImageSize::fitImageMaxData(const Bitmap& image, double maxBytes) {
  auto data = media::encodeJpeg(image, 1.0);
  if (!data) return std::nullopt;
  while (static_cast<double>(data->size()) > maxBytes) {
    auto picture = media::decodeJpeg(*data);
    // Data that does not decode cannot shrink: stop rather than loop for ever.
    if (!picture) break;
    if (picture->pointWidth() > 320 || picture->pointHeight() > 240) {
      auto thumb = thumbImage(&image, Size{320, 240});
      if (!thumb) break;
      picture = std::move(thumb);
    }
    auto smaller = media::encodeJpeg(*picture, 0.1);
    // The smallest this can make: stop rather than loop for ever.
    if (!smaller || smaller->size() >= data->size()) break;
    data = std::move(smaller);
  }
  return data;
}

std::optional<Bitmap> UIImageGrayscale::convertToGrayscale(const Bitmap& image) {
  // A picture without pixels gives none: a bitmap of no size cannot be made.
  if (image.empty()) return std::nullopt;
  const int w = static_cast<int>(image.pointWidth());
  const int h = static_cast<int>(image.pointHeight());
  // Less than a point wide or high: the bitmap would have no size either, so none.
  if (w < 1 || h < 1) return std::nullopt;
  auto drawn =
      (w == image.width && h == image.height) ? std::optional<Bitmap>(image) : media::scaleTo(image, w, h);
  if (!drawn) return std::nullopt;
  Bitmap out = *drawn;
  out.scale = 1;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      media::Rgba p = drawn->pixel(x, y);
      // Stored premultiplied, as the bitmap the grey value is computed in.
      double r = p.r * p.a / 255.0, g = p.g * p.a / 255.0, b = p.b * p.a / 255.0;
      int grey = static_cast<int>(0.3 * std::floor(r) + 0.59 * std::floor(g) + 0.11 * std::floor(b));
      uint8_t v = p.a == 0 ? 0 : clampByte(p.a == 255 ? grey : grey * 255.0 / p.a);
      out.setPixel(x, y, {v, v, v, p.a});
    }
  }
  return out;
}

void UIViewExtension::setCornerRadius(View& view, double radius) {
  view.setCornerRadius(radius);
  view.setMasksToBounds(true);
}

std::optional<Color> UtilsUI::colorWithHexString(const std::string& text) {
  std::string s(trimmedWhitespaceAndNewlines(text));
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (s.size() < 6) return std::nullopt;
  if (s.rfind("0X", 0) == 0) s = s.substr(2);
  if (s.size() != 6 && s.size() != 8) return std::nullopt;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return std::nullopt;
  auto byte = [&](size_t i) { return static_cast<double>(std::stoi(s.substr(i, 2), nullptr, 16)); };
  double alpha = s.size() == 8 ? byte(6) : 255;
  return Color::rgb(byte(0) / 255, byte(2) / 255, byte(4) / 255, alpha / 255);
}

std::string UtilsUI::shortBackTitle(const std::string& title) {
  // Counted in UTF-16 units as the platform's texts count; the cut moves past a surrogate pair
  // rather than split it.
  if (utf::utf16Length(title) < 5) return title;
  return title.substr(0, utf::byteOffsetOfUtf16(title, 3)) + "...";
}

BarButtonItemRef UtilsUI::backButtonWithName(const std::optional<std::string>& title, Action action) {
  std::string text = shortBackTitle(title ? *title : std::string("返回"));
  Size s = TextMetrics::measure(text, Font::system(12), Size{320, 480});
  auto button = barButton(Rect(0, 0, s.width + 25, 29), text, std::move(action));
  button->setTitleEdgeInsets(EdgeInsets{0, 15, 0, 8});
  button->setBackgroundImage(Image::named("back.png")->stretchable(15, 0));
  button->setBackgroundImage(Image::named("back-feedback.png")->stretchable(15, 0), StateHighlighted);
  return std::make_shared<VKBarButtonItem>(button);
}

std::shared_ptr<Label> UtilsUI::titleLabelWithTitle(const std::string& title) {
  auto label = std::make_shared<Label>(Rect(0, 0, 200, 31));
  label->setFont(Font::boldSystem(20));
  label->setTextAlignment(TextAlignment::Center);
  label->setBackgroundColor(Color::clear());
  label->setTextColor(Color::white());
  label->setShadowColor(Color::rgb(0, 0, 0, 0.5));
  label->setText(title);
  return label;
}

BarButtonItemRef UtilsUI::rightbuttonItemWithImage(const std::string& image,
                                                   const std::optional<std::string>& highlighted,
                                                   Action action) {
  auto button = std::make_shared<Button>(Rect(0, 0, 50, 44), ButtonType::Custom);
  button->setImage(Image::named(image));
  if (highlighted) button->setImage(Image::named(*highlighted), StateHighlighted);
  button->setImageEdgeInsets(EdgeInsets{0, 0, 0, -10});
  if (action) button->addTarget(TouchUpInside, [action](Control&) { action(); });
  return std::make_shared<BarButtonItem>(button);
}

BarButtonItemRef UtilsUI::rightAddButtonItemWithTitle(const std::string& title, Action action) {
  auto button = barButton(Rect(0, 0, 49, 30), title, std::move(action));
  button->setTitleColor(colorWithHexString("662c01"), StateHighlighted);
  button->setBackgroundImage(Image::named("v2_right_add_normal.png"));
  button->setBackgroundImage(Image::named("v2_right_add_selected.png"), StateHighlighted);
  return std::make_shared<BarButtonItem>(button);
}

BarButtonItemRef UtilsUI::rightNextButtonItemWithTitle(const std::string& title, Action action) {
  return std::make_shared<BarButtonItem>(barButton(Rect(0, 0, 50, 32), title, std::move(action)));
}

void UtilsUI::callHotLine(View& view) {
  // An edition without a hot line calls nothing: "tel:(null)" would be no number to call.
  if (auto hotline = OEM::valueFor("hotline")) sendCall(*hotline, view);
}

bool UtilsUI::sendCall(const std::string& number, View& view) {
  // Only dialable characters: the text becomes part of an address handed to the system, and a
  // '/', '?', ';' or the like would make it a different or malformed address, not a call.
  bool digits = false;
  for (char c : number) {
    if (std::isdigit(static_cast<unsigned char>(c)))
      digits = true;
    else if (c != '-' && c != '+' && c != ' ')
      return false;
  }
  if (!digits) return false;
  auto caller = std::make_shared<web::WebView>(Rect(0, 0, 0, 0));
  caller->setOutletName("callWebView");
  view.addSubview(caller);
  // The web view stand-in loads only web and package pages; the call address goes to the
  // system's opener, which asks the user to confirm the call.
  return openURL("tel:" + number);
}

ImageRef UtilsUI::getUserPic() {
  std::string path = Paths::join(Paths::documents(), "userImage.png");
  if (auto picture = media::decodeImageFile(path))
    return std::make_shared<Image>("userImage.png", std::string(), path,
                                   Size{picture->pointWidth(), picture->pointHeight()}, picture->scale);
  return Image::named("user_pic.png");
}

}  // namespace lumo
