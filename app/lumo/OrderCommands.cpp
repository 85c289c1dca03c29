/*
 * Drives the sandbox's admin interface from the terminal, to make a merchant's order or to decide
 * on a user's identity review. Installation stores the deployment file's path, from which each
 * command finds the admin interface when it runs. Both commands check their words first, then the
 * login, then the admin access, and only then post. Failures travel back as an empty optional with
 * the reason in a string, which becomes the command's refusal. An order's two codes are also
 * written as QR pictures, whose paths are printed.
 */
#include "app/lumo/OrderCommands.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "foundation/protocol/Deployment.h"
#include "foundation/records/ModelUserInfo.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/QrCode.h"
#include "platform/net/HttpClient.h"
#include "platform/ui/TerminalCommands.h"
#include "sim/wallet/SimWallet.h"

namespace lumo::app {
namespace {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;

// Holds the path for the whole run: installOrderCommands fills it, adminAccess reads it. Empty
// means that no deployment file was given.
std::string& deploymentFile() {
  static std::string path;
  return path;
}

// The sandbox's admin interface, found as the simulated wallet finds it (beside the deployment
// file the sandbox wrote).
using AdminAccess = sim::SimWallet::Company;

// The reason is written only on failure and through an unchecked pointer, so callers must pass a
// real string.
std::optional<AdminAccess> adminAccess(std::string* why) {
  if (deploymentFile().empty()) {
    *why = "no deployment file: the till needs the sandbox that wrote it";
    return std::nullopt;
  }
  std::string error;
  auto company = sim::SimWallet::companyFromDeployment(deploymentFile(), &error);
  if (!company) *why = "the sandbox's admin interface is not described beside " + deploymentFile();
  return company;
}

// POSTs to the admin interface and waits for the answer on the main loop (at most 10 s).
std::optional<nlohmann::json> adminPost(const AdminAccess& admin, const std::string& pathAndQuery, std::string* why) {
  int status = 0;
  std::string failure;
  const auto body = sim::SimWallet::adminPost(admin, pathAndQuery, &status, &failure);
  // No body means no answer at all; a refusal by the sandbox has a body and is handled after
  // parsing.
  if (!body) {
    *why = "the sandbox did not answer: " + failure;
    return std::nullopt;
  }
  auto j = nlohmann::json::parse(*body, nullptr, false);
  // Success needs both status 200 and a JSON object; a 200 with plain text is refused too. The
  // reason is the object's "error" value as JSON text, so a string keeps its quotes, or else the
  // raw body.
  if (status != 200 || !j.is_object()) {
    *why = "the sandbox refused: " + (j.is_object() && j.contains("error") ? j["error"].dump() : *body);
    return std::nullopt;
  }
  return j;
}

// A QR picture of `text` in the application home's "Orders" folder; its path, or none.
std::optional<std::string> writeCodePicture(const std::string& name, const std::string& text) {
  auto qr = platform::media::QrCode::encode(text, 400);
  // A text that could not be encoded leaves the picture empty as well, so the one check below
  // covers both steps.
  auto png = qr ? platform::media::encodePng(*qr) : std::nullopt;
  const std::string dir = platform::Paths::join(platform::Paths::home(), "Orders");
  if (!png || !platform::Paths::ensureDir(dir)) return std::nullopt;
  const std::string path = platform::Paths::join(dir, name);
  if (!platform::writeFileAtomically(
          path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())))
    return std::nullopt;
  return path;
}

Result orderCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 3 || words[1] != "new") return {false, "order new AMOUNT (fen)"};
  const std::string& amount = words[2];
  // At most nine digits, so 999999999 fen is the largest amount. "000" is refused as zero, while
  // "007" passes and is sent as typed.
  if (amount.empty() || amount.size() > 9 || amount.find_first_not_of("0123456789") != std::string::npos ||
      amount.find_first_not_of('0') == std::string::npos)
    return {false, "AMOUNT: a positive number of fen"};
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  if (!ModelUserInfo::userDidLogin() || !mobile || mobile->asString().empty())
    return {false, "log in first: the order is made for the user logged in"};
  std::string why;
  auto admin = adminAccess(&why);
  if (!admin) return {false, why};
  // The amount can go into the query as it stands, since the check above left only digits.
  auto made = adminPost(*admin, "/admin/orders?mobileNo=" + mobile->asString() + "&amount=" + amount, &why);
  if (!made) return {false, why};
  // Fields absent from the reply become empty strings instead of raising an error; a missing order
  // number is refused below.
  const std::string id = made->value("orderId", ""), code = made->value("payCode", ""), url = made->value("payUrl", "");
  auto codePng = writeCodePicture("order-" + id + "-code.png", code);
  auto urlPng = writeCodePicture("order-" + id + "-url.png", url);
  // Both paths must exist past this point, because the output dereferences them.
  if (id.empty() || !codePng || !urlPng) return {false, "the order's pictures were not written"};
  out << "  order " << id << " of " << amount << " fen for " << mobile->asString() << "\n"
      << "  code " << code << ": " << *codePng << "\n"
      << "  link " << url << ": " << *urlPng << "\n";
  return {};
}

// The sandbox's reviewer decides on the logged-in user's identity pictures (or certifies the
// senior certification applied for).
Result reviewCommand(const std::vector<std::string>& words, std::ostream& out) {
  const std::string usage = "review approve|reject [REASON]|certify";
  if (words.size() < 2) return {false, usage};
  const std::string& decision = words[1];
  const bool known = decision == "approve" || decision == "reject" || decision == "certify";
  // Only a rejection takes further words: "approve late" gets the usage text, while "reject" alone
  // is accepted with an empty reason.
  if (!known || (decision != "reject" && words.size() > 2)) return {false, usage};
  std::string reason;
  // The reason starts at the third word: "review reject too dark" sends "too dark".
  for (size_t i = 2; i < words.size(); ++i) reason += (i > 2 ? " " : "") + words[i];
  auto mobile = ModelUserInfo::valueOfUserInfoDicForKey("mobileNo");
  if (!ModelUserInfo::userDidLogin() || !mobile || mobile->asString().empty())
    return {false, "log in first: the review is of the user logged in"};
  std::string why;
  auto admin = adminAccess(&why);
  if (!admin) return {false, why};
  using platform::net::HttpClient;
  // The reason is free text, so it is encoded: a space or "&" in it would otherwise break up the
  // query.
  auto done = adminPost(*admin,
                        "/admin/review?mobileNo=" + HttpClient::urlEncode(mobile->asString()) +
                            "&decision=" + decision + "&remark=" + HttpClient::urlEncode(reason),
                        &why);
  if (!done) return {false, why};
  out << "  " << decision << ": " << done->value("result", "") << " (the next login shows it)\n";
  return {};
}

}  // namespace

void installOrderCommands(int argc, const char* const* argv) {
  // Must be stored before a command runs. Without a deployment argument the commands are still
  // registered, and adminAccess explains the refusal when one is used.
  deploymentFile() = Deployment::pathFromArguments(argc, argv).value_or("");
  TerminalCommands::add("order",
                        "Merchant till:\n"
                        "  order new AMOUNT        a merchant's order of AMOUNT fen for the user logged in: its\n"
                        "                          number and QR pictures of its codes (for `scan`)\n",
                        orderCommand);
  TerminalCommands::add("review",
                        "Sandbox reviewer:\n"
                        "  review approve|reject [REASON]  decide on the logged-in user's identity pictures\n"
                        "  review certify          certify the user's senior certification\n",
                        reviewCommand);
}

}  // namespace lumo::app
