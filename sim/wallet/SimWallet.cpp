/*
 * Turns requests to the wallet company into pay codes, pictures, tones and payments, with failures
 * reported as nullopt plus a reason. Calls that need the company go through post, which adds the
 * buyer, and then adminPost, which sends the HTTP request and spins the main loop until an answer
 * or failure arrives. The JSON reply is then judged by issueCode or pay. Drawing, playing and
 * reading a code are static and work locally, so a code from issueCode can be handed to drawCode
 * or playCode, and an order from readPayPicture to pay.
 */
#include "sim/wallet/SimWallet.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "platform/audio/Dtmf.h"
#include "platform/audio/VirtualMicrophone.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Value.h"
#include "platform/media/BarCode.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/QrCode.h"
#include "platform/net/HttpClient.h"

namespace lumo::sim {

using platform::Value;

namespace {

// T appears only in the return type, so callers must name it. A null `error` is allowed and just
// drops the reason.
template <class T>
std::optional<T> walletFail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return std::nullopt;
}

// An empty string counts as not digits, so one call rejects both missing and malformed numbers.
// The unsigned char parameter matters: std::isdigit is undefined for negative char values, which
// UTF-8 bytes can give.
bool allDigits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool savePng(const platform::media::Bitmap& picture, const std::string& path) {
  auto png = platform::media::encodePng(picture);
  return png && platform::writeFileAtomically(
                    path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size()));
}

// Pay codes are longer than the wallet's own, but a tone string has to end sometime.
constexpr size_t kLongestPlayedCode = 64;

}  // namespace

std::optional<SimWallet::Company> SimWallet::companyFromDeployment(const std::string& deploymentPath,
                                                                   std::string* error) {
  // The sandbox leaves its admin address (admin.json) and key (admin.key) beside the deployment.
  const std::string dir = std::filesystem::path(deploymentPath).parent_path().string();
  const auto address = platform::readFile(platform::Paths::join(dir, "admin.json"));
  const auto root = address ? Value::parseJson(*address) : std::nullopt;
  const auto key = platform::readFile(platform::Paths::join(dir, "admin.key"));
  // Either file missing, JSON that does not parse or an empty "url" all end in this one message.
  if (!root || root->getString("url").empty() || !key)
    return walletFail<Company>(error, "no wallet company: the sandbox's admin interface is not described beside " +
                                          deploymentPath);
  // The key is sent as an HTTP header value, so the line break that usually ends a text file must
  // be trimmed off; spaces inside the key stay.
  Company c{root->getString("url"), *key};
  while (!c.key.empty() && std::isspace(static_cast<unsigned char>(c.key.back()))) c.key.pop_back();
  return c;
}

SimWallet::SimWallet(Company company, std::string buyer) : company_(std::move(company)), buyer_(std::move(buyer)) {}

std::optional<std::string> SimWallet::adminPost(const Company& company, const std::string& pathAndQuery,
                                                int* status, std::string* error) {
  platform::net::HttpRequest request;
  request.method = "POST";
  request.url = company.url + pathAndQuery;
  request.headers = {{"X-Admin-Key", company.key}, {"Content-Type", "text/plain"}};
  // The callbacks are to run on the main loop, the same one runUntil drives below, so `response`
  // and `failure` need no lock.
  request.callbackLoop = &platform::RunLoop::main();
  std::optional<platform::net::HttpResponse> response;
  std::optional<std::string> failure;
  platform::net::HttpClient::shared().send(
      std::move(request), [&](const platform::net::HttpResponse& r) { response = r; },
      [&](const platform::net::HttpError& e) { failure = e.message; });
  platform::RunLoop::main().runUntil([&] { return response || failure; }, platform::seconds(10));
  // With neither callback called, `failure` is still empty and the reason becomes "time-out".
  // `*status` is written only once a response exists, so callers start it at 0.
  if (!response) return walletFail<std::string>(error, failure.value_or("time-out"));
  *status = response->status;
  // The body is a member of a local, not a local itself, so without std::move it would be copied.
  return std::move(response->body);
}

std::optional<std::string> SimWallet::post(const std::string& path, int* status, std::string* error) {
  std::string target = path;
  // Joins the buyer with whichever separator the path still needs: for buyer "5",
  // "/admin/wallet/code" gets "?buyer=5" and "/admin/wallet/pay?outTradeNo=12" gets "&buyer=5".
  // Digits need no URL escaping; an empty or non-digit buyer adds nothing.
  if (allDigits(buyer_)) target += (target.find('?') == std::string::npos ? "?buyer=" : "&buyer=") + buyer_;
  std::string why;
  auto body = adminPost(company_, target, status, &why);
  if (!body)
    return walletFail<std::string>(error, "the wallet company does not answer at " + company_.url + " (" + why + ")");
  return body;
}

std::optional<std::string> SimWallet::issueCode(std::string* error) {
  int status = 0;
  auto body = post("/admin/wallet/code", &status, error);
  if (!body) return std::nullopt;
  // Parsed before the status is checked, so that a refusal's own "error" text can join the
  // message, as in "no pay code (403: reason)".
  auto reply = Value::parseJson(*body);
  if (status != 200 || !reply) {
    const std::string why = reply ? reply->getString("error") : std::string();
    return walletFail<std::string>(error, "no pay code (" + std::to_string(status) + (why.empty() ? "" : ": " + why) + ")");
  }
  const std::string code = reply->getString("code");
  if (!allDigits(code)) return walletFail<std::string>(error, "the wallet company sent no pay code");
  return code;
}

std::optional<SimWallet::CodePictures> SimWallet::drawCode(const std::string& code, const std::string& dir,
                                                           const std::string& stem, std::string* error) {
  if (!platform::Paths::ensureDir(dir)) return walletFail<CodePictures>(error, "cannot create " + dir);
  std::string why;
  // Both pictures are made in memory before either is saved, so a code that one encoder rejects
  // leaves no file behind. If only the second save fails, the bar code file remains.
  auto bar = platform::media::BarCode::code128(code, 4, &why);
  if (!bar) return walletFail<CodePictures>(error, "bar code: " + why);
  auto qr = platform::media::QrCode::encode(code, 400, &why);
  if (!qr) return walletFail<CodePictures>(error, "QR code: " + why);
  CodePictures files{platform::Paths::join(dir, stem + "-bar.png"), platform::Paths::join(dir, stem + "-qr.png")};
  if (!savePng(*bar, files.barCode) || !savePng(*qr, files.qrCode))
    return walletFail<CodePictures>(error, "cannot write the pictures into " + dir);
  return files;
}

std::optional<double> SimWallet::playCode(const std::string& code, std::string* error) {
  // The limit counts the code without its closing "#", so at most 65 tones are played.
  if (!allDigits(code) || code.size() > kLongestPlayedCode)
    return walletFail<double>(error, "a pay code is digits only (at most " + std::to_string(kLongestPlayedCode) + ")");
  std::string why;
  auto tones = platform::Dtmf::tones(code + "#", &why);
  if (!tones) return walletFail<double>(error, why);
  if (!platform::VirtualMicrophone::builtIn().play(*tones, platform::Dtmf::kRate))
    return walletFail<double>(error, "the microphone still hears earlier sound; try again when it has ended");
  // Sample count over sample rate; the cast keeps the fraction. At a rate of 8000, 12000 samples
  // would give 1.5 seconds.
  return static_cast<double>(tones->size()) / platform::Dtmf::kRate;
}

std::optional<std::string> SimWallet::orderOfPayLink(const std::string& link) {
  if (link.rfind("http://", 0) != 0 && link.rfind("https://", 0) != 0) return std::nullopt;
  const std::string marker = "/wallet/pay?outTradeNo=";
  const size_t at = link.find(marker);
  if (at == std::string::npos || link.find('/', link.find("//") + 2) != at) return std::nullopt;
  const std::string order = link.substr(at + marker.size());
  // Everything after the marker has to be digits, so a link with a further parameter such as
  // "&x=1" is refused too.
  if (!allDigits(order) || order.size() > 32) return std::nullopt;
  return order;
}

std::optional<std::string> SimWallet::readPayPicture(const std::string& file, std::string* error) {
  auto picture = platform::media::decodeImageFile(file);
  if (!picture) return walletFail<std::string>(error, "not a picture: " + file);
  auto text = platform::media::QrCode::decode(*picture);
  if (!text) return walletFail<std::string>(error, "no code in the picture");
  auto order = orderOfPayLink(*text);
  if (!order) return walletFail<std::string>(error, "not a wallet pay code: " + *text);
  return order;
}

std::optional<std::string> SimWallet::pay(const std::string& outTradeNo, std::string* error) {
  // Checked before the number is put into the query unescaped.
  if (!allDigits(outTradeNo)) return walletFail<std::string>(error, "no such wallet order");
  int status = 0;
  auto body = post("/admin/wallet/pay?outTradeNo=" + outTradeNo, &status, error);
  if (!body) return std::nullopt;
  auto reply = Value::parseJson(*body);
  // The status is not consulted here: an answer such as "insufficient" is returned as a result,
  // not as an error. Only a reply without a "result" text counts as a refusal.
  const std::string result = reply ? reply->getString("result") : std::string();
  if (result.empty()) return walletFail<std::string>(error, "the wallet company refused (" + std::to_string(status) + ")");
  return result;
}

}  // namespace lumo::sim
