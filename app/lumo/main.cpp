// lumo: the application in a terminal. Shows the key window's top screen as text and takes
// commands (help lists them), interactively or from a script.
#include <atomic>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>

#include "account/AccountScreens.h"
#include "app/lumo/Terminal.h"
#include "foundation/Deployment.h"
#include "foundation/XmlDocument.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/demo/DemoScreens.h"
#include "shell/LumoAppDelegate.h"
#include "shell/StandInScreens.h"
#include "shell/home/Model6ViewController.h"

namespace {

// Libraries the program needs soon load on a helper thread, off the main thread: OpenSSL sets itself
// up at once (the first screen's requests use it), the XML library loads once the first screen is
// up (the first reply needs it). The thread starts before anything else: a thread made while
// another one loads a library (the network thread loads libcurl with the first request) waits for
// that load to end.
class Preloader {
 public:
  Preloader() : thread_([this] { run(); }) {}
  ~Preloader() {
    signal(kQuit);
    thread_.join();
  }
  Preloader(const Preloader&) = delete;
  Preloader& operator=(const Preloader&) = delete;
  void firstScreenShown() { signal(kGo); }

 private:
  static constexpr int kWait = 0, kGo = 1, kQuit = 2;
  void signal(int value) {
    int expected = kWait;
    state_.compare_exchange_strong(expected, value);
    state_.notify_one();
  }
  void run() {
    lumo::platform::crypto::warmUp();
    state_.wait(kWait);
    if (state_.load() == kGo) lumo::XmlDocument::preload();
  }
  std::atomic<int> state_{kWait};
  std::thread thread_;
};

void usage() {
  std::cout << "usage: lumo [--deployment FILE] [--script FILE] [--screen CLASS] [--virtual-clock]\n"
               "  --deployment FILE start the application against the servers FILE names\n"
               "                    (also LUMO_DEPLOYMENT)\n"
               "  --script FILE     run the commands of FILE; exit status 1 when one fails\n"
               "  --screen CLASS    open this registered screen first instead of the application\n"
               "  --virtual-clock   time moves only by wait (scripts run at once)\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumo::platform;
  std::string script, screen;
  bool virtualClock = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--deployment" && i + 1 < argc) {
      ++i;  // read below
    } else if (a.rfind("--deployment=", 0) == 0) {
    } else if (a == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else if (a == "--screen" && i + 1 < argc) {
      screen = argv[++i];
    } else if (a == "--virtual-clock") {
      virtualClock = true;
    } else if (a == "--help" || a == "-h") {
      usage();
      return 0;
    } else {
      usage();
      return 2;
    }
  }

  RunLoop::setMainThread();
  Preloader preloader;
  if (virtualClock)
    Clock::useVirtual(Clock::wallNow());
  else
    Clock::useReal();

  demo::registerDemoScreens();
  lumo::registerShellScreens();
  lumo::registerAccountScreens();
  lumo::registerHomeScreens();
  // With a deployment (and no screen asked for) the application starts as on the phone; without
  // one the demonstration form stands in.
  bool application = screen.empty() && lumo::Deployment::pathFromArguments(argc, argv).has_value();
  std::shared_ptr<Window> window;
  if (application) {
    std::string error;
    if (!lumo::Deployment::loadFromArguments(argc, argv, &error)) {
      std::cerr << "lumo: " << error << "\n";
      return 2;
    }
    lumo::LumoAppDelegate::launch(std::make_shared<lumo::LumoAppDelegate>());
  } else {
    if (screen.empty()) screen = "DemoFormViewController";
    auto root = ScreenRegistry::create(screen);
    if (!root) {
      std::cerr << "lumo: no screen called " << screen << "\n";
      return 2;
    }
    window = UiDriver::showRoot(root, true);
  }

  preloader.firstScreenShown();

  if (!script.empty()) {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "lumo: cannot read " << script << "\n";
      return 2;
    }
    CommandInterpreter ci(std::cout, {true, false});
    return ci.runScript(in);
  }
  return lumo::app::runInteractive();
}
