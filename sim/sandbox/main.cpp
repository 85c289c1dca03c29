// lumo-sandbox: the operator server the application talks to in tests and in `make run`.
//
//   lumo-sandbox [--data-dir DIR] [--port-base N | --ports A,B,C[,CONTENT[,ADMIN]]]
//                [--sms-code CODE] [--password-iterations N] [--time-skew SECONDS]
//                [--sms-throttle INTERVAL_S,PER_HOUR] [--lock-out FAILURES,SECONDS]
//                [--deadlines HEAD_MS,BODY_MS] [--max-connections N]
//                [--demo-password TEXT] [--extra-pay-types] [--fault JSON]... [--extra-bank JSON]...
//                [--slow-pictures length|chunked]
//                [--print-deployment] [--quiet] [--help]
//
// --fault sets a fault from the start, as POST /admin/faults does (one object or an array, e.g.
// '{"operation":"TorvaCardPay","kind":"dropReply","count":1}'); it may be given more than once.
//
// Runs until SIGINT, SIGTERM or SIGHUP (its terminal closing) and then stops in order ("已停止" in
// its log). With --print-deployment the path of the deployment settings file is printed on
// standard output once the servers accept connections. --help prints every option and the admin
// interface (the fault switch among it) on standard output.
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "sim/sandbox/BillPictures.h"
#include "sim/sandbox/Sandbox.h"
#include "sim/sandbox/SandboxFaults.h"
#include "sim/sandbox/ops/Operation.h"

namespace {

// Both usage() and help() print this text, to standard error and standard output respectively. An
// option is spelled out in three places that must be kept in step by hand: here, in the longer
// list in help(), and in the chain of comparisons in main.
constexpr const char* kUsage =
    "usage: lumo-sandbox [--data-dir DIR] [--port-base N | --ports A,B,C[,CONTENT[,ADMIN]]]\n"
    "                    [--sms-code CODE] [--password-iterations N] [--time-skew SECONDS]\n"
    "                    [--sms-throttle INTERVAL_S,PER_HOUR] [--lock-out FAILURES,SECONDS]\n"
    "                    [--deadlines HEAD_MS,BODY_MS] [--max-connections N]\n"
    "                    [--train-order-minutes N] [--history-trades N]\n"
    "                    [--demo-password TEXT] [--extra-pay-types] [--fault JSON]...\n"
    "                    [--extra-bank JSON]... [--slow-pictures length|chunked]\n"
    "                    [--print-deployment] [--quiet]\n"
    "       lumo-sandbox --help\n";

// Writes to standard error, so a script reading standard output for the deployment path never
// takes this text for it. It does not end the program: each caller returns 2 right after.
void usage() {
  std::fputs(kUsage, stderr);
}

// --help: the options, then the admin interface with its fault switch (SandboxFaults.h).
void help() {
  std::fputs(kUsage, stdout);
  // fputs copies the text as it is, so a percent sign would need no doubling here, while quotes
  // and backslashes still need C++ escapes. DIR and ADMIN stay as placeholders, since no data
  // folder or port is known when this runs.
  std::fputs(
      "\n"
      "The operator server of the tests and of `make run`: three HTTPS endpoints (the client fails\n"
      "over between them), a content server and an admin interface, on 127.0.0.1. It writes the\n"
      "client's deployment.json into its data folder and runs until SIGINT, SIGTERM or SIGHUP.\n"
      "\n"
      "  --data-dir DIR            data folder (default $XDG_DATA_HOME/lumo-sandbox or\n"
      "                            ~/.local/share/lumo-sandbox): database, keys, logs, deployment.json\n"
      "  --port-base N             endpoints on N, N+1, N+2, content N+3, admin N+4\n"
      "  --ports A,B,C[,CONTENT[,ADMIN]]  the ports one by one (0: any free port; the default)\n"
      "  --sms-code CODE           every SMS code is CODE (default: six random digits each time)\n"
      "  --sms-throttle S,N        a new SMS code per number at most every S seconds and N an hour\n"
      "                            (default 60,10; `make run` uses 10,30)\n"
      "  --lock-out N,S            N wrong passwords in a row lock the account for S seconds\n"
      "                            (default 5,900; `make run` uses 5,60)\n"
      "  --password-iterations N   password hashing rounds (default 100000)\n"
      "  --time-skew SECONDS       how far a request's time may be off (default 600; < 0: unchecked)\n"
      "  --deadlines HEAD_MS,BODY_MS  a request's head and body must arrive within these\n"
      "                            (default 10000,30000)\n"
      "  --max-connections N       connections per server (default 512)\n"
      "  --train-order-minutes N   an unpaid train order holds its seats N minutes (default 30)\n"
      "  --history-trades N        earlier trades seeded for a new demo user (default 0)\n"
      "  --demo-password TEXT      the demo user's password at its first start (default: made up)\n"
      "  --extra-pay-types         orders offering a choice also offer the wallet, the bank's page\n"
      "                            and quick payment\n"
      "  --fault JSON              set a fault from the start, as POST /admin/faults does (below);\n"
      "                            may be given more than once\n"
      "  --extra-bank JSON         for tests: a bank added to the bank list, {\"bankId\":\"…\",\n"
      "                            \"bankName\":\"…\"} (JSON escapes let a name hold control\n"
      "                            characters, as a broken server's could); may be given more than once\n"
      "  --slow-pictures length|chunked  the content server sends the home pictures one byte a\n"
      "                            second, with their length or chunked without end (a stalling\n"
      "                            server)\n"
      "  --print-deployment        print deployment.json's path on standard output once serving\n"
      "  --quiet                   no events (start, SMS codes, demo user) on the terminal\n"
      "  --help                    this text\n"
      "\n"
      "Events (SMS codes among them) go to DIR/sandbox.log, requests to DIR/requests.log.\n"
      "\n"
      "Admin interface: http://127.0.0.1:ADMIN (its address is in DIR/admin.json); every request\n"
      "carries the header X-Admin-Key with the text of DIR/admin.key.\n"
      "  GET /admin/status         endpoints, content server, deployment file, data folder\n"
      "  GET /admin/faults         the faults set, as a JSON array\n"
      "  POST /admin/faults        add faults: a JSON object or an array of them (answer: all set)\n"
      "  DELETE /admin/faults      remove every fault\n"
      "  POST /admin/faults/release  the replies a delay holds now go at once\n"
      "A fault hits the requests to the three endpoints; the first fault that fits, in the order\n"
      "added, applies. Its fields:\n"
      "  \"kind\"       required:\n"
      "                 noReply: the connection closes before a whole reply is sent\n"
      "                 delay: the normal reply, delayMs late\n"
      "                 unreadable: a reply that is not readable XML\n"
      "                 http500: HTTP status 500\n"
      "                 sessionExpired: the user's sessions end; the reply's respCode is \"0002\"\n"
      "                 (登录已超时) or \"0001\" (请先登录)\n"
      "                 dropReply: the request is applied and its reply lost on the way\n"
      "                 closeConnection: the request is applied, then its connection closes\n"
      "                 without a byte of reply (a kept connection the server ends as it arrives)\n"
      "  \"operation\"  the operation's name as requests.log shows it (default \"*\": every one)\n"
      "  \"endpoint\"   0, 1 or 2 (default -1: every endpoint)\n"
      "  \"delayMs\"    0 to 600000 (delay)\n"
      "  \"respCode\"   \"0001\" or \"0002\" (sessionExpired; default \"0002\")\n"
      "  \"count\"      how many requests it hits before it is gone (default -1: no end)\n"
      "For example, a card payment whose reply is lost once:\n"
      "  curl -H \"X-Admin-Key: $(cat DIR/admin.key)\" \\\n"
      "       -d '{\"operation\":\"TorvaCardPay\",\"kind\":\"dropReply\",\"count\":1}' \\\n"
      "       http://127.0.0.1:ADMIN/admin/faults\n",
      stdout);
}

// Takes plain decimal digits only, so signs and spaces are refused. 0 passes, and the caller
// decides whether it makes sense. `out` may be changed even when the result is false: "70000"
// stores 70000 and then fails the range check.
bool parsePort(const std::string& text, int& out) {
  // Five digits at most keep std::stoi from overflowing: the largest value it can see is 99999,
  // which the range check below then refuses.
  if (text.empty() || text.size() > 5) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  out = std::stoi(text);
  return out >= 0 && out <= 65535;
}

// std::stoll throws when there are no digits or the number does not fit, and the catch turns both
// into false. It also accepts leading spaces and a sign, so "-5" is a valid number here and
// callers have to check the range themselves.
bool parseNumber(const std::string& text, long long& out) {
  try {
    size_t used = 0;
    out = std::stoll(text, &used);
    // Refuses trailing text: for "12x" `used` is 2 and the size is 3. `out` already holds 12 by
    // then, so it must not be used after a false result.
    return used == text.size();
  } catch (...) {
    return false;
  }
}

// "A,B" as two numbers within [0, max].
bool parsePair(const std::string& text, long long max, long long& a, long long& b) {
  // Splits at the first comma only. A third number fails in the second half: "60,10,5" leaves
  // "10,5", where parseNumber stops after 2 of 4 characters. Both bounds are inclusive, so a
  // caller that cannot accept 0 has to test for it.
  size_t comma = text.find(',');
  return comma != std::string::npos && parseNumber(text.substr(0, comma), a) &&
         parseNumber(text.substr(comma + 1), b) && a >= 0 && b >= 0 && a <= max && b <= max;
}

}  // namespace

// Exit status: 0 after --help or an orderly stop, 2 for a command line that is refused, 1 when the
// sandbox does not start. Every option is parsed before anything is started, so a bad one leaves
// no server behind.
int main(int argc, char** argv) {
  // Keys, logs with SMS codes, the database and pictures: nothing the sandbox creates is for other
  // users of the machine.
  ::umask(077);
  lumo::sandbox::SandboxOptions options;
  options.console = true;
  // A server on a network: SMS codes are throttled unless told otherwise.
  options.smsIntervalSeconds = 60;
  options.smsPerHour = 10;
  bool printDeployment = false;
  // Collected here because the sandbox that holds the faults does not exist until all options are
  // read.
  std::vector<lumo::sandbox::Fault> faults;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves `i` past it, so the loop does not
    // read it as an option. It runs only after the name has matched. With no argument left it
    // returns false, the branch is skipped and the chain ends in usage(). The value is taken
    // whatever it looks like: "--data-dir --quiet" names a folder "--quiet".
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    std::string v;
    // Acts as soon as it is reached, so a refused option placed before it still ends the program
    // with status 2.
    if (a == "--help" || a == "-h") {
      help();
      return 0;
    } else if (a == "--data-dir" && value(v)) {
      options.dataDir = v;
    } else if (a == "--port-base" && value(v)) {
      int base = 0;
      // The last of the five ports is base + 4, so the highest base is 65531, giving 65531 to
      // 65535. 0 is refused because only a port of exactly 0 means any free one; the next would be
      // the fixed port 1.
      if (!parsePort(v, base) || base == 0 || base > 65535 - 4) {
        usage();
        return 2;
      }
      options.endpointPorts = {base, base + 1, base + 2};
      options.contentPort = base + 3;
      options.adminPort = base + 4;
    } else if (a == "--ports" && value(v)) {
      std::vector<int> ports;
      size_t pos = 0;
      // `<=` rather than `<` gives a trailing comma its empty last piece, which parsePort refuses:
      // in "1,2,3," `pos` reaches 6, equal to the size. Without that comma, "1,2,3" sets `pos` to
      // 6 against a size of 5 and the loop ends.
      while (pos <= v.size()) {
        size_t comma = v.find(',', pos);
        if (comma == std::string::npos) comma = v.size();
        int p = 0;
        if (!parsePort(v.substr(pos, comma - pos), p)) {
          usage();
          return 2;
        }
        ports.push_back(p);
        pos = comma + 1;
      }
      if (ports.size() < 3 || ports.size() > 5) {
        usage();
        return 2;
      }
      options.endpointPorts = {ports[0], ports[1], ports[2]};
      // The content and admin ports are set only when given, so with three ports they keep their
      // earlier values, including those of a --port-base earlier on the line.
      if (ports.size() > 3) options.contentPort = ports[3];
      if (ports.size() > 4) options.adminPort = ports[4];
    } else if (a == "--train-order-minutes" && value(v)) {
      // How long an unpaid train order holds its seats.
      long long n = 0;
      // One minute to one day; the option is in minutes and the setting in seconds, so 30 becomes
      // 1800.
      if (!parseNumber(v, n) || n < 1 || n > 24 * 60) {
        usage();
        return 2;
      }
      options.trainOrderLifetimeSeconds = n * 60;
    } else if (a == "--sms-code" && value(v)) {
      options.smsCode = v;
    } else if (a == "--password-iterations" && value(v)) {
      long long n = 0;
      // The bound is checked before the cast below, so the value always fits an int.
      if (!parseNumber(v, n) || n < 1 || n > 10000000) {
        usage();
        return 2;
      }
      options.passwordIterations = static_cast<int>(n);
    } else if (a == "--time-skew" && value(v)) {
      long long n = 0;
      // No range check, because a negative value has a meaning: it turns the time check off.
      if (!parseNumber(v, n)) {
        usage();
        return 2;
      }
      options.timeSkewSeconds = n;
    } else if (a == "--sms-throttle" && value(v)) {
      long long interval = 0, perHour = 0;
      // The limit of 86400 applies to both numbers, seconds and codes per hour alike, and keeps
      // the cast to int below exact. 0 is accepted for either.
      if (!parsePair(v, 86400, interval, perHour)) {
        usage();
        return 2;
      }
      options.smsIntervalSeconds = interval;
      options.smsPerHour = static_cast<int>(perHour);
    } else if (a == "--lock-out" && value(v)) {
      long long failures = 0, seconds = 0;
      if (!parsePair(v, 86400, failures, seconds)) {
        usage();
        return 2;
      }
      options.lockOutFailures = static_cast<int>(failures);
      options.lockOutSeconds = seconds;
    } else if (a == "--deadlines" && value(v)) {
      long long head = 0, body = 0;
      // parsePair lets 0 through, so it is refused here: each deadline runs from 1 ms to 3600000
      // ms, one hour.
      if (!parsePair(v, 3600000, head, body) || head == 0 || body == 0) {
        usage();
        return 2;
      }
      options.headDeadlineMs = static_cast<int>(head);
      options.bodyDeadlineMs = static_cast<int>(body);
    } else if (a == "--max-connections" && value(v)) {
      long long n = 0;
      // The lower bound matters for the cast to size_t, which would turn -1 into a huge limit.
      if (!parseNumber(v, n) || n < 1 || n > 100000) {
        usage();
        return 2;
      }
      options.maxConnections = static_cast<size_t>(n);
    } else if (a == "--history-trades" && value(v)) {
      long long n = 0;
      if (!parseNumber(v, n) || n < 0 || n > 1000) {
        usage();
        return 2;
      }
      options.historyTrades = static_cast<int>(n);
    } else if (a == "--demo-password" && value(v)) {
      options.demoPassword = v;
    } else if (a == "--extra-pay-types") {
      // Wallet, card-not-present web and quick payment, offered wherever an order offers a choice.
      options.extraPayTypes = {{"0000003", "钱包支付"}, {"0000005", "无卡支付"}, {"0000006", "快捷支付"}};
    } else if (a == "--fault" && value(v)) {
      std::string why;
      auto parsed = lumo::sandbox::FaultTable::parse(v, &why);
      if (!parsed) {
        std::fprintf(stderr, "lumo-sandbox: --fault: %s\n", why.c_str());
        return 2;
      }
      // Appended in command-line order, which counts: the first fault that fits a request is the
      // one applied.
      faults.insert(faults.end(), parsed->begin(), parsed->end());
    } else if (a == "--extra-bank" && value(v)) {
      // With exceptions turned off, malformed JSON gives a discarded value. That is not an object,
      // so the single test below covers it too.
      const auto bank = nlohmann::json::parse(v, nullptr, false);
      // The order of the tests matters: `bank` is const, and operator[] on a const object is
      // undefined for a key that is absent, so contains() has to come first.
      if (!bank.is_object() || !bank.contains("bankId") || !bank["bankId"].is_string() ||
          !bank.contains("bankName") || !bank["bankName"].is_string()) {
        std::fputs("lumo-sandbox: --extra-bank: {\"bankId\":\"…\",\"bankName\":\"…\"} expected\n", stderr);
        return 2;
      }
      options.extraBanks.emplace_back(bank["bankId"].get<std::string>(), bank["bankName"].get<std::string>());
    } else if (a == "--slow-pictures" && value(v)) {
      if (v != "length" && v != "chunked") {
        usage();
        return 2;
      }
      options.slowHomePictures = v;
    } else if (a == "--print-deployment") {
      printDeployment = true;
    } else if (a == "--quiet") {
      options.console = false;
    } else {
      // Reached by an unknown option and also by a known one whose value is absent.
      usage();
      return 2;
    }
  }

  // Signals are taken by sigwait below, on this thread only.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  // Has to come before Sandbox::start, because new threads inherit the mask. Otherwise one of them
  // could receive SIGTERM and its default action would end the process without stop(). A signal
  // that arrives during the start stays pending until sigwait takes it.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the peer has closed then fails with EPIPE instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  // Past a file-size limit a write fails (EFBIG) and the request is refused as a storage failure;
  // the signal's default would end the whole server instead.
  signal(SIGXFSZ, SIG_IGN);

  std::string error;
  auto sandbox = lumo::sandbox::Sandbox::start(options, &error);
  if (!sandbox) {
    std::fprintf(stderr, "lumo-sandbox: %s\n", error.c_str());
    return 1;
  }
  // Done before the deployment path is printed, so a script that waits for that line finds its
  // faults already set.
  for (const auto& fault : faults) sandbox->faults().add(fault);
  // All of this goes to standard error, passwords included, and --quiet leaves it out.
  if (options.console) {
    auto demo = sandbox->demoUser();
    std::fprintf(stderr, "lumo-sandbox: data %s\n", sandbox->dataDir().c_str());
    std::fprintf(stderr, "lumo-sandbox: deployment %s\n", sandbox->deploymentPath().c_str());
    for (const auto& url : sandbox->endpointUrls())
      std::fprintf(stderr, "lumo-sandbox: endpoint %s\n", url.c_str());
    std::fprintf(stderr, "lumo-sandbox: content %s\n", sandbox->contentServerUrl().c_str());
    std::fprintf(stderr, "lumo-sandbox: admin %s (header X-Admin-Key from %s/admin.key)\n",
                 sandbox->adminUrl().c_str(), sandbox->dataDir().c_str());
    for (const auto& p : sandbox->billPictures())
      std::fprintf(stderr, "lumo-sandbox: 账单 %s/%s %s %s元 账期%s%s\n", sandbox->dataDir().c_str(), p.file.c_str(),
                   p.companyName.c_str(), lumo::sandbox::yuanText(p.bill.amount).c_str(), p.bill.month.c_str(),
                   p.bill.paid ? "（已缴费）" : "");
    // An empty password means the user has changed it, so there is none to show; the seller below
    // is treated the same way.
    if (demo.password.empty())
      std::fprintf(stderr, "lumo-sandbox: 演示用户 %s（登录密码已由用户修改）\n", demo.mobileNo.c_str());
    else
      std::fprintf(stderr, "lumo-sandbox: 演示用户 %s 密码 %s\n", demo.mobileNo.c_str(), demo.password.c_str());
    auto seller = sandbox->mallSeller();
    if (seller.password.empty())
      std::fprintf(stderr, "lumo-sandbox: 商城卖家 %s（登录密码已由用户修改）\n", seller.mobileNo.c_str());
    else
      std::fprintf(stderr, "lumo-sandbox: 商城卖家 %s 密码 %s\n", seller.mobileNo.c_str(), seller.password.c_str());
  }
  if (printDeployment) {
    std::fprintf(stdout, "%s\n", sandbox->deploymentPath().c_str());
    // Standard output is fully buffered when it is a pipe, and the next step blocks until a
    // signal. Without the flush, a script waiting for the path would not see it.
    std::fflush(stdout);
  }
  int sig = 0;
  // Whichever of the three signals arrives, the stop is the same, so `sig` is not looked at. The
  // signals stay blocked afterwards, so a second Ctrl-C does not cut stop() short.
  sigwait(&signals, &sig);
  sandbox->stop();
  return 0;
}
