#pragma once
// Deployment settings: the addresses and keys this installation talks with. They come from a
// JSON file named by "--deployment FILE" or the environment variable LUMO_DEPLOYMENT; nothing of
// it is in the source. The file carries exactly these keys:
//   endpoints         array of the three unified action addresses (primary, two fall-backs)
//   contentServer     base URL of the content server
//   caFile            path of an extra CA bundle (PEM) trusted for HTTPS
//   signKey           request sign key
//   mallSignConstant  suffix of the mall field sign
//   userPasswordKey   PEM public key (RSA 1024) of the user password blocks
//   cardPinKey        PEM public key (RSA 1024) of the card PIN blocks
//   noCardPayKey      key text of the card-not-present payment form
//   partnerHosts      array of host names allowed to host partner and bridge pages
// and may carry:
//   partnerSites      object: partner kind ("lottery", "eshop", "cinema", "wealth") -> the base
//                     address of that partner's site (its own origin; bridge pages of a kind speak
//                     only with that origin)
//   partnerSalt       the signing salt of the wealth partner
//   extraPayTypes     object: pay-type code -> its label, offered besides an order's own pay
//                     types wherever the order already offers a choice
//   readerUpdateSite  base address (http or https) of the reader vendors' firmware-update pages
//   paymentHost       host name of our own payment links ("https://HOST/pay?..."), as printed
//                     in payment codes; without it only "partner#order#fen" codes are paid
//   billSite          base address (https) of the wallet company's utility-bill site
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo {

struct DeploymentSettings {
  std::vector<std::string> endpoints;
  std::string contentServer;
  std::string caFile;
  std::string signKey;
  std::string mallSignConstant;
  std::string userPasswordKey;
  std::string cardPinKey;
  std::string noCardPayKey;
  std::vector<std::string> partnerHosts;
  std::map<std::string, std::string> partnerSites;
  std::string partnerSalt;
  std::map<std::string, std::string> extraPayTypes;
  std::string readerUpdateSite;
  std::string paymentHost;
  std::string billSite;
};

class Deployment {
 public:
  // Reads settings from JSON text; nullopt (with a reason) when a key is missing or of the wrong
  // type, or when "endpoints" does not hold three addresses.
  static std::optional<DeploymentSettings> parse(std::string_view json, std::string* error = nullptr);
  static std::optional<DeploymentSettings> loadFile(const std::string& path, std::string* error = nullptr);
  static std::string toJson(const DeploymentSettings& settings);

  // The settings file named by "--deployment FILE" (or "--deployment=FILE") among the arguments,
  // else by LUMO_DEPLOYMENT; nullopt when neither names one.
  static std::optional<std::string> pathFromArguments(int argc, const char* const* argv);
  // Finds, loads and installs the settings; false (with a reason) when none is named or the file
  // cannot be read.
  static bool loadFromArguments(int argc, const char* const* argv, std::string* error = nullptr);

  // Makes `settings` the current ones and adds their CA bundle to the HTTP client.
  static void install(DeploymentSettings settings);
  static bool isInstalled();
  // The installed settings (empty ones when none is installed).
  static DeploymentSettings current();
  static void reset();
};

}  // namespace lumo
