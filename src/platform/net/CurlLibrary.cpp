/*
 * Opens libcurl at run time and fills one table of its functions, which the rest of the program
 * calls through instead of linking the library. The first request for the table does the loading
 * and libcurl's global set-up; later ones get the same pointer, or the same null.
 */
#include "platform/net/CurlLibrary.h"

#include "platform/core/Log.h"
#include "platform/core/SharedLibrary.h"

namespace lumo::platform::net {

namespace {

// The soname the development package links against.
constexpr const char* kSoname = "libcurl.so.4";

const CurlLibrary* load() {
  void* h = SharedLibrary::open(kSoname);
  if (h == nullptr) return nullptr;
  // Static storage keeps the table valid for callers after this function returns.
  static CurlLibrary c{};
  const auto bind = [](void* handle, const char* name, auto& slot) {
    return SharedLibrary::bind(handle, name, slot);
  };
  const bool ok =
      bind(h, "curl_global_init", c.global_init) && bind(h, "curl_easy_init", c.easy_init) &&
      bind(h, "curl_easy_setopt", c.easy_setopt) && bind(h, "curl_easy_getinfo", c.easy_getinfo) &&
      bind(h, "curl_easy_perform", c.easy_perform) && bind(h, "curl_easy_cleanup", c.easy_cleanup) &&
      bind(h, "curl_easy_strerror", c.easy_strerror) && bind(h, "curl_slist_append", c.slist_append) &&
      bind(h, "curl_slist_free_all", c.slist_free_all) && bind(h, "curl_multi_init", c.multi_init) &&
      bind(h, "curl_multi_add_handle", c.multi_add_handle) &&
      bind(h, "curl_multi_remove_handle", c.multi_remove_handle) &&
      bind(h, "curl_multi_perform", c.multi_perform) && bind(h, "curl_multi_poll", c.multi_poll) &&
      bind(h, "curl_multi_info_read", c.multi_info_read) && bind(h, "curl_multi_cleanup", c.multi_cleanup) &&
      bind(h, "curl_multi_setopt", c.multi_setopt) && bind(h, "curl_share_init", c.share_init) &&
      bind(h, "curl_share_setopt", c.share_setopt) && bind(h, "curl_share_cleanup", c.share_cleanup);
  // Global set-up runs only once every function is bound, and before any caller can get the table
  // to make a handle.
  if (!ok || c.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    LOG_WARN("net", "{} lacks a function this client needs", kSoname);
    return nullptr;  // the library stays loaded: it may have started threads
  }
  return &c;
}

}  // namespace

// The static's initialisation makes threads arriving during the load wait for it, so global set-up
// runs once. A failed load is not retried.
const CurlLibrary* CurlLibrary::get() {
  static const CurlLibrary* library = load();
  return library;
}

}  // namespace lumo::platform::net
