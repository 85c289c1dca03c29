#pragma once
// One JSON GET to the content server: the arguments are written into the query, the reply is
// parsed as JSON and handed to the completion; a failed transfer goes to the failure callback.
// Exactly one of the two runs, on the main loop. Only http and https addresses are fetched.
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Value.h"
#include "platform/net/HttpClient.h"

namespace lumo {

class BaseRequest {
 public:
  using Failed = std::function<void(const platform::net::HttpError& error)>;
  using Completion = std::function<void(const std::optional<platform::Value>& json)>;

  // `delegate` is not handed on: the platform's HTTP client takes no delegate, only the two
  // callbacks (both callers pass none). Returns the transfer's id (0 when
  // the address was refused; the failure callback then runs on the main loop).
  static platform::net::RequestId requestUrl(const std::string& url, const platform::Value& arguments,
                                             const void* delegate, Failed failed, Completion completion);

  // "%@?%@" of the address and the arguments joined as key=value with "&", in key order.
  static std::string composeUrl(const std::string& url, const platform::Value& arguments);
  // Escapes what a URL cannot carry (spaces, quotes, non-ASCII, "%" ...); keeps "?", "&", "=",
  // "/", ":" and the other URL delimiters.
  static std::string escapeForUrl(const std::string& text);
  static bool isWebUrl(const std::string& url);  // http:// or https://

  // Content-server addresses: the deployment's content server plus a path.
  static std::string contentServerUrl(const std::string& path);
  // The edition's "englishName" from the package's "OEM" list ("" when absent).
  static std::string editionEnglishName();
};

}  // namespace lumo
