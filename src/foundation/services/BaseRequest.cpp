#include "foundation/services/BaseRequest.h"

#include <cctype>
#include <memory>

#include "foundation/protocol/Deployment.h"
#include "platform/core/Bundle.h"
#include "platform/core/RunLoop.h"

namespace lumo {

namespace {

bool keptInUrl(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':  // unreserved
    case ':':
    case '/':
    case '?':
    case '#':
    case '[':
    case ']':
    case '@':  // delimiters
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':  // sub-delimiters
    case ',':
    case ';':
    case '=':
      return true;
    default:
      return false;
  }
}

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string BaseRequest::escapeForUrl(const std::string& text) {
  return platform::net::HttpClient::percentEncode(text, keptInUrl);
}

std::string BaseRequest::composeUrl(const std::string& url, const platform::Value& arguments) {
  std::string query;
  for (const auto& [key, value] : arguments.asDict()) {
    if (!query.empty()) query += "&";
    query += key + "=" + value.asString();
  }
  return url + "?" + query;
}

bool BaseRequest::isWebUrl(const std::string& url) {
  const std::string l = lower(url.substr(0, 8));
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

platform::net::RequestId BaseRequest::requestUrl(
    const std::string& url, const platform::Value& arguments,
    const void* /*delegate: the platform's HTTP client takes none*/, Failed failed, Completion completion) {
  const std::string full = escapeForUrl(composeUrl(url, arguments));
  // Unsafe input refused: a mistyped content-server setting (file:, javascript:) must not be read as
  // the server's reply; it fails at once as a failed transfer would.
  if (!isWebUrl(full)) {
    platform::postToMain([failed = std::move(failed)] {
      if (failed) failed({platform::net::HttpErrorKind::Other, "refused address"});
    });
    return 0;
  }
  auto onReply = [completion](const platform::net::HttpResponse& response) {
    if (completion) completion(platform::Value::parseJson(response.body));
  };
  auto onFailure = [failed](const platform::net::HttpError& error) {
    if (failed) failed(error);
  };
  return platform::net::HttpClient::shared().get(full, std::move(onReply), std::move(onFailure));
}

// The port (7005 in a production deployment) is part of the deployment's base address: the
// sandbox and the test servers listen on ports of their own.
std::string BaseRequest::contentServerUrl(const std::string& path) {
  std::string base = Deployment::current().contentServer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + path;
}

// Read from the package here, not through the shell's edition configuration that lies above this
// layer; the package's "OEM" list does not change while the application runs.
std::string BaseRequest::editionEnglishName() {
  const auto oem = platform::Bundle::plist("OEM");
  if (!oem) return {};
  const platform::Value* name = oem->find("englishName");
  return name && name->isString() ? name->asString() : std::string();
}

}  // namespace lumo
