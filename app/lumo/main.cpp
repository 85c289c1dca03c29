// lumo: the application in a terminal. Shows the key window's top screen as text and takes
// commands (help lists them), interactively or from a script.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "app/lumo/BillCommands.h"
#include "app/lumo/ComposerCommands.h"
#include "app/lumo/GestureCommands.h"
#include "app/lumo/LocationCommands.h"
#include "app/lumo/OrderCommands.h"
#include "app/lumo/Preloader.h"
#include "app/lumo/SimClassicRadio.h"
#include "app/lumo/SimRadio.h"
#include "app/lumo/SimReaders.h"
#include "app/lumo/SingleScreen.h"
#include "app/lumo/Terminal.h"
#include "app/lumo/WalletCommands.h"
#include "app/lumo/WebCommands.h"
#include "foundation/protocol/Deployment.h"
#include "platform/core/Clock.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/CommandInterpreter.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/TerminalCommands.h"
#include "platform/ui/UiDriver.h"
#include "platform/ui/demo/DemoScreens.h"
#include "shell/LumoAppDelegate.h"
#include "wiring/AppWiring.h"

namespace {

void usage(std::ostream& out) {
  out << "usage: lumo [--deployment FILE] [--script FILE] [--screen CLASS] [--virtual-clock] [--reader "
         "NAME]\n"
         "  --deployment FILE start the application against the servers FILE names\n"
         "                    (also LUMO_DEPLOYMENT)\n"
         "  --script FILE     run the commands of FILE; exit status 1 when one fails,\n"
         "                    128 + N when signal N stopped it before its end\n"
         "  --screen CLASS    open this registered screen first instead of the application\n"
         "                    (with --deployment it talks to that deployment's servers,\n"
         "                    after the login screen)\n"
         "  --virtual-clock   time moves only by wait, which also lets server replies arrive\n"
         "                    (scripts run at once, the reader link keeps its timing)\n"
         "  --reader NAME     plug the simulated reader NAME into the headset jack at start\n"
         "                    (also LUMO_SIM_READER; readers come from the deployment's reader file)\n";
}

void howToStart() {
  std::cerr << "lumo: no deployment given, so there is no server to talk to.\n"
               "  Start the sandbox and the application against it with:  make run\n"
               "  or start the sandbox yourself and name the file it writes:\n"
               "    build/release/bin/lumo-sandbox --data-dir DIR &\n"
               "    build/release/bin/lumo --deployment DIR/deployment.json [--script FILE]\n"
               "  (--screen CLASS opens a single screen without a server.)\n";
}

// `help` by what a person does; every command stands in one group (the interpreter's own and
// the ones added above).
void installHelpGroups() {
  lumo::platform::TerminalCommands::setHelpGroups({
      {"Looking at the screen and moving between screens", {"show", "screens", "back", "scroll", "pull"}},
      {"Tapping and typing",
       {"tap", "tap2", "type", "clear", "return", "select", "delete", "pick", "toggle", "date", "draw",
        "press"}},
      {"Web pages", {"web"}},
      {"Card readers and test cards",
       {"reader", "swipe", "insert", "remove", "keypad", "pin", "screen", "receipts"}},
      {"Bluetooth radio", {"ble", "bt2"}},
      {"The phone's own devices and services",
       {"photo", "camera", "scan", "location", "carrier", "contacts", "sms", "mail", "sheet", "open",
        "shares"}},
      {"People and machines around the phone, played by the sandbox", {"wallet", "order", "review", "bills"}},
      {"Waiting, checking and leaving", {"wait", "wait-for", "expect", "expect-not", "help", "quit"}},
  });
}

// Log lines go to a file in the application's home, never over the screen.
std::string startLogFile() {
  const std::string dir = lumo::platform::Paths::join(lumo::platform::Paths::library(), "Logs");
  if (!lumo::platform::Paths::ensureDir(dir)) return {};
  const std::string path = lumo::platform::Paths::join(dir, "lumo.log");
  return lumo::platform::Log::setFile(path) ? path : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace lumo::platform;
  // What the application and its libraries create (files, folders, a database's journal) is its
  // user's alone.
  ::umask(077);
  std::string script, screen, reader;
  bool virtualClock = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const bool takesValue = a == "--deployment" || a == "--script" || a == "--screen" || a == "--reader";
    if (takesValue && i + 1 >= argc) {
      std::cerr << "lumo: " << a << " needs a value\n";
      usage(std::cerr);
      return 2;
    }
    if (a == "--deployment") {
      ++i;  // read below
    } else if (a.rfind("--deployment=", 0) == 0) {
    } else if (a == "--script") {
      script = argv[++i];
    } else if (a == "--screen") {
      screen = argv[++i];
    } else if (a == "--reader") {
      reader = argv[++i];
    } else if (a == "--virtual-clock") {
      virtualClock = true;
    } else if (a == "--help" || a == "-h") {
      usage(std::cout);
      return 0;
    } else {
      std::cerr << "lumo: unknown option " << a << "\n";
      usage(std::cerr);
      return 2;
    }
  }
  // With a deployment (and no screen asked for) the application starts as on the phone; a single
  // screen can be opened without one.
  const bool application = screen.empty();
  if (application && !lumo::Deployment::pathFromArguments(argc, argv)) {
    howToStart();
    return 2;
  }

  RunLoop::setMainThread();
  lumo::app::Preloader preloader;
  if (virtualClock)
    Clock::useVirtual(Clock::wallNow());
  else
    Clock::useReal();

  lumo::app::installInterruptHandler();
  if (const std::string log = startLogFile(); !log.empty()) std::cout << "lumo log: " << log << "\n";

  demo::registerDemoScreens();
  lumo::AppWiring::install();
  lumo::app::installReaders(argc, argv, reader);
  lumo::app::installWebCommands();
  lumo::app::installWalletCommands(argc, argv);
  lumo::app::installOrderCommands(argc, argv);
  lumo::app::installComposerCommands();
  lumo::app::installGestureCommands();
  lumo::app::installBillCommands(argc, argv);
  lumo::app::installRadio();
  lumo::app::installClassicRadio();
  lumo::app::installLocation();
  installHelpGroups();
  std::shared_ptr<Window> window;
  if (application) {
    std::string error;
    if (!lumo::Deployment::loadFromArguments(argc, argv, &error)) {
      std::cerr << "lumo: " << error << "\n";
      return 2;
    }
    lumo::LumoAppDelegate::launch(std::make_shared<lumo::LumoAppDelegate>());
  } else {
    // With a deployment that names servers, the single screen talks to them (the sandbox's lists
    // and forms); one that names only a reader file leaves the screen without a server.
    bool servers = false;
    if (lumo::Deployment::pathFromArguments(argc, argv)) {
      std::string error;
      servers = lumo::Deployment::loadFromArguments(argc, argv, &error);
      if (!servers) std::cerr << "lumo: no servers for the screen (" << error << ")\n";
    }
    auto root = ScreenRegistry::create(screen);
    if (!root) {
      std::cerr << "lumo: no screen called " << screen << "\n";
      return 2;
    }
    window = lumo::app::openSingleScreen(root, servers);
  }

  if (!script.empty()) {
    std::ifstream in(script);
    if (!in) {
      std::cerr << "lumo: cannot read " << script << "\n";
      return 2;
    }
    // Toasts, overlays and alerts are told as in the interactive mode.
    CommandInterpreter ci(std::cout, {true, false, true});
    ci.setInterruptCheck(lumo::app::interrupted);
    ci.setCommandDone([&preloader] { preloader.firstScreenShown(); });
    const int status = ci.runScript(in);
    // A script a signal stopped did not pass: it ends as a shell reports a program the signal
    // ended (128 + N), so that a caller does not take it for a script that ran through.
    if (const int signal = lumo::app::stoppingSignal()) return 128 + signal;
    return status;
  }
  return lumo::app::runInteractive([&preloader] { preloader.firstScreenShown(); });
}
