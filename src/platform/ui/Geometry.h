#pragma once
// Points, sizes, rectangles, insets, colours and index paths of the headless UI toolkit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace lumo::platform {

struct Point {
  double x = 0, y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0, height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;
  Rect() = default;
  Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
  Rect(Point o, Size s) : origin(o), size(s) {}
  double x() const { return origin.x; }
  double y() const { return origin.y; }
  double width() const { return size.width; }
  double height() const { return size.height; }
  double maxX() const { return origin.x + size.width; }
  double maxY() const { return origin.y + size.height; }
  double midX() const { return origin.x + size.width / 2; }
  double midY() const { return origin.y + size.height / 2; }
  bool contains(Point p) const { return p.x >= x() && p.x < maxX() && p.y >= y() && p.y < maxY(); }
  bool intersects(const Rect& r) const {
    return x() < r.maxX() && r.x() < maxX() && y() < r.maxY() && r.y() < maxY();
  }
  bool operator==(const Rect&) const = default;
};

struct EdgeInsets {
  double top = 0, left = 0, bottom = 0, right = 0;
  bool operator==(const EdgeInsets&) const = default;
};

// Applies insets to a rectangle (positive insets shrink it).
inline Rect insetRect(const Rect& r, const EdgeInsets& in) {
  return Rect(r.x() + in.left, r.y() + in.top, r.width() - in.left - in.right,
              r.height() - in.top - in.bottom);
}

// An affine transform limited to what screens use: scale and translation.
struct Transform {
  double sx = 1, sy = 1, tx = 0, ty = 0;
  static Transform identity() { return {}; }
  static Transform scale(double x, double y) { return {x, y, 0, 0}; }
  bool isIdentity() const { return sx == 1 && sy == 1 && tx == 0 && ty == 0; }
  bool operator==(const Transform&) const = default;
};

// RGBA components in 0..1.
struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;
  static Color rgb(double r, double g, double b, double a = 1) { return {r, g, b, a}; }
  static Color rgb255(int r, int g, int b, double a = 1) { return {r / 255.0, g / 255.0, b / 255.0, a}; }
  static Color white(double w = 1, double a = 1) { return {w, w, w, a}; }
  static Color black() { return {0, 0, 0, 1}; }
  static Color clear() { return {0, 0, 0, 0}; }
  static Color gray() { return {0.5, 0.5, 0.5, 1}; }
  // "6f7278" or "#6F7278"; nullopt when not six hexadecimal digits.
  static std::optional<Color> fromHex(const std::string& hex);
  // "RRGGBB" or "RRGGBBAA" when alpha < 1, upper-case.
  std::string hex() const;
  bool operator==(const Color&) const = default;
};

// Section and row of a table (or component and row of a picker).
struct IndexPath {
  int section = 0;
  int row = 0;
  static IndexPath of(int row, int section) { return {section, row}; }
  bool operator==(const IndexPath&) const = default;
  auto operator<=>(const IndexPath&) const = default;
};

// A text range in UTF-16 code units, as text input delegates receive it.
struct TextRange {
  size_t location = 0;
  size_t length = 0;
  bool operator==(const TextRange&) const = default;
};

}  // namespace lumo::platform
