#pragma once
// Picture and screen-element operations shared by the screens: package pictures chosen by
// screen scale, one-colour pictures, tinting, scaling, JPEG size fitting, grey conversion,
// rounded corners, colours from hexadecimal texts and the standard bar buttons.
#include <functional>
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"

namespace lumo {

// The blend modes pictures are tinted with here; the drawing stand-in composes no others.
enum class BlendMode { Normal = 0, DestinationIn = 22 };

// Pictures (the picture type's size extension).
struct UIImageSize {
  // The package picture chosen by the main screen's scale (2: 2, 3, 1; 1: 1, 2, 3; other: 3, 2, 1).
  static platform::ImageRef imageName(const std::string& name);
  // "<name>@2x" (scale 2), "<name>" (scale 1) or "<name>@3x" (any other) of type png; null when
  // the package has no such file.
  static platform::ImageRef imageNamed(const std::string& name, int scale);
  // The picture in a file, decoded (no cache).
  static std::optional<platform::media::Bitmap> imageWithPath(const std::string& path);
  // A 1 x 1 picture of the colour.
  static platform::ImageRef imageWithColor(platform::Color color);

  // The picture's shape filled with the colour (destination-in).
  static std::optional<platform::media::Bitmap> imageWithTintColor(const platform::media::Bitmap& image,
                                                                   platform::Color color) {
    return imageWithTintColor(image, color, BlendMode::DestinationIn);
  }
  // The same size at the device's scale: filled with the colour, the picture drawn over it with
  // the blend mode.
  static std::optional<platform::media::Bitmap> imageWithTintColor(const platform::media::Bitmap& image,
                                                                   platform::Color color, BlendMode mode);
  // Drawn into exactly that size at scale 1 (stretched); nullopt for no picture.
  static std::optional<platform::media::Bitmap> thumbImage(const platform::media::Bitmap* image,
                                                           platform::Size size);
  // JPEG data no larger than `maxBytes` where the picture allows it: quality 1.0 first, then at
  // most 320 x 240 points at quality 0.1. When even that is too large, the smallest data made.
  static std::optional<platform::media::Bytes> fitImageMaxData(const platform::media::Bitmap& image,
                                                               double maxBytes);
};

struct UIImageGrayscale {
  // Grey = 0.3 red + 0.59 green + 0.11 blue (of premultiplied components), alpha kept; the
  // result has the picture's size in points.
  static std::optional<platform::media::Bitmap> convertToGrayscale(const platform::media::Bitmap& image);
};

struct UIViewExtension {
  // Rounded corners, content clipped to them.
  static void setCornerRadius(platform::View& view, double radius);
};

// The screen operations of the utilities service. Kept apart from its text operations (`Utils`,
// foundation/services/Utils.h): these need the edition values and bar items of the shell layer.
struct UtilsUI {
  using Action = std::function<void()>;

  // "ff0000", " 0x00FF0080 " ... : a colour, or nullopt (wrong length, a leading '#', a character
  // that is not a hexadecimal digit).
  static std::optional<platform::Color> colorWithHexString(const std::string& text);
  // The standard back button ("返回" without a title; 5 characters or more cut to 3 and "...").
  static platform::BarButtonItemRef backButtonWithName(const std::optional<std::string>& title,
                                                       Action action);
  static std::shared_ptr<platform::Label> titleLabelWithTitle(const std::string& title);
  static platform::BarButtonItemRef rightbuttonItemWithImage(const std::string& image,
                                                             const std::optional<std::string>& highlighted,
                                                             Action action);
  static platform::BarButtonItemRef rightAddButtonItemWithTitle(const std::string& title, Action action);
  static platform::BarButtonItemRef rightNextButtonItemWithTitle(const std::string& title, Action action);
  static platform::ImageRef createImageWithColor(platform::Color color) {
    return UIImageSize::imageWithColor(color);
  }
  // A phone call to the edition's hot line.
  static void callHotLine(platform::View& view);
  // Starts a phone call: a zero-size view added to `view` asks for "tel:<number>"; the system asks
  // the user to confirm. A number with anything but digits, '-', '+' and spaces is refused.
  static bool sendCall(const std::string& number, platform::View& view);
  // The user's picture in Documents/userImage.png, else the package picture "user_pic.png".
  static platform::ImageRef getUserPic();

  // Back-title shortening shared by the back buttons: fewer than 5 characters (UTF-16 units)
  // whole, otherwise the first 3 followed by "...".
  static std::string shortBackTitle(const std::string& title);
};

}  // namespace lumo
