#pragma once
// The container's URL-loading protocol: it declines every request and is registered nowhere, so
// every load of the web apps goes through the web view's own loading.
#include "platform/web/WebView.h"

namespace lumo {

class VKURLProtocol {
 public:
  // Whether this protocol loads `request`: never.
  static bool canInitWithRequest(const platform::web::WebRequest&) { return false; }
};

}  // namespace lumo
