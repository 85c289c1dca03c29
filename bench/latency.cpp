// What a phone's latency costs whole roads of `lumo`: the sandbox's endpoints and content server
// behind delay proxies of our own (DelayProxy: a fixed one-way delay, and one more round trip
// before a new connection's first bytes), the same plays timed on the real clock with no delay,
// 25 ms and 50 ms each way. Each road's extra time over the undelayed one, divided by the round
// trip, is the round trips it costs. Every figure is given twice: with connections kept (the
// client's behaviour) and with a connection of its own for every POST (LUMO_FRESH_CONNECTIONS=1,
// the behaviour before), side by side.
//
// Roads: a first login to the home screen (`tap guide3` ... `wait-for 账户总资产`, from the
// program's start: its start-up requests included), the trade records (a screen change that asks
// the server), and a card payment with the simulated swipe reader from the order screen's 下一步
// to "交易成功".
//
//   bench_latency [--runs N] [--logs DIR] [--stall-login MS] [--kept-only]
//
// N plays per mode and delay (5 unless given; the median counts). --logs keeps each play's lumo
// log (debug level: every request with its time and the connection it rode) in DIR.
// --stall-login holds every login at the sandbox for MS before it is answered (a slow server: the
// connections kept meanwhile must still carry the home screen's requests); the undelayed road
// has the same stall, so the round trips are still those the latency costs. --kept-only leaves out
// the plays with a connection per POST.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench/DelayProxy.h"
#include "sim/sandbox/SandboxProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using lumo::bench::DelayProxy;

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string binDir() {
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

// A play cut into segments: each is written to lumo's standard input once the one before has
// been done (its closing marker echoed), and the time each marker appears is kept (milliseconds
// from the start of the process).
std::optional<std::vector<double>> play(const std::vector<std::string>& argv,
                                        const std::vector<std::string>& env,
                                        const std::vector<std::string>& segments) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::nullopt;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  int commands[2] = {-1, -1};
  if (pipe2(commands, O_CLOEXEC) != 0) return std::nullopt;
  std::vector<std::string> strings(argv);
  strings.insert(strings.end(), env.begin(), env.end());
  for (char** e = environ; *e; ++e) strings.emplace_back(*e);
  std::vector<char*> args, envp;
  for (size_t i = 0; i < strings.size(); ++i) (i < argv.size() ? args : envp).push_back(strings[i].data());
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, commands[0], 0);
  posix_spawn_file_actions_adddup2(&actions, slave, 1);
  posix_spawn_file_actions_adddup2(&actions, slave, 2);
  const auto t0 = Clock::now();
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(slave);
  close(commands[0]);
  std::vector<double> marks;
  std::string text;
  size_t next = 0;
  auto send = [&](size_t i) {
    const std::string s = segments[i] + "expect-not @@mark" + std::to_string(i) + "@@\n";
    if (write(commands[1], s.data(), s.size()) != static_cast<ssize_t>(s.size())) return false;
    return true;
  };
  bool ok = pid > 0 && send(0);
  char buf[4096];
  while (ok && next < segments.size()) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(master, &set);
    timeval tv{40, 0};
    if (select(master + 1, &set, nullptr, nullptr, &tv) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    const std::string marker = "> expect-not @@mark" + std::to_string(next) + "@@";
    if (text.find(marker) != std::string::npos) {
      marks.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      if (++next < segments.size()) ok = send(next);
    }
  }
  const std::string quit = "quit\n";
  [[maybe_unused]] auto w = write(commands[1], quit.data(), quit.size());
  close(commands[1]);
  // Drain until it ends.
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(master, &set);
    timeval tv{10, 0};
    if (select(master + 1, &set, nullptr, nullptr, &tv) <= 0) break;
    if (read(master, buf, sizeof buf) <= 0) break;
  }
  close(master);
  if (pid > 0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  if (marks.size() != segments.size()) {
    const size_t tail = text.size() > 2000 ? text.size() - 2000 : 0;
    std::fprintf(stderr, "bench_latency: a play stopped at segment %zu:\n%s\n", marks.size(),
                 text.c_str() + tail);
    return std::nullopt;
  }
  return marks;
}

const std::string kLogin =
    "tap guide3\nwait-for (LoginViewController)\nclear accountTextField\ntype accountTextField 13800138000\n"
    "type passwordTextField demo123\ntap submitBtn\nwait-for 账户总资产：￥\n";
const std::string kTradeRecords = "tap 交易记录\nwait-for 余额：\n";
const std::string kToOrder =
    "back\nwait-for 账户总资产：￥\ntap 刷卡收款\nwait-for (PaymentViewController)\ntap pickSelf\nwait-for "
    "林演示\n"
    "type moneyTxt 1.00\ntap payTypeBtn\npick 0\ntap 完成\ntap nextBtn\npress 确定\n"
    "wait-for (RequestOrderViewController)\n";
const std::string kCardPayment =
    "tap 下一步\nwait-for (SelectPOSViewController)\nselect 1 0\nwait-for (RequestOrderViewController)\n"
    "tap 下一步\nwait-for 请刷卡\nswipe good\nwait-for (PasswordInputViewController)\n"
    "type psdTextField 123456\ntap 完成\nwait-for 持卡人签名\ndraw\ntap confirmBtn\nwait-for 交易成功\n";

struct Roads {
  std::vector<double> login, records, payment;
  std::vector<double> connections;  // new connections the proxies saw in a whole play
};

// The deployment file with the endpoints and the content server behind `proxies` (made here).
std::string proxiedDeployment(const std::string& original, const fs::path& folder, int oneWayMs,
                              std::vector<std::unique_ptr<DelayProxy>>& proxies) {
  std::ifstream in(original);
  nlohmann::json d = nlohmann::json::parse(in);
  auto behind = [&](const std::string& url) {
    // https://127.0.0.1:PORT/path
    const size_t colon = url.find(':', url.find("://") + 3);
    const size_t end = url.find('/', colon);
    const int port = std::atoi(url.substr(colon + 1, end - colon - 1).c_str());
    auto proxy = std::make_unique<DelayProxy>(port, std::chrono::milliseconds(oneWayMs));
    if (!proxy->start()) return url;
    const std::string out = url.substr(0, colon + 1) + std::to_string(proxy->port()) +
                            (end == std::string::npos ? "" : url.substr(end));
    proxies.push_back(std::move(proxy));
    return out;
  };
  for (auto& e : d["endpoints"]) e = behind(e.get<std::string>());
  d["contentServer"] = behind(d["contentServer"].get<std::string>());
  const std::string path = (folder / ("deployment-" + std::to_string(oneWayMs) + ".json")).string();
  std::ofstream(path) << d.dump(2);
  return path;
}

std::string logsDir;

Roads measure(const std::string& bin, const std::string& deployment, const fs::path& root, int oneWayMs,
              bool fresh, int runs) {
  Roads r;
  std::vector<std::unique_ptr<DelayProxy>> proxies;
  const std::string proxied = proxiedDeployment(deployment, root, oneWayMs, proxies);
  for (int i = 0; i < runs; ++i) {
    const fs::path home =
        root / ("home-" + std::to_string(oneWayMs) + "-" + std::to_string(fresh) + "-" + std::to_string(i));
    fs::remove_all(home);
    fs::create_directories(home);
    std::vector<std::string> env = {"LUMO_HOME=" + home.string(), "LC_ALL=C.UTF-8",
                                    "LUMO_LOCATION=31.230416,121.473701"};
    if (fresh) env.emplace_back("LUMO_FRESH_CONNECTIONS=1");
    if (!logsDir.empty()) env.emplace_back("LUMO_LOG=debug");
    size_t before = 0;
    for (const auto& p : proxies) before += p->connections();
    const auto marks =
        play({bin + "/lumo", "--deployment", proxied, "--reader", "swipe", "--script", "/dev/stdin"}, env,
             {kLogin, kTradeRecords, kToOrder, kCardPayment});
    size_t after = 0;
    for (const auto& p : proxies) after += p->connections();
    if (!logsDir.empty()) {
      std::error_code ignored;
      fs::copy_file(home / "Library/Logs/lumo.log", fs::path(logsDir) / (home.filename().string() + ".log"),
                    fs::copy_options::overwrite_existing, ignored);
    }
    fs::remove_all(home);
    if (!marks) continue;
    r.login.push_back((*marks)[0]);
    r.records.push_back((*marks)[1] - (*marks)[0]);
    r.payment.push_back((*marks)[3] - (*marks)[2]);
    r.connections.push_back(static_cast<double>(after - before));
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5;
  int stallLoginMs = 0;
  bool keptOnly = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--stall-login" && i + 1 < argc) {
      stallLoginMs = std::clamp(std::atoi(argv[++i]), 0, 60000);
    } else if (a == "--kept-only") {
      keptOnly = true;
    } else if (a == "--logs" && i + 1 < argc) {
      logsDir = argv[++i];
      fs::create_directories(logsDir);
    } else {
      std::fprintf(stderr, "usage: bench_latency [--runs N] [--logs DIR] [--stall-login MS] [--kept-only]\n");
      return 2;
    }
  }
  signal(SIGPIPE, SIG_IGN);
  const std::string bin = binDir();
  if (!fs::exists(bin + "/lumo") || !fs::exists(bin + "/lumo-sandbox")) {
    std::fprintf(stderr, "bench_latency: build lumo and lumo-sandbox first (%s)\n", bin.c_str());
    return 2;
  }
  const fs::path root = fs::temp_directory_path() / ("lumo-bench-latency-" + std::to_string(getpid()));
  fs::create_directories(root);
  lumo::sandbox::SandboxProcessOptions options;
  options.program = bin + "/lumo-sandbox";
  options.dataDir = (root / "sandbox").string();
  options.demoPassword = "demo123";
  if (stallLoginMs > 0)
    options.extraArguments = {"--fault", "{\"operation\":\"UserLogin\",\"kind\":\"delay\",\"delayMs\":" +
                                             std::to_string(stallLoginMs) + "}"};
  std::string error;
  auto sandbox = lumo::sandbox::SandboxProcess::start(options, &error);
  if (!sandbox) {
    std::fprintf(stderr, "bench_latency: %s\n", error.c_str());
    return 1;
  }
  struct Cell {
    int oneWayMs;
    bool fresh;
    Roads roads;
  };
  std::vector<Cell> cells;
  for (int oneWay : {0, 25, 50})
    for (bool fresh : {true, false}) {
      if (fresh && keptOnly) continue;
      std::fprintf(stderr, "bench_latency: %d ms each way, %s ...\n", oneWay,
                   fresh ? "a connection per POST" : "kept connections");
      cells.push_back(
          Cell{oneWay, fresh, measure(bin, sandbox->deploymentPath(), root, oneWay, fresh, runs)});
    }
  sandbox.reset();
  fs::remove_all(root);

  auto base = [&](bool fresh) -> const Roads& {
    for (const auto& c : cells)
      if (c.oneWayMs == 0 && c.fresh == fresh) return c.roads;
    return cells.front().roads;
  };
  std::printf("\nround trips a road costs: (its time - the same road undelayed) / RTT; median of %d plays\n",
              runs);
  std::printf("%-44s %-28s %-28s\n", "road, delay each way", "a connection per POST", "kept connections");
  struct RoadOf {
    const char* name;
    std::vector<double> Roads::*times;
  };
  for (const RoadOf road :
       {RoadOf{"first login to home", &Roads::login}, RoadOf{"trade records", &Roads::records},
        RoadOf{"card payment, 下一步 to 交易成功", &Roads::payment}}) {
    for (int oneWay : {0, 25, 50}) {
      std::string cellsText[2];
      for (bool fresh : {true, false}) {
        for (const auto& c : cells) {
          if (c.oneWayMs != oneWay || c.fresh != fresh) continue;
          const double t = median(c.roads.*road.times);
          const double t0 = median(base(fresh).*road.times);
          char buf[96];
          if ((c.roads.*road.times).empty())
            std::snprintf(buf, sizeof buf, "failed");
          else if (oneWay == 0)
            std::snprintf(buf, sizeof buf, "%.0f ms", t);
          else
            std::snprintf(buf, sizeof buf, "%.0f ms, %.1f round trips", t, (t - t0) / (2.0 * oneWay));
          cellsText[fresh ? 0 : 1] = buf;
        }
      }
      char what[96];
      std::snprintf(what, sizeof what, "%s, %d ms", road.name, oneWay);
      std::printf("%-44s %-28s %-28s\n", what, cellsText[0].c_str(), cellsText[1].c_str());
    }
  }
  for (const auto& c : cells)
    if (c.oneWayMs == 50)
      std::printf("new connections in a whole play at 50 ms, %s: %.0f\n",
                  c.fresh ? "a connection per POST" : "kept connections", median(c.roads.connections));
  return 0;
}
