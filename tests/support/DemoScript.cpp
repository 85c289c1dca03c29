/*
 * Plays scripted runs of lumo against a sandbox in a separate process and collects their output
 * and stored payments. Both play functions follow one path: find the programs, make a fresh
 * folder, start the sandbox, run lumo through the shell, stop the sandbox, read its data and
 * remove the folder. Reading comes after stopping and before removal, and that order has to stay.
 * An empty result means that nothing could be played, whereas a sandbox that fails to start is
 * reported as a run with status -1. The remaining functions read lumo's output or supply script
 * lines that several demos share.
 */
#include "support/DemoScript.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "sim/sandbox/SandboxProcess.h"
#include "sim/sandbox/store/SandboxStore.h"
#include "support/SandboxDataDir.h"

namespace lumo::testing {

namespace fs = std::filesystem;

namespace {

// The folder a demo plays in, and whether the programs it needs are there.
std::optional<std::string> lumoProgram(std::string* skip) {
  // Gives lumo's path only if the sandbox program is found too, since a play needs both. The
  // reason goes to `skip`, which may be null.
  const char* dir = std::getenv("LUMO_BIN_DIR");
  if (!dir) {
    if (skip) *skip = "LUMO_BIN_DIR is not set (run through CTest)";
    return std::nullopt;
  }
  const std::string lumo = std::string(dir) + "/lumo";
  if (!fs::exists(lumo) || sandbox::SandboxProcess::defaultProgram().empty()) {
    if (skip) *skip = "programs not built";
    return std::nullopt;
  }
  return lumo;
}

fs::path freshRoot(const std::string& prefix = "lumo-demo") {
  // The process id keeps parallel test processes apart and the counter keeps runs within one
  // process apart, giving names such as lumo-demo-4711-1 and lumo-demo-4711-2. The counter is
  // atomic so that threads do not draw the same number.
  static std::atomic<int> runs{0};
  fs::path root =
      fs::temp_directory_path() / (prefix + "-" + std::to_string(getpid()) + "-" + std::to_string(++runs));
  fs::create_directories(root / "home");
  return root;
}

// The keys are copied into the data folder before the start, so the sandbox finds them there. The
// caller owns the returned process; when the start fails it gets null and the reason in `error`.
std::unique_ptr<sandbox::SandboxProcess> startSandbox(const fs::path& root,
                                                      const std::vector<std::string>& arguments,
                                                      std::string* error) {
  sandbox::SandboxProcessOptions options;
  options.dataDir = (root / "sandbox").string();
  testing::copySandboxKeys(options.dataDir);  // not made again by each sandbox
  options.demoPassword = "demo123";
  options.smsCode = "246810";  // the scripts type it
  options.extraArguments = arguments;
  return sandbox::SandboxProcess::start(options, error);
}

// The last lines of the log lumo named on its first lines ("lumo log: PATH"): the play's folder
// is removed afterwards, so a failed play carries them in its output.
std::string logTail(const std::string& output, size_t lines) {
  static const std::string kNamed = "lumo log: ";
  const size_t at = output.find(kNamed);
  if (at == std::string::npos) return {};
  const size_t from = at + kNamed.size();
  // The path runs from the marker to the end of its line. If no newline follows, find gives npos,
  // the length stays huge and substr takes the rest of the output.
  std::ifstream in(output.substr(from, output.find('\n', from) - from));
  std::deque<std::string> last;
  for (std::string line; std::getline(in, line);) {
    last.push_back(std::move(line));
    // Dropping the oldest line after each addition keeps no more than `lines` in memory, however
    // long the log is. A log that cannot be opened skips the loop and gives an empty text.
    if (last.size() > lines) last.pop_front();
  }
  std::string out;
  for (const auto& line : last) out += line + "\n";
  return out;
}

// lumo starts inside the play's folder, so relative names in a script resolve there. Paths are
// quoted, but `environment` and `lumoArguments` go in unquoted on purpose of use: the shell must
// split them into separate words. A script path without a leading slash is taken from the source
// folder.
RunResult playOne(const std::string& lumo, const fs::path& root, const sandbox::SandboxProcess& sandbox,
                  const std::string& environment, const std::string& lumoArguments,
                  const std::string& script) {
  RunResult result = runCommand(
      "cd " + shellQuote(root.string()) + " && env LUMO_HOME=" + shellQuote((root / "home").string()) +
      " LC_ALL=C.UTF-8 " + environment + " " + shellQuote(lumo) + " --deployment " +
      shellQuote(sandbox.deploymentPath()) + " " + lumoArguments + " --script " +
      shellQuote(script.starts_with("/") ? script : std::string(LUMO_SOURCE_DIR) + "/" + script));
  // Only a failed run carries the log's end; the output of a good run stays as lumo wrote it.
  if (result.status != 0) result.output += "--- the end of lumo's log\n" + logTail(result.output, 120);
  return result;
}

}  // namespace

// A database that cannot be opened gives an empty list, the same as one without payments. IFNULL
// turns a missing card format into empty text, so each row can be read as strings.
std::vector<SandboxPayment> sandboxPayments(const std::string& dataDir) {
  std::vector<SandboxPayment> payments;
  std::string error;
  if (auto store = sandbox::SandboxStore::open(dataDir + "/sandbox.db", &error)) {
    store->db().locked([&](sandbox::Conn c) {
      sandbox::Stmt s(c,
                      "SELECT order_id, pay_type, amount, IFNULL(card_format, '') FROM payments ORDER BY id");
      while (s.row()) payments.push_back({s.text(0), s.text(1), s.integer(2), s.text(3)});
    });
  }
  return payments;
}

// A session without launches has not passed, since nothing was shown to work.
bool DemoSession::passed() const {
  for (const auto& launch : launches)
    if (launch.status != 0) return false;
  return !launches.empty();
}

std::string DemoSession::output() const {
  std::string all;
  for (size_t i = 0; i < launches.size(); ++i)
    all += "--- launch " + std::to_string(i + 1) + " (status " + std::to_string(launches[i].status) + ")\n" +
           launches[i].output;
  return all;
}

// For example, a line ending in "· alert.show Saved ( [OK]) animated" gives "Saved ( [OK])". Lines
// without the mark are skipped, and anything before the mark is dropped.
std::vector<std::string> alertsTold(const std::string& output) {
  std::vector<std::string> shown;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const std::string mark = "· alert.show ";
    const size_t at = line.find(mark);
    if (at == std::string::npos) continue;
    std::string text = line.substr(at + mark.size());
    // The ending tells how the alert appeared and not what it said, so it is cut off. The size
    // check comes first because the subtraction after it would wrap around for a shorter text.
    const std::string animated = " animated";
    if (text.size() > animated.size() &&
        text.compare(text.size() - animated.size(), animated.size(), animated) == 0)
      text.resize(text.size() - animated.size());
    shown.push_back(text);
  }
  return shown;
}

ScratchRoot::ScratchRoot(const std::string& prefix) : path(freshRoot(prefix)) {}

ScratchRoot::~ScratchRoot() {
  // LUMO_KEEP_SCRATCH=1 keeps the folder (lumo's log, the sandbox's data) to look at a play again.
  if (const char* keep = std::getenv("LUMO_KEEP_SCRATCH"); keep && std::string(keep) == "1") {
    std::cerr << "scratch kept: " << path.string() << "\n";
    return;
  }
  // With an error code remove_all reports a failed removal instead of throwing, and an exception
  // leaving a destructor would end the test program.
  std::error_code ec;
  fs::remove_all(path, ec);
}

std::optional<DemoSession> playDemoSession(const std::vector<DemoLaunch>& launches,
                                           const std::string& environment, std::string* skip) {
  const auto lumo = lumoProgram(skip);
  if (!lumo) return std::nullopt;
  const fs::path root = freshRoot();
  DemoSession session;
  std::string error;
  auto sandbox = startSandbox(root, {}, &error);
  // The failure becomes a launch with status -1, so passed() is false and output() shows the
  // reason.
  if (!sandbox) {
    fs::remove_all(root);
    session.launches.push_back({-1, "the sandbox did not start: " + error});
    return session;
  }
  for (const auto& launch : launches) {
    session.launches.push_back(
        playOne(*lumo, root, *sandbox, environment, launch.lumoArguments, launch.script));
    // Later launches build on what earlier ones stored, so after a failure they would only add
    // misleading errors.
    if (session.launches.back().status != 0) break;
  }
  // Stops the sandbox before its database is opened below, so the payments are read from data that
  // no longer changes.
  sandbox.reset();
  session.payments = sandboxPayments((root / "sandbox").string());
  fs::remove_all(root);
  return session;
}

// The single-run counterpart of playDemoSession, with extra sandbox arguments and a callback in
// place of the payment list. `inspect` is called for failed runs too, so it should look at the
// status itself; it is not called when the sandbox did not start.
std::optional<RunResult> playDemoScript(
    const std::string& script, const std::string& environment, const std::string& lumoArguments,
    std::string* skip, const std::vector<std::string>& sandboxArguments,
    const std::function<void(const RunResult&, const std::string&)>& inspect) {
  const auto lumo = lumoProgram(skip);
  if (!lumo) return std::nullopt;
  const fs::path root = freshRoot();
  std::string error;
  auto sandbox = startSandbox(root, sandboxArguments, &error);
  if (!sandbox) {
    fs::remove_all(root);
    return RunResult{-1, "the sandbox did not start: " + error};
  }
  RunResult result = playOne(*lumo, root, *sandbox, environment, lumoArguments, script);
  // The sandbox has to be gone before `inspect` reads its data folder, and the folder is removed
  // as soon as `inspect` returns, so paths into it must not be kept.
  sandbox.reset();
  if (inspect) inspect(result, (root / "sandbox").string());
  fs::remove_all(root);
  return result;
}

// Each wait-for holds the script until the next screen or text is there, so the lines after it do
// not act on the screen before. The password must match the demo password startSandbox sets.
std::vector<std::string> selfCardPaymentOrderLines() {
  return {"tap guide3",
          "wait-for (LoginViewController)",
          "type accountTextField 13800138000",
          "type passwordTextField demo123",
          "tap submitBtn",
          "wait-for 账户总资产：￥10000.00",
          "tap 刷卡收款",
          "wait-for (PaymentViewController)",
          "tap pickSelf",
          "wait-for 林演示",
          "type moneyTxt 12.34",
          "tap payTypeBtn",
          "pick 0",
          "tap 完成",
          "tap nextBtn",
          "press 确定",
          "wait-for 订单号"};
}

// An empty `pin` means the PIN is typed on the phone, which adds three lines of its own. With two
// amount lines, one card line and no `pin` the result has 1 + 2 + 1 + 3 + 1 = 8 lines.
std::vector<std::string> cardReadToSignatureLines(const std::vector<std::string>& amount,
                                                  const std::vector<std::string>& card,
                                                  const std::vector<std::string>& pin) {
  std::vector<std::string> lines{"tap 下一步"};
  lines.insert(lines.end(), amount.begin(), amount.end());
  lines.insert(lines.end(), card.begin(), card.end());
  if (pin.empty())
    lines.insert(lines.end(),
                 {"wait-for (PasswordInputViewController)", "type psdTextField 123456", "tap 完成"});
  else
    lines.insert(lines.end(), pin.begin(), pin.end());
  lines.push_back("wait-for 持卡人签名");
  return lines;
}

}  // namespace lumo::testing
