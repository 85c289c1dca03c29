#pragma once
// The buyer's phone with the outside wallet on it, for trying wallet payments without a second
// phone: it asks the wallet company (the sandbox's admin interface) for a one-time pay code and
// shows it as a bar code and a QR code (pictures saved to files) or plays it as touch tones into
// the shop phone's microphone; and it reads a wallet order's QR code from a picture and pays it.
#include <optional>
#include <string>

namespace lumo::sim {

class SimWallet {
 public:
  // The wallet company's side: the sandbox admin address and its key.
  struct Company {
    std::string url;  // http://host:port
    std::string key;
  };

  // The company of the sandbox that wrote a deployment file (its admin.json and admin.key beside it).
  static std::optional<Company> companyFromDeployment(const std::string& deploymentPath, std::string* error);

  // POSTs an empty body to `pathAndQuery` of the company's admin interface, with its key, through
  // the application's HTTP client, and runs the main loop until the answer comes (at most 10 s):
  // the reply body with its status, or nullopt with the transfer's failure ("time-out" when nothing
  // came). Main thread.
  static std::optional<std::string> adminPost(const Company& company, const std::string& pathAndQuery, int* status,
                                              std::string* error);

  // `buyer` (a mobile number) empty: the sandbox's demo buyer.
  explicit SimWallet(Company company, std::string buyer = {});

  // A fresh one-time pay code (18 digits); nullopt with the reason.
  std::optional<std::string> issueCode(std::string* error);

  struct CodePictures {
    std::string barCode;  // Code 128 picture (PNG)
    std::string qrCode;   // QR picture (PNG)
  };
  // Draws `code` into `dir` as "<stem>-bar.png" and "<stem>-qr.png".
  static std::optional<CodePictures> drawCode(const std::string& code, const std::string& dir,
                                              const std::string& stem, std::string* error);

  // Plays `code` followed by "#" as touch tones into the phone's built-in microphone; the seconds
  // it sounds, or nullopt with the reason (not digits, the sound library missing, too long).
  static std::optional<double> playCode(const std::string& code, std::string* error);

  // The order number a wallet pay link names ("…/wallet/pay?outTradeNo=DIGITS"); nullopt for
  // any other text.
  static std::optional<std::string> orderOfPayLink(const std::string& link);
  // The wallet order in the QR code of a picture file; nullopt with the reason.
  static std::optional<std::string> readPayPicture(const std::string& file, std::string* error);

  // The buyer pays the wallet order: the company's answer ("paid", "already paid", "no order",
  // "insufficient", …), or nullopt with the reason when it cannot be asked.
  std::optional<std::string> pay(const std::string& outTradeNo, std::string* error);

 private:
  // adminPost for this buyer.
  std::optional<std::string> post(const std::string& path, int* status, std::string* error);
  Company company_;
  std::string buyer_;
};

}  // namespace lumo::sim
