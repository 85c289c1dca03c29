#pragma once
// libcurl, loaded when the first transfer needs it. The library and the thirty-odd libraries it
// depends on (TLS, HTTP/2, IDN, Kerberos, LDAP ...) then cost a program nothing at start, and a
// program that never sends a request never loads them. The HTTP client's network thread loads it;
// benchmarks use the same table to drive libcurl directly.
#include <curl/curl.h>

namespace lumo::platform::net {

struct CurlLibrary {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_setopt) multi_setopt;
  decltype(&::curl_share_init) share_init;
  decltype(&::curl_share_setopt) share_setopt;
  decltype(&::curl_share_cleanup) share_cleanup;

  // The loaded library (initialised once); null, with a warning logged, when it cannot be loaded.
  // Thread-safe.
  static const CurlLibrary* get();
};

}  // namespace lumo::platform::net
