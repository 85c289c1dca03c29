// lumo: the application in a terminal. Shows the key window's top screen as text and takes
// commands (help lists them), interactively or from a script.
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "app/lumo/Preloader.h"
#include "app/lumo/SimRadio.h"
#include "app/lumo/SimReaders.h"
#include "app/lumo/WebCommands.h"
#include "app/lumo/Terminal.h"
#include "foundation/protocol/Deployment.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/demo/DemoScreens.h"
#include "wiring/AppWiring.h"
#include "shell/LumoAppDelegate.h"

namespace {

void usage() {
  std::cout << "usage: lumo [--deployment FILE] [--script FILE] [--screen CLASS] [--virtual-clock] [--reader NAME]\n"
               "  --deployment FILE start the application against the servers FILE names\n"
               "                    (also LUMO_DEPLOYMENT)\n"
               "  --script FILE     run the commands of FILE; exit status 1 when one fails\n"
               "  --screen CLASS    open this registered screen first instead of the application\n"
               "  --virtual-clock   time moves only by wait, which also lets server replies arrive\n"
               "                    (scripts run at once, the reader link keeps its timing)\n"
               "  --reader NAME     plug the simulated reader NAME into the headset jack at start\n"
               "                    (also LUMO_SIM_READER; readers come from the deployment's reader file)\n";
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumo::platform;
  std::string script, screen, reader;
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
    } else if (a == "--reader" && i + 1 < argc) {
      reader = argv[++i];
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
  lumo::app::Preloader preloader;
  if (virtualClock)
    Clock::useVirtual(Clock::wallNow());
  else
    Clock::useReal();

  demo::registerDemoScreens();
  lumo::AppWiring::install();
  lumo::app::installReaders(argc, argv, reader);
  lumo::app::installWebCommands();
  lumo::app::installRadio();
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
