#include "app/lumo/WalletCommands.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "foundation/protocol/Deployment.h"
#include "platform/core/BackgroundWork.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/TerminalCommands.h"
#include "platform/ui/Window.h"
#include "sim/wallet/SimWallet.h"

namespace lumo::app {
namespace {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;

struct BuyerWallet {
  // The deployment naming the wallet company; its access is read when a command first needs it.
  std::optional<std::string> deployment;
  bool companyRead = false;
  std::optional<sim::SimWallet> wallet;
  std::string problem;
  std::string pictureDir;  // beside the deployment file (the sandbox's data folder)
  int codesShown = 0;

  void readCompany() {
    if (companyRead) return;
    companyRead = true;
    if (!deployment) {
      problem = "no buyer wallet: no deployment names a wallet company";
      return;
    }
    if (auto company = sim::SimWallet::companyFromDeployment(*deployment, &problem)) {
      wallet.emplace(*company);
      pictureDir = (std::filesystem::path(*deployment).parent_path() / "wallet").string();
    }
  }
};

BuyerWallet& buyerWallet() {
  static BuyerWallet w;
  return w;
}

// The file of the first shown picture of the top screen that came from an address (the wallet
// order's QR code on the shop's screen, as the buyer's camera sees it).
std::string shownPictureFile() {
  auto* window = platform::Window::keyWindow();
  auto* top = window ? window->topViewController() : nullptr;
  if (!top || !top->isViewLoaded()) return {};
  std::string found;
  std::function<void(platform::View&)> walk = [&](platform::View& v) {
    if (!found.empty() || v.isHidden()) return;
    auto* image = dynamic_cast<platform::ImageView*>(&v);
    if (image && image->image() && image->image()->found()) {
      found = image->image()->path();
    } else if (image && image->image() && image->image()->data()) {
      // A picture from an address lives in the loader's cache: the camera sees a copy of it.
      const auto& data = *image->image()->data();
      const std::string copy = platform::Paths::join(platform::Paths::tmp(), "shown-picture");
      if (platform::Paths::ensureDir(platform::Paths::tmp()) &&
          platform::writeFileAtomically(copy, std::string_view(reinterpret_cast<const char*>(data.data()), data.size())))
        found = copy;
    }
    for (auto& child : std::vector<std::shared_ptr<platform::View>>(v.subviews())) walk(*child);
  };
  walk(top->view());
  return found;
}

// The screen's picture once it has come: pictures load in the background (no command waits for
// them), so the one command that reads the picture on the screen waits for those on their way,
// at most kPictureWaitSeconds (a stalled one ends by its transfer's own time-out); Ctrl-C stops
// the wait. Empty when none came.
constexpr int kPictureWaitSeconds = 15;

std::string pictureOnItsWay() {
  const auto background = [] {
    return platform::Clock::pendingExternalWork() - platform::BackgroundWork::pendingForeground() > 0;
  };
  const platform::MonoTime end = platform::Clock::now() + platform::seconds(kPictureWaitSeconds);
  for (;;) {
    // A transfer or a decode posts what it has before it counts itself out: that runs now, and may
    // start the next step (the decode of the bytes that came).
    platform::RunLoop::main().runReady();
    if (std::string shown = shownPictureFile(); !shown.empty()) return shown;
    if (!background() || TerminalCommands::interrupted() || platform::Clock::now() >= end) return {};
    platform::RunLoop::main().runUntil(
        [&] { return TerminalCommands::interrupted() || !background() || !shownPictureFile().empty(); },
        end - platform::Clock::now());
  }
}

Result walletCommand(const std::vector<std::string>& words, std::ostream& out) {
  auto& w = buyerWallet();
  const std::string action = words.size() > 1 ? words[1] : "";
  std::string error;
  if (action == "sound" && words.size() == 3) {
    // Needs no wallet company: the code is only played.
    auto seconds = sim::SimWallet::playCode(words[2], &error);
    if (!seconds) return {false, error};
    out << "  the buyer's phone plays the code as tones (" << static_cast<int>(*seconds * 10) / 10.0 << " s)\n";
    return {};
  }
  if ((action == "code" && words.size() == 2) || (action == "pay" && words.size() <= 3)) {
    w.readCompany();
    if (!w.wallet) return {false, w.problem};
    if (action == "code") {
      auto code = w.wallet->issueCode(&error);
      if (!code) return {false, error};
      auto pictures =
          sim::SimWallet::drawCode(*code, w.pictureDir, "wallet-code-" + std::to_string(++w.codesShown), &error);
      out << "  pay code " << *code << "\n";
      if (!pictures) return {false, error};
      out << "  bar code " << pictures->barCode << "\n  QR code  " << pictures->qrCode << "\n";
      return {};
    }
    std::string picture = words.size() == 3 ? words[2] : shownPictureFile();
    if (picture.empty() && words.size() == 2) picture = pictureOnItsWay();
    if (picture.empty()) return {false, "no picture on the screen: wallet pay FILE"};
    auto order = sim::SimWallet::readPayPicture(picture, &error);
    if (!order) return {false, error};
    auto result = w.wallet->pay(*order, &error);
    if (!result) return {false, error};
    out << "  wallet order " << *order << ": " << *result << "\n";
    platform::RunLoop::main().runReady();
    return {*result == "paid", *result == "paid" ? "" : "the wallet did not pay: " + *result};
  }
  return {false, "wallet code | wallet pay [FILE] | wallet sound CODE"};
}

}  // namespace

void installWalletCommands(int argc, const char* const* argv) {
  // The wallet company's access is read when a wallet command first needs it, not at start.
  buyerWallet().deployment = Deployment::pathFromArguments(argc, argv);
  TerminalCommands::add("wallet",
                        "The buyer's wallet (a second phone):\n"
                        "  wallet code             a one-time pay code, drawn as a bar code and a QR code\n"
                        "                          (pictures saved; show them to the camera with scan)\n"
                        "  wallet pay [FILE]       the buyer's wallet reads the QR code of a picture (without\n"
                        "                          FILE: the one on the screen) and pays\n"
                        "  wallet sound CODE       the buyer's phone plays a pay code as tones to the microphone\n",
                        walletCommand);
}

}  // namespace lumo::app
