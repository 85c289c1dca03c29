#pragma once
// The location texts every server request carries. The location service installs its source at
// start-up; until then (and in tests that set none) the texts are those before the first fix.
#include <functional>
#include <string>

namespace lumo {

struct LocationTexts {
  std::string latitudeStr = "0.0";
  std::string longitudeStr = "0.0";
  std::string address;
  std::string postalCode = "|||";
};

class RequestLocation {
 public:
  using Source = std::function<LocationTexts()>;
  static LocationTexts current();
  static void setSource(Source source);  // null restores the texts before the first fix
};

}  // namespace lumo
