/*
 * Builds immutable picture descriptions from a package name, an address or a colour, without
 * decoding pixels. A name is resolved to a file and scale by findPicture(), and pngSize() then
 * reads the pixel size, which named() divides by the scale to get points. A picture that is not
 * found is still returned with its name, but with an empty path and size zero.
 */
#include "platform/ui/Image.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/core/Bundle.h"

namespace lumo::platform {

namespace {

// Width and height from a PNG header; zero when the file is not a readable PNG.
Size pngSize(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  unsigned char h[24];
  // A PNG's first 24 bytes hold the signature and the start of the IHDR chunk, with the width at
  // offset 16 and the height at 20. A shorter file gives size zero.
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return {};
  static const unsigned char sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (int i = 0; i < 8; ++i)
    if (h[i] != sig[i]) return {};
  auto be32 = [&](int o) {
    // PNG numbers are big-endian: bytes 00 00 01 2C give 300. Widening before the shift keeps a
    // high top byte out of the sign bit.
    return (uint32_t(h[o]) << 24) | (uint32_t(h[o + 1]) << 16) | (uint32_t(h[o + 2]) << 8) |
           uint32_t(h[o + 3]);
  };
  return {static_cast<double>(be32(16)), static_cast<double>(be32(20))};
}

struct Found {
  std::string path;
  double scale = 1;
};

Found findPicture(const std::string& name) {
  if (name.empty()) return {};
  std::string base = name, ext = "png";
  auto dot = name.rfind('.');
  // "icon.jpg" splits into "icon" and "jpg"; a name without a dot, or ending in one, keeps the
  // extension png.
  if (dot != std::string::npos && dot + 1 < name.size() && name.find('/') == std::string::npos) {
    base = name.substr(0, dot);
    ext = name.substr(dot + 1);
  }
  // Only plain names are looked up; one with a slash or two dots in a row counts as not found.
  if (name.find('/') != std::string::npos || name.find("..") != std::string::npos) return {};
  std::string plain = base;
  double scale = 1;
  if (plain.size() > 3 && plain.compare(plain.size() - 3, 3, "@2x") == 0) {
    plain = plain.substr(0, plain.size() - 3);
    scale = 2;
  }
  if (scale == 1) {
    if (auto p = Bundle::pathForResource(plain + "@2x", ext); !p.empty()) return {p, 2};
    if (auto p = Bundle::pathForResource(plain, ext); !p.empty()) return {p, 1};
  } else {
    if (auto p = Bundle::pathForResource(plain + "@2x", ext); !p.empty()) return {p, 2};
  }
  return {};
}

}  // namespace

ImageRef Image::named(const std::string& name) {
  Found f = findPicture(name);
  Size px = f.path.empty() ? Size{} : pngSize(f.path);
  // A picture 74 pixels wide at scale 2 is 37 points wide. A missing one keeps the default scale
  // 1, so the division is always defined.
  Size pts{px.width / f.scale, px.height / f.scale};
  return std::make_shared<Image>(name, std::string{}, f.path, pts, f.scale);
}

ImageRef Image::namedIfPresent(const std::string& name) {
  auto img = named(name);
  return img->found() ? img : nullptr;
}

ImageRef Image::fromUrl(const std::string& url) {
  return std::make_shared<Image>(std::string{}, url, std::string{}, Size{}, 1);
}

ImageRef Image::withColor(Color c, Size size) {
  auto img = std::make_shared<Image>(std::string{}, std::string{}, std::string{}, size, 1);
  // Set while the picture is still mutable; once returned as an ImageRef it is const.
  img->color_ = c;
  return img;
}

ImageRef Image::empty() {
  static ImageRef e = std::make_shared<Image>();
  return e;
}

ImageRef Image::stretchable(double leftCap, double topCap) const {
  // Works on a copy because the original may be shared by other holders.
  auto img = std::make_shared<Image>(*this);
  img->leftCap_ = leftCap;
  img->topCap_ = topCap;
  return img;
}

std::string Image::describe() const {
  if (!name_.empty()) return name_;
  if (!url_.empty()) return url_;
  if (color_) return "#" + color_->hex();
  return {};
}

}  // namespace lumo::platform
