#pragma once
// Playing a terminal demo as its runner does: `lumo --deployment FILE [ARGS] --script SCRIPT`
// with a fresh home, against a sandbox started as a separate program with the demo password
// "demo123" and a fresh data folder.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace lumo::testing {

// `script` is relative to the source folder (or an absolute path); `environment` holds extra NAME=VALUE words
// for lumo; `sandboxArguments` are added to lumo-sandbox's. lumo runs in the demo's work folder, so a script
// names what the sandbox keeps (pictures a simulated device saved there) as "sandbox/…".
// Nothing (and why in `skip`) when the programs are not built or not reachable (outside CTest).
// `inspect`, when given, is called once the sandbox has stopped and before the demo's folders are
// removed, with the result and the sandbox's data folder (its database is "sandbox.db" there): to
// read what lumo wrote (a picture saved to the album) or what the sandbox stored.
std::optional<RunResult> playDemoScript(
    const std::string& script, const std::string& environment = {}, const std::string& lumoArguments = {},
    std::string* skip = nullptr, const std::vector<std::string>& sandboxArguments = {},
    const std::function<void(const RunResult&, const std::string& dataDir)>& inspect = {});

// One launch of lumo in a session of several: its script and its own arguments.
struct DemoLaunch {
  std::string script;
  std::string lumoArguments;
};
// A scratch folder of its own (/tmp/<prefix>-<pid>-<n>, with "home" made in it) for one run of
// lumo and a sandbox, removed with this object.
struct ScratchRoot {
  explicit ScratchRoot(const std::string& prefix);
  ~ScratchRoot();
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;
  std::filesystem::path path;
};

// The alerts lumo's output told ("· alert.show TEXT ( [BUTTON])"), as "TEXT ( [BUTTON])", in order.
std::vector<std::string> alertsTold(const std::string& output);

// A card or account payment the sandbox holds at the end of a session.
struct SandboxPayment {
  std::string orderId;
  std::string payType;
  int64_t amount = 0;  // fen
  std::string cardFormat;
};
// The card and account payments a stopped sandbox's data folder holds, in the order they were made.
std::vector<SandboxPayment> sandboxPayments(const std::string& dataDir);
struct DemoSession {
  std::vector<RunResult> launches;  // up to and with the first one that failed
  std::vector<SandboxPayment> payments;
  // Every launch exited with status 0.
  bool passed() const;
  // The launches' outputs, for a failure message.
  std::string output() const;
};
// Plays the launches one after another with the same home and sandbox (a relaunch finds what the
// one before stored), stops at the first that fails, and reads the payments the sandbox then holds.
std::optional<DemoSession> playDemoSession(const std::vector<DemoLaunch>& launches,
                                           const std::string& environment = {}, std::string* skip = nullptr);

// The terminal lines from a first start's guide to the order screen of a card payment of 12.34
// yuan to oneself: the guide closed, the demo user logged in (password "demo123"), the collection
// form filled and confirmed, "订单号" shown.
std::vector<std::string> selfCardPaymentOrderLines();

// The terminal lines from the order screen with a reader ready to the signature screen: 下一步,
// the reader's `amount` lines (its keypad), its `card` lines (up to its PIN), then its `pin` lines,
// or, where `pin` is empty, the PIN 123456 typed on the phone; "持卡人签名" shown.
std::vector<std::string> cardReadToSignatureLines(const std::vector<std::string>& amount,
                                                  const std::vector<std::string>& card,
                                                  const std::vector<std::string>& pin);

}  // namespace lumo::testing
