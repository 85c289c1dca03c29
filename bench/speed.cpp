// The speed table, in one run: the request path (a login round trip of the request layer against
// libcurl posting the same kind of body to the same sandbox, and the fsync calls a request costs),
// the start of `lumo` (its first screen against its own --help), the fsync calls of a login and
// the home screen, the modem tool's whole-process speed (wall and CPU time) and peak memory
// against the in-process demodulator, with the tool's own start, and the render block's thread
// CPU time.
//
//   bench_speed [--rounds N] [--starts N] [--baseline-bin DIR] [--skip-big-wav]
//
// The programs come from the bin folder beside this bench (build/PRESET/bin). --baseline-bin
// names the bin folder of another build whose --help and first screen are timed too (to compare
// with an older build). Needs strace for the sync counts (skipped, with a note, without it).
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "bench/RenderBlockFixture.h"
#include "foundation/protocol/Deployment.h"
#include "foundation/protocol/PyConn.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/net/CurlLibrary.h"
#include "readers/rivar/modem/AE1_ManchesterRealTimeDecoder.h"
#include "sim/sandbox/SandboxProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace lumo;
using Clock = std::chrono::steady_clock;

double millisSince(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Row {
  std::string what;
  std::string measured;
  std::string target;
  bool ok = true;
};
std::vector<Row> rows;

void row(std::string what, std::string measured, std::string target, bool ok) {
  rows.push_back(Row{std::move(what), std::move(measured), std::move(target), ok});
}

std::string text(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string text(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

// ---------------------------------------------------------------------------------------------
// Child processes

struct Finished {
  int status = -1;
  double wallMs = 0;
  long maxRssKb = 0;
  double cpuMs = 0;
};

// Starts argv (with our environment and `extra`) with standard output and error on `fd` and
// standard input from `input` (-1: /dev/null). posix_spawn: the child does not copy this process
// first, so its CPU time is its own.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra, int fd, int input = -1) {
  std::vector<std::string> strings(argv);
  strings.insert(strings.end(), extra.begin(), extra.end());
  for (char** e = environ; *e; ++e) strings.emplace_back(*e);
  std::vector<char*> args, env;
  for (size_t i = 0; i < strings.size(); ++i) (i < argv.size() ? args : env).push_back(strings[i].data());
  args.push_back(nullptr);
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (input >= 0)
    posix_spawn_file_actions_adddup2(&actions, input, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fd, 1);
  posix_spawn_file_actions_adddup2(&actions, fd, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Runs argv with stdout (and stderr) to `out` (a path; empty: /dev/null) and waits.
Finished runProgram(const std::vector<std::string>& argv, const std::string& out = {},
                    const std::vector<std::string>& env = {}) {
  const int fd = open(out.empty() ? "/dev/null" : out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  const auto t0 = Clock::now();
  const pid_t pid = spawn(argv, env, fd);
  close(fd);
  Finished f;
  int status = 0;
  rusage usage{};
  if (pid > 0) wait4(pid, &status, 0, &usage);
  f.wallMs = millisSince(t0);
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.maxRssKb = usage.ru_maxrss;
  f.cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
            (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return f;
}

// The CPU time the main thread of `pid` has used so far, in milliseconds.
double mainThreadCpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/schedstat");
  double ns = 0;
  in >> ns;
  return ns / 1e6;
}

struct Start {
  double wallMs = 0;
  double cpuMs = 0;  // main thread
};

// Starts argv on a terminal (so its output is line-buffered, as for a person) and returns the time
// until `marker` appears in its output, and the CPU time its main thread used until then (for a
// program that ends with the marker: all of its CPU time); the program then runs to its end.
// `input` (when given) is written to its standard input, which stays open until the CPU time is
// read: a program that reads its commands from there waits for the next one meanwhile, so what it
// does after the marker (or in other threads as it ends) never counts, however late this process
// gets to read.
std::optional<Start> millisToOutput(const std::vector<std::string>& argv, const std::string& marker,
                                    const std::vector<std::string>& env, const std::string& input = {}) {
  int master = -1, slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return std::nullopt;
  fcntl(master, F_SETFD, FD_CLOEXEC);
  fcntl(slave, F_SETFD, FD_CLOEXEC);
  int commands[2] = {-1, -1};
  if (!input.empty() && pipe2(commands, O_CLOEXEC) != 0) {
    close(master);
    close(slave);
    return std::nullopt;
  }
  const auto t0 = Clock::now();
  const pid_t pid = spawn(argv, env, slave, commands[0]);
  close(slave);
  if (commands[0] >= 0) close(commands[0]);
  if (commands[1] >= 0 && write(commands[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    close(commands[1]);
    commands[1] = -1;
  }
  if (pid <= 0) {
    close(master);
    if (commands[1] >= 0) close(commands[1]);
    return std::nullopt;
  }
  std::optional<Start> seen;
  std::string text;
  char buf[4096];
  for (;;) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(master, &set);
    timeval tv{20, 0};
    if (select(master + 1, &set, nullptr, nullptr, &tv) <= 0) break;
    const ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (!seen && text.find(marker) != std::string::npos) {
      seen = Start{millisSince(t0), mainThreadCpuMs(pid)};
      if (commands[1] >= 0) close(std::exchange(commands[1], -1));  // the end of its commands
    }
  }
  close(master);
  if (commands[1] >= 0) close(commands[1]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (seen && seen->cpuMs == 0)  // gone before it could be read
    seen->cpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                  (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return seen;
}

std::string binDir() {
  return (fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin").string();
}

// ---------------------------------------------------------------------------------------------
// The request path

// Keeps the outcome of a login; the reply is checked after the timed span (as the libcurl side's).
class Waiter : public PyConnDelegate {
 public:
  bool done = false;
  PyRequestRef finished;
  void requestFinished(const PyRequestRef& r) override {
    done = true;
    finished = r;
  }
  void requestFailed(const PyRequestRef&) override { done = true; }
};

bool loggedIn(int status, std::string_view body) {
  auto reply = PyConn::parseReply(status, body);
  return reply && (*reply)["respCode"].asString() == "0000";
}

platform::Value loginParams() {
  return platform::Value::dict({{"application", "UserLogin"},
                                {"mobileNo", "13800138000"},
                                {"password", "demo123"},
                                {"token", "0000"},
                                {"phone", "13800138000"},
                                {"encodetype", "userpassword"}});
}

// libcurl driven directly, as a program posting a form would: one easy handle, a fresh connection
// per POST (TLS sessions resumed, as the client does), the sandbox's CA.
class CurlPoster {
 public:
  CurlPoster(const std::string& url, const std::string& caFile) : c_(*platform::net::CurlLibrary::get()) {
    easy_ = c_.easy_init();
    c_.easy_setopt(easy_, CURLOPT_URL, url.c_str());
    c_.easy_setopt(easy_, CURLOPT_CAINFO, caFile.c_str());
    c_.easy_setopt(easy_, CURLOPT_FRESH_CONNECT, 1L);
    c_.easy_setopt(easy_, CURLOPT_FORBID_REUSE, 1L);
    c_.easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    c_.easy_setopt(easy_, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* reply) {
      static_cast<std::string*>(reply)->append(data, size * count);
      return size * count;
    });
    c_.easy_setopt(easy_, CURLOPT_WRITEDATA, &reply_);
  }
  ~CurlPoster() { c_.easy_cleanup(easy_); }
  // The HTTP status (0 when the transfer failed); the body is in reply().
  long post(const std::string& body) {
    reply_.clear();
    c_.easy_setopt(easy_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    c_.easy_setopt(easy_, CURLOPT_POSTFIELDS, body.c_str());
    long status = 0;
    if (c_.easy_perform(easy_) != CURLE_OK) return 0;
    c_.easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    return status;
  }
  const std::string& reply() const { return reply_; }

 private:
  const platform::net::CurlLibrary& c_;
  CURL* easy_ = nullptr;
  std::string reply_;
};

// Pairs enough for a median ratio that moves by a few hundredths between runs, whatever --rounds
// says (200 pairs: 0.96x to 1.07x over eight runs; 600: 0.98x to 1.03x); about 9 ms a pair.
constexpr int kMinRequestPairs = 300;
constexpr int kWarmUpPairs = 5;

// A login of the request layer against libcurl posting the same kind of body, in interleaved pairs
// (which of the two goes first alternates), reported as the median of the per-pair ratios, so that
// drift of the machine or the sandbox during the run cancels out. Like with like: both timed spans
// include building the body (a fresh serial, the password block, the signature, the form encoding),
// which the client does inside PyConn::AsyncRequest and the libcurl side does with the same calls
// before posting; neither includes reading the reply (each is checked after its span).
void requestPath(const DeploymentSettings& settings, int rounds) {
  const std::string url = settings.endpoints.at(0);
  auto waiter = std::make_shared<Waiter>();
  auto loginOnce = [&] {
    *waiter = Waiter();
    const auto t0 = Clock::now();
    PyConn::AsyncRequest(waiter, url, loginParams());
    platform::RunLoop::main().runUntil([&] { return waiter->done; }, platform::seconds(30));
    const double ms = millisSince(t0);
    const auto& r = waiter->finished;
    return std::pair(r && loggedIn(r->responseStatusCode(), r->responseString()), ms);
  };
  CurlPoster curl(url, settings.caFile);
  auto curlOnce = [&] {
    // A body of its own for every post (a fresh serial and password block), like the client's.
    const auto t0 = Clock::now();
    const std::string body =
        "requestXml=" + platform::net::HttpClient::urlEncode(PyConn::buildMessage(loginParams()).text);
    const long status = curl.post(body);
    const double ms = millisSince(t0);
    return std::pair(status != 0 && loggedIn(static_cast<int>(status), curl.reply()), ms);
  };
  auto failed = [] { row("login round trip", "a login failed", "", false); };
  // A few of each first: libraries load, TLS sessions start.
  for (int i = 0; i < kWarmUpPairs; ++i) {
    if (!loginOnce().first || !curlOnce().first) return failed();
  }
  const int pairs = std::max(rounds, kMinRequestPairs);
  std::vector<double> lumoMs, curlMs, ratios;
  const auto syncs0 = platform::fileSyncCount();
  for (int i = 0; i < pairs; ++i) {
    std::pair<bool, double> lumo, other;
    if (i % 2 == 0) {
      lumo = loginOnce();
      other = curlOnce();
    } else {
      other = curlOnce();
      lumo = loginOnce();
    }
    if (!lumo.first || !other.first) return failed();
    lumoMs.push_back(lumo.second);
    curlMs.push_back(other.second);
    ratios.push_back(lumo.second / other.second);
  }
  platform::UserDefaults::standard().synchronize();
  const auto syncs1 = platform::fileSyncCount();
  const double ratio = median(ratios);
  row("login round trip incl. building the body, request layer / libcurl (medians; median of pair ratios)",
      text("%.2f ms / %.2f ms; %.2fx over %d pairs", median(lumoMs), median(curlMs), ratio, pairs), "<= 1.2x",
      ratio <= 1.2);
  // Both the client's logins and the serials of the bodies posted with libcurl count.
  const double requests = 2.0 * pairs;
  const auto mainSyncs = syncs1.onMainThread - syncs0.onMainThread;
  const auto allSyncs = syncs1.total - syncs0.total;
  const double blocks = requests / 100.0;
  row("fsync calls per request: main loop / all threads",
      text("%.3f / %.3f (%llu over %.0f requests, %.1f serial blocks)", mainSyncs / requests, allSyncs / requests,
          static_cast<unsigned long long>(allSyncs), requests, blocks),
      "0 on the main loop, <= 1 per serial block", mainSyncs == 0 && allSyncs <= blocks + 2);
}

// ---------------------------------------------------------------------------------------------
// Start-up

void startUp(const std::string& bin, const std::string& deployment, const std::string& baselineBin, int starts) {
  const fs::path home = fs::temp_directory_path() / ("lumo-bench-start-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  const std::string script = (home / "show.lumo").string();
  std::ofstream(script) << "tap guide3\nshow\n";
  const std::vector<std::string> env = {"LUMO_HOME=" + home.string(), "LC_ALL=C.UTF-8"};
  // A first start sees the guide; the ones measured start as a person's every later day does.
  runProgram({bin + "/lumo", "--deployment", deployment, "--script", script}, {}, env);
  std::vector<double> help, first, baseline, helpCpu, firstCpu, baselineCpu, baselineFirst, baselineFirstCpu;
  const auto time = [&](const std::vector<std::string>& argv, const char* marker, std::vector<double>& wall,
                        std::vector<double>& cpu, const std::string& input = {}) {
    if (auto t = millisToOutput(argv, marker, env, input)) {
      wall.push_back(t->wallMs);
      cpu.push_back(t->cpuMs);
    }
  };
  // The two are timed in pairs, one right after the other, and the figure is the median of the
  // pairs' ratios: the machine's pace drifts over a run (other work, frequency), and a ratio of two
  // medians taken over the whole run mixes the slow spells of one with the quick ones of the other.
  std::vector<double> ratios, cpuRatios;
  for (int i = 0; i < starts; ++i) {
    const size_t helps = help.size(), firsts = first.size();
    time({bin + "/lumo", "--help"}, "--virtual-clock", help, helpCpu);
    // The script comes on standard input: lumo waits for its next command after "show".
    time({bin + "/lumo", "--deployment", deployment, "--script", "/dev/stdin"}, "ViewController)", first, firstCpu,
         "show\n");
    if (help.size() > helps && first.size() > firsts) {
      ratios.push_back(first.back() / help.back());
      cpuRatios.push_back(firstCpu.back() / helpCpu.back());
    }
    if (!baselineBin.empty()) {
      time({baselineBin + "/lumo", "--help"}, "--virtual-clock", baseline, baselineCpu);
      time({baselineBin + "/lumo", "--deployment", deployment, "--script", "/dev/stdin"}, "ViewController)",
           baselineFirst, baselineFirstCpu, "show\n");
    }
  }
  // The libraries the dynamic loader maps before main (as ldd lists them): those a feature loads
  // when first used must not be among them.
  const std::string listed = (home / "libraries.txt").string();
  runProgram({bin + "/lumo", "--help"}, listed, {"LD_TRACE_LOADED_OBJECTS=1"});
  int libraries = 0;
  std::string early;
  std::ifstream libs(listed);
  for (std::string line; std::getline(libs, line);) {
    ++libraries;
    for (const char* lazy : {"libcurl", "libxml2", "libcairo", "libpango", "libglib", "libssl", "libcpp-httplib",
                             "libzbar", "libsndfile"})
      if (line.find(lazy) != std::string::npos) early += std::string(early.empty() ? "" : ", ") + lazy;
  }
  row("shared libraries lumo maps at start (those loaded on first use must not be among them)",
      text("%d%s", libraries, early.empty() ? "" : ("; early: " + early).c_str()), "none loaded on first use",
      libraries > 0 && early.empty());
  fs::remove_all(home);
  const double ratio = median(ratios);
  row("lumo first screen / --help, wall time (medians; median of pair ratios)",
      text("%.1f ms / %.1f ms; %.2fx", median(first), median(help), ratio), "<= 1.3x", ratio <= 1.3);
  const double cpuRatio = median(cpuRatios);
  row("lumo first screen / --help, main thread CPU (medians; median of pair ratios)",
      text("%.1f ms / %.1f ms; %.2fx", median(firstCpu), median(helpCpu), cpuRatio), "<= 1.3x", cpuRatio <= 1.3);
  if (!baseline.empty()) {
    const double share = median(help) / median(baseline);
    row("lumo --help against the baseline build, wall time (median)",
        text("%.1f ms / %.1f ms = %.2fx", median(help), median(baseline), share), "<= 0.5x", share <= 0.5);
    const double cpuShare = median(helpCpu) / median(baselineCpu);
    row("lumo --help against the baseline build, CPU (median)",
        text("%.1f ms / %.1f ms = %.2fx", median(helpCpu), median(baselineCpu), cpuShare), "<= 0.5x",
        cpuShare <= 0.5);
  }
  if (!baselineFirst.empty()) {
    row("lumo first screen against the baseline build, wall / CPU (median)",
        text("%.1f ms / %.1f ms = %.2fx; CPU %.2fx", median(first), median(baselineFirst),
             median(first) / median(baselineFirst), median(firstCpu) / median(baselineFirstCpu)),
        "", true);
  }
}

// The first screen by an outside measure: the whole process of `lumo` with a script that quits at
// once (so it ends right after the first screen settles), against the whole process of `lumo
// --help`, timed in alternating pairs; with a fresh home (a first start: nothing on disk yet) and
// with a warm one. Then what the script runner adds per command on the real clock: a script of
// commands that change nothing against one that quits at once.
void wholeProcess(const std::string& bin, const std::string& deployment, int starts) {
  const fs::path root = fs::temp_directory_path() / ("lumo-bench-whole-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string quit = (root / "quit.lumo").string(), idle = (root / "idle.lumo").string();
  std::ofstream(quit) << "quit\n";
  constexpr int kIdleCommands = 20;
  {
    std::ofstream out(idle);
    for (int i = 0; i < kIdleCommands; ++i) out << "wait 0\n";
    out << "quit\n";
  }
  const fs::path warm = root / "warm";
  fs::create_directories(warm);
  const auto envOf = [](const fs::path& home) {
    return std::vector<std::string>{"LUMO_HOME=" + home.string(), "LC_ALL=C.UTF-8"};
  };
  runProgram({bin + "/lumo", "--deployment", deployment, "--script", quit}, {}, envOf(warm));
  std::vector<double> help, fresh, warmed, freshRatios, warmRatios, idleMs, quitMs;
  for (int i = 0; i < starts; ++i) {
    const fs::path home = root / ("fresh-" + std::to_string(i));
    fs::create_directories(home);
    const auto h = runProgram({bin + "/lumo", "--help"});
    const auto f = runProgram({bin + "/lumo", "--deployment", deployment, "--script", quit}, {}, envOf(home));
    const auto h2 = runProgram({bin + "/lumo", "--help"});
    const auto w = runProgram({bin + "/lumo", "--deployment", deployment, "--script", quit}, {}, envOf(warm));
    fs::remove_all(home);
    if (h.status != 0 || f.status != 0 || h2.status != 0 || w.status != 0) continue;
    help.push_back(h.wallMs);
    help.push_back(h2.wallMs);
    fresh.push_back(f.wallMs);
    warmed.push_back(w.wallMs);
    freshRatios.push_back(f.wallMs / h.wallMs);
    warmRatios.push_back(w.wallMs / h2.wallMs);
    if (i % 4 == 0) {
      const auto q =
          runProgram({bin + "/lumo", "--deployment", deployment, "--script", quit}, {}, envOf(warm));
      const auto s =
          runProgram({bin + "/lumo", "--deployment", deployment, "--script", idle}, {}, envOf(warm));
      if (q.status == 0 && s.status == 0) {
        quitMs.push_back(q.wallMs);
        idleMs.push_back(s.wallMs);
      }
    }
  }
  fs::remove_all(root);
  const double freshRatio = median(freshRatios), warmRatio = median(warmRatios);
  row("lumo first screen / --help, whole process, quit script, fresh home (median of pair ratios)",
      text("%.1f ms / %.1f ms; %.2fx over %zu pairs", median(fresh), median(help), freshRatio, fresh.size()),
      "<= 1.3x", !fresh.empty() && freshRatio <= 1.3);
  row("lumo first screen / --help, whole process, quit script, warm home (median of pair ratios)",
      text("%.1f ms / %.1f ms; %.2fx over %zu pairs", median(warmed), median(help), warmRatio, warmed.size()),
      "<= 1.3x", !warmed.empty() && warmRatio <= 1.3);
  const double perCommand = (median(idleMs) - median(quitMs)) / kIdleCommands;
  row("script runner, real clock: time per command that changes nothing (median)",
      text("%.1f ms (%d commands: %.0f ms; none: %.0f ms)", perCommand, kIdleCommands, median(idleMs),
           median(quitMs)),
      "<= 50 ms (was >= 300 ms)", !idleMs.empty() && perCommand <= 50);
}

// Sync calls (fsync, fdatasync, sync_file_range, syncfs, sync) of `lumo`, counted by strace per
// thread: a login and the home screen, then a card payment with the simulated swipe reader. The
// first start also makes what an installation makes once (the device identifier, the message
// store). None may come from the main thread: a sync there holds the screen for milliseconds.
struct SyncCount {
  long total = 0;
  long onMainThread = 0;
};

std::optional<SyncCount> countSyncs(const std::string& bin, const std::string& deployment, const fs::path& home,
                                    const std::string& commands, const std::vector<std::string>& extraArgs) {
  const std::string script = (home / "play.lumo").string();
  std::ofstream(script) << commands;
  const fs::path traces = home / "strace";
  fs::remove_all(traces);
  fs::create_directories(traces);
  // -ff: one file per thread, named by its thread id; the main thread's id is the process id,
  // the lowest of them.
  std::vector<std::string> argv = {"/usr/bin/env", "strace", "-f", "-ff", "-qq", "-e",
                                   "trace=fsync,fdatasync,sync_file_range,syncfs,sync", "-o",
                                   (traces / "t").string(), bin + "/lumo", "--deployment", deployment,
                                   "--script", script};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  const auto run = runProgram(argv, {}, {"LUMO_HOME=" + home.string(), "LC_ALL=C.UTF-8",
                                         "LUMO_LOCATION=31.230416,121.473701"});
  if (run.status != 0) return std::nullopt;
  SyncCount count;
  long mainTid = -1;
  std::vector<std::pair<long, long>> perThread;
  for (const auto& entry : fs::directory_iterator(traces)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("t.", 0) != 0) continue;
    const long tid = std::atol(name.c_str() + 2);
    long calls = 0;
    std::ifstream in(entry.path());
    for (std::string line; std::getline(in, line);)
      if (line.find('(') != std::string::npos && line.find("+++") == std::string::npos &&
          line.find("---") == std::string::npos)
        ++calls;
    perThread.emplace_back(tid, calls);
    if (mainTid < 0 || tid < mainTid) mainTid = tid;
  }
  for (const auto& [tid, calls] : perThread) {
    count.total += calls;
    if (tid == mainTid) count.onMainThread += calls;
  }
  return count;
}

void syncCalls(const std::string& bin, const std::string& deployment) {
  const char* what = "sync calls, login and home screen (later start): main thread / all";
  if (runProgram({"/bin/sh", "-c", "command -v strace"}).status != 0) {
    row(what, "not measured: strace is not installed", "0 / <= 3", true);
    return;
  }
  const fs::path home = fs::temp_directory_path() / ("lumo-bench-login-" + std::to_string(getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  const std::string login =
      "wait-for (LoginViewController)\nclear accountTextField\ntype accountTextField 13800138000\n"
      "type passwordTextField demo123\ntap submitBtn\nwait-for 账户总资产：￥\n";
  const std::string payment =
      "tap 刷卡收款\nwait-for (PaymentViewController)\ntap pickSelf\nwait-for 林演示\n"
      "type moneyTxt 1.00\ntap payTypeBtn\npick 0\ntap 完成\ntap nextBtn\npress 确定\n"
      "wait-for (RequestOrderViewController)\ntap 下一步\nwait-for (SelectPOSViewController)\nselect 1 0\n"
      "wait-for (RequestOrderViewController)\ntap 下一步\nwait-for 请刷卡\nswipe good\n"
      "wait-for (PasswordInputViewController)\ntype psdTextField 123456\ntap 完成\nwait-for 持卡人签名\n"
      "draw\ntap confirmBtn\nwait-for 交易成功\npress 确定\nwait-for (OrderReceiptViewController)\n"
      "tap 完成\nwait-for (Model6ViewController)\n";
  const auto first = countSyncs(bin, deployment, home, "tap guide3\n" + login, {});
  const auto later = countSyncs(bin, deployment, home, login, {});
  const auto paid = countSyncs(bin, deployment, home, login + payment, {"--reader", "swipe", "--virtual-clock"});
  fs::remove_all(home);
  if (!first || !later || !paid) {
    row(what, "a script failed", "0 / <= 3", false);
    return;
  }
  row("sync calls for the same on the first start (set-up made once): main thread / all",
      text("%ld / %ld", first->onMainThread, first->total), "0 / -", first->onMainThread == 0);
  row(what, text("%ld / %ld", later->onMainThread, later->total), "0 / <= 3",
      later->onMainThread == 0 && later->total <= 3);
  row("sync calls, login and a card payment (swipe reader): main thread / all",
      text("%ld / %ld", paid->onMainThread, paid->total), "0 / -", paid->onMainThread == 0);
}

// ---------------------------------------------------------------------------------------------
// The modem tool

// A 16-bit mono WAV of `seconds` of replies, written piece by piece.
bool writeReplyWav(const std::string& path, const std::vector<int16_t>& piece, size_t totalSamples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const uint32_t dataBytes = static_cast<uint32_t>(totalSamples * 2);
  out.write("RIFF", 4);
  u32(36 + dataBytes);
  out.write("WAVEfmt ", 8);
  u32(16);
  u16(1);
  u16(1);
  u32(44100);
  u32(88200);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(dataBytes);
  for (size_t done = 0; done < totalSamples; done += piece.size()) {
    const size_t n = std::min(piece.size(), totalSamples - done);
    out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(n * 2));
  }
  return static_cast<bool>(out);
}

long peakRssKb(const std::vector<std::string>& command);

void modemTool(const std::string& bin, bool bigWav) {
  const auto piece = bench::replySignal(4000);
  const fs::path dir = fs::temp_directory_path() / ("lumo-bench-wav-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const std::string wav = (dir / "replies.wav").string();
  const std::string shortWav = (dir / "short.wav").string();
  // Long enough that the tool's own start (a few milliseconds, more on a busy machine) is a small
  // share of the whole: 150 MB of samples, or 60 MB without the big recording. Both are written
  // piece by piece.
  const size_t total = bigWav ? 75u * 1000 * 1000 : 30u * 1000 * 1000;
  if (!writeReplyWav(wav, piece, total) || !writeReplyWav(shortWav, piece, 4410)) {
    row("lumo-modem demodulate", "cannot write the recording", "", false);
    fs::remove_all(dir);
    return;
  }
  // The same samples decoded in this process from memory, and by the tool from the file; the best
  // of three runs each, taken in turns. Wall time, and CPU time (this thread's; all of the tool's),
  // which leaves out the time spent waiting for a processor on a busy machine.
  struct Seconds {
    double wall = 1e9, cpu = 1e9;
    void keepBest(double w, double c) {
      wall = std::min(wall, w);
      cpu = std::min(cpu, c);
    }
  };
  const auto decodeInProcess = [&](Seconds& best) {
    rivar::AE1_ManchesterRealTimeDecoder decoder;
    decoder.SetDataRate(4000);
    uint8_t packet[2048];
    const auto t0 = Clock::now();
    const int64_t cpu0 = bench::threadCpuNs();
    for (size_t done = 0; done < total; done += piece.size()) {
      const size_t n = std::min(piece.size(), total - done);
      for (size_t k = 0; k < n; ++k)
        if (decoder.InputSample(piece[k])) decoder.GetPacket(packet, sizeof packet);
    }
    best.keepBest(millisSince(t0) / 1e3, static_cast<double>(bench::threadCpuNs() - cpu0) / 1e9);
  };
  Seconds inProcess, whole;
  bool ok = true;
  for (int round = 0; round < 3; ++round) {
    decodeInProcess(inProcess);
    const auto run = runProgram({bin + "/lumo-modem", "demodulate", wav});
    ok = ok && run.status == 0;
    whole.keepBest(run.wallMs / 1e3, run.cpuMs / 1e3);
  }
  // The tool's start and end around a recording of 0.1 s.
  std::vector<double> startWall, startCpu;
  for (int i = 0; i < 9; ++i) {
    const auto run = runProgram({bin + "/lumo-modem", "demodulate", shortWav});
    startWall.push_back(run.wallMs);
    startCpu.push_back(run.cpuMs);
  }
  const long rssKb = peakRssKb({bin + "/lumo-modem", "demodulate", wav});
  fs::remove_all(dir);
  const auto rates = [&](const Seconds& tool, const Seconds& decoder, double Seconds::*what, const char* how) {
    const double toolRate = static_cast<double>(total) / (tool.*what);
    const double decoderRate = static_cast<double>(total) / (decoder.*what);
    const double ratio = toolRate / decoderRate;
    row(text("lumo-modem demodulate, %zu M samples: whole process / in-process decoder, %s (best of 3)",
             total / 1000000, how),
        text("%.1f / %.1f Msamples/s = %.2fx", toolRate / 1e6, decoderRate / 1e6, ratio), ">= 0.9x",
        ok && ratio >= 0.9);
  };
  rates(whole, inProcess, &Seconds::wall, "wall time");
  rates(whole, inProcess, &Seconds::cpu, "CPU time");
  row("lumo-modem start and end (a 0.1 s recording), wall / CPU (median)",
      text("%.1f ms / %.1f ms", median(startWall), median(startCpu)), "", true);
  row(text("lumo-modem peak RSS on a %zu MB WAV", total * 2 / 1000000), text("%.1f MB", rssKb / 1024.0), "< 20 MB",
      rssKb > 0 && rssKb < 20 * 1024);
}

// ---------------------------------------------------------------------------------------------
// Render block

void renderBlock() {
  for (uint32_t frames : {256u, 512u}) {
    bench::RenderBlockFixture fixture(frames);
    if (fixture.unit() == nullptr) {
      row("render block", "the audio unit did not start", "", false);
      return;
    }
    const auto us = fixture.cycleCpuMicros(20000);
    const double budget = frames * 1e6 / 44100.0;
    const double p999 = bench::percentile(us, 0.999);
    row(text("render block of %u frames, thread CPU p50 / p99 / p99.9", frames),
        text("%.1f / %.1f / %.1f us (budget %.0f us)", bench::percentile(us, 0.5), bench::percentile(us, 0.99), p999,
            budget),
        "p99.9 inside the budget", p999 < budget);
  }
}

// `bench_speed --peak-rss-of PROGRAM ARGS...`: runs the program with its output to /dev/null and
// prints its peak resident memory in KB. The kernel charges a child the peak of the memory it
// shared with its parent before exec, so a child of this (large) bench process would report at
// least the bench's own size; measured from a freshly started, small copy of the bench it reports
// its own.
int peakRssOf(int argc, char** argv) {
  std::vector<std::string> command(argv, argv + argc);
  const auto run = runProgram(command);
  std::printf("%ld\n", run.maxRssKb);
  return run.status;
}

long peakRssKb(const std::vector<std::string>& command) {
  const fs::path out = fs::temp_directory_path() / ("lumo-bench-rss-" + std::to_string(getpid()));
  std::vector<std::string> argv{fs::read_symlink("/proc/self/exe").string(), "--peak-rss-of"};
  argv.insert(argv.end(), command.begin(), command.end());
  runProgram(argv, out.string());
  std::ifstream in(out);
  long kb = -1;
  in >> kb;
  fs::remove(out);
  return kb;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--peak-rss-of") return peakRssOf(argc - 2, argv + 2);
  int rounds = 50, starts = 100;  // start pairs: fewer move the median ratio by several hundredths
  bool bigWav = true;
  std::string baselineBin;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(5, std::atoi(argv[++i]));
    else if (a == "--starts" && i + 1 < argc)
      starts = std::max(3, std::atoi(argv[++i]));
    else if (a == "--baseline-bin" && i + 1 < argc)
      baselineBin = argv[++i];
    else if (a == "--skip-big-wav")
      bigWav = false;
    else {
      std::fprintf(stderr, "usage: bench_speed [--rounds N] [--starts N] [--baseline-bin DIR] [--skip-big-wav]\n");
      return 2;
    }
  }
  const std::string bin = binDir();
  if (!fs::exists(bin + "/lumo") || !fs::exists(bin + "/lumo-sandbox") || !fs::exists(bin + "/lumo-modem")) {
    std::fprintf(stderr, "bench_speed: build lumo, lumo-sandbox and lumo-modem first (%s)\n", bin.c_str());
    return 2;
  }
  if (!platform::net::CurlLibrary::get()) return 2;

  const fs::path root = fs::temp_directory_path() / ("lumo-bench-speed-" + std::to_string(getpid()));
  fs::create_directories(root / "home");
  platform::RunLoop::setMainThread();
  platform::Clock::useReal();
  platform::Paths::setHome((root / "home").string());

  sandbox::SandboxProcessOptions options;
  options.program = bin + "/lumo-sandbox";
  options.dataDir = (root / "sandbox").string();
  options.demoPassword = "demo123";
  std::string error;
  auto sandbox = sandbox::SandboxProcess::start(options, &error);
  if (!sandbox) {
    std::fprintf(stderr, "bench_speed: %s\n", error.c_str());
    return 1;
  }
  auto settings = Deployment::loadFile(sandbox->deploymentPath(), &error);
  if (!settings) {
    std::fprintf(stderr, "bench_speed: %s\n", error.c_str());
    return 1;
  }
  Deployment::install(*settings);
  PyConn::setSignKey(settings->signKey);
  PyConn::setBaseUrl(settings->endpoints.at(0));

  requestPath(*settings, rounds);
  startUp(bin, sandbox->deploymentPath(), baselineBin, starts);
  wholeProcess(bin, sandbox->deploymentPath(), starts);
  syncCalls(bin, sandbox->deploymentPath());
  sandbox.reset();
  modemTool(bin, bigWav);
  renderBlock();
  fs::remove_all(root);

  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.what.size());
  std::printf("\n%-*s  %-58s %-44s %s\n", static_cast<int>(width), "measure", "measured", "target", "");
  for (const auto& r : rows)
    std::printf("%-*s  %-58s %-44s %s\n", static_cast<int>(width), r.what.c_str(), r.measured.c_str(),
                r.target.c_str(), r.ok ? "ok" : "MISSED");
  return 0;
}
