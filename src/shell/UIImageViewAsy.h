#pragma once
// The image view extension that shows a picture read from an address.
#include <functional>
#include <memory>
#include <string>

#include "platform/ui/ImageView.h"

namespace lumo {

class UIImageViewAsy {
 public:
  // Reads the whole resource at `url` off the main thread (the transfer on the HTTP client's
  // thread, the picture made on a worker) and sets the picture as the view's image on the main
  // loop; no picture when the data is not a picture or cannot be had. A view gone meanwhile gets
  // nothing.
  static void setImageWithURLString(const std::shared_ptr<platform::ImageView>& view, const std::string& url);
  // Reads the picture at `url` and hands it (or null) to `done` on the main loop.
  static void getImageData(const std::string& url, std::function<void(platform::ImageRef)> done);
};

}  // namespace lumo
