#pragma once
// A picture as the UI layer sees it: a package picture by name, a picture from a URL, or a
// plain colour picture. Nothing is decoded beyond the size of PNG package pictures.
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Geometry.h"

namespace lumo::platform {

class Image;
using ImageRef = std::shared_ptr<const Image>;

class Image {
 public:
  // A package picture. Always returns a picture that records the name; found() tells whether
  // the package has it ("x" finds x.png, x@2x.png, or x as given). The package carries only the
  // pictures we draw ourselves (scripts/draw-pictures.py) and no original artwork: a picture it
  // lacks stays a named, empty picture, which the screen prints show by its name.
  static ImageRef named(const std::string& name);
  // Like named(), but null when the package has no such picture.
  static ImageRef namedIfPresent(const std::string& name);
  static ImageRef fromUrl(const std::string& url);
  static ImageRef withColor(Color c, Size size = {1, 1});
  // The empty picture (no name, size 0).
  static ImageRef empty();

  const std::string& name() const { return name_; }
  const std::string& url() const { return url_; }
  const std::string& path() const { return path_; }
  bool found() const { return !path_.empty(); }
  // The encoded bytes of a picture fetched from an address (the picture loader's); null otherwise.
  using Data = std::shared_ptr<const std::vector<uint8_t>>;
  const Data& data() const { return data_; }
  Size size() const { return size_; }
  double scale() const { return scale_; }
  const std::optional<Color>& color() const { return color_; }
  // Stretchable copy with caps (left, top), as the platform's stretchable pictures.
  ImageRef stretchable(double leftCap, double topCap) const;
  double leftCap() const { return leftCap_; }
  double topCap() const { return topCap_; }
  // "name", "url" or "#RRGGBB" for a colour picture; empty for the empty picture.
  std::string describe() const;

  Image() = default;
  Image(std::string name, std::string url, std::string path, Size size, double scale)
      : name_(std::move(name)), url_(std::move(url)), path_(std::move(path)), size_(size), scale_(scale) {}
  Image(std::string url, Data data, Size size, double scale)
      : url_(std::move(url)), size_(size), scale_(scale), data_(std::move(data)) {}

 private:
  std::string name_, url_, path_;
  Size size_;
  double scale_ = 1;
  std::optional<Color> color_;
  double leftCap_ = 0, topCap_ = 0;
  Data data_;
};

}  // namespace lumo::platform
