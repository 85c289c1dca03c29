/*
 * Lets a person or a script work the web page on the top screen, hand the application an address,
 * list what was shared and put a picture before the camera. Each command is a plain function that
 * gets its words and an output stream and returns a Result, empty on success or with a message on
 * failure. The web command finds its view afresh in the key window, acts on it, then runs the main
 * loop until the page has settled. Nothing is kept here between commands; the state lives in the
 * window, the messaging service and the picker device.
 */
#include "app/lumo/WebCommands.h"

#include <memory>
#include <ostream>

#include "platform/core/RunLoop.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/media/QrCode.h"
#include "platform/sys/MessagingService.h"
#include "platform/ui/EventRecorder.h"
#include "platform/ui/TerminalCommands.h"
#include "platform/ui/Window.h"
#include "platform/web/WebView.h"
#include "shell/LumoAppDelegate.h"
#include "shell/web/VKWebViewController.h"

namespace lumo::app {
namespace {

using platform::TerminalCommands;
using Result = TerminalCommands::Result;

// The first shown view of type T in a view tree.
template <class T>
T* findShown(platform::View& v) {
  if (v.isHidden()) return nullptr;
  // A view is tested before its children, so an outer match wins over one nested in it; a hidden
  // view rules out its whole subtree.
  if (auto* t = dynamic_cast<T*>(&v)) return t;
  for (auto& s : std::vector<std::shared_ptr<platform::View>>(v.subviews()))
    if (auto* t = findShown<T>(*s)) return t;
  return nullptr;
}

// The first shown web view of the top screen.
platform::web::WebView* findWebView(platform::View& v) {
  return findShown<platform::web::WebView>(v);
}

platform::ViewController* topScreen() {
  auto* window = platform::Window::keyWindow();
  return window ? window->topViewController() : nullptr;
}

// Null when there is no key window, no top screen or its view is not loaded yet. The pointer is
// not owned, so look it up again after running the loop.
platform::web::WebView* shownWebView() {
  auto* top = topScreen();
  return top && top->isViewLoaded() ? findWebView(top->view()) : nullptr;
}

// Lets a load the command started end (the page, its scripts, its load events).
void settlePage() {
  // The view is looked up on each check because the action may have closed or replaced the screen;
  // no web view counts as settled. After 20 seconds the wait just ends, and the command still
  // succeeds.
  platform::RunLoop::main().runUntil(
      [] {
        auto* w = shownWebView();
        return !w || !w->isLoading();
      },
      platform::seconds(20));
}

Result webCommand(const std::vector<std::string>& words, std::ostream& out) {
  auto* web = shownWebView();
  if (!web) return {false, "no web page on the screen"};
  std::string action = words.size() > 1 ? words[1] : "show";
  if (action == "show") {
    out << web->displayText();
    return {};
  }
  // The word count is part of the match: `web tap Pay now` as four words gets the usage message,
  // so a text with spaces has to arrive as one word.
  if (action == "tap" && words.size() == 3) {
    if (!web->tap(words[2])) return {false, "nothing to tap named " + words[2]};
  } else if (action == "type" && words.size() == 4) {
    if (!web->type(words[2], words[3])) return {false, "no field " + words[2]};
  } else if (action == "back" && words.size() == 2) {
    // The browser screen has its own back action, which may do more than step through history, so
    // it goes first; only other screens use the page's history.
    if (auto* browser = dynamic_cast<VKWebViewController*>(topScreen()))
      browser->backAction();
    else if (web->canGoBack())
      web->goBack();
    else
      return {false, "the page cannot go back"};
  } else {
    return {false, "web [show] | web tap ID|TEXT | web type ID TEXT | web back"};
  }
  // Work the action has posted runs first, since a load not yet begun would look like a settled
  // page. The web pointer is not used from here on, as the page may be gone.
  platform::RunLoop::main().runReady();
  settlePage();
  return {};
}

Result openCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 2) return {false, "open URL"};
  auto app = LumoAppDelegate::defaultDelegate();
  if (!app) return {false, "the application is not running"};
  // A refused address prints NO but is no failure, so a script goes on after it.
  bool answer = app->application_openURL_sourceApplication_annotation(words[1]);
  out << "  " << (answer ? "YES" : "NO") << "\n";
  return {};
}

Result sharesCommand(const std::vector<std::string>& words, std::ostream& out) {
  auto sent = platform::MessagingService::shared().sentRequests();
  if (sent.empty()) out << "  (nothing shared)\n";
  for (auto& r : sent) {
    out << "  scene " << r.scene << ": ";
    if (r.isText)
      out << "text \"" << r.text << "\"\n";
    else
      out << r.message.kind << " \"" << r.message.title << "\" " << r.message.url << " (thumbnail "
          << r.message.thumbnail.size() << " bytes)\n";
  }
  return {};
}

// A picture before the camera: an open camera preview (a QR scanner on the screen) sees it and
// reads it; with none open, the code the picture holds is told once it is read ("· scan code: …",
// between commands or with the next command's events). Either way the picture is decoded on a
// worker and the prompt comes back at once.
Result scanCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() != 2) return {false, "scan FILE"};
  using platform::media::ImagePickerDevice;
  std::string error;
  if (ImagePickerDevice::isCapturing()) {
    if (!ImagePickerDevice::showToCamera(words[1], &error)) return {false, error};
    out << "  the camera sees " << words[1] << "\n";
    platform::RunLoop::main().runReady();
    return {};
  }
  const std::string file = words[1];
  // The callback can run after this command has returned, so it holds its own copy of the file
  // name. The error text covers only a reading that could not start.
  const bool reading = ImagePickerDevice::readCode(
      file,
      [file](bool picture, std::optional<std::string> code) {
        platform::EventRecorder::record("scan", !picture ? "not a picture: " + file
                                                : code   ? "code: " + *code
                                                         : std::string("no code in the picture"));
      },
      &error);
  if (!reading) return {false, error + ": " + file};
  out << "  the scanner reads " << file << "\n";
  return {};
}

}  // namespace

void installWebCommands() {
  TerminalCommands::add("web",
                        "Web pages:\n"
                        "  web [show]              the page on the screen: text, links, buttons, fields\n"
                        "  web tap ID|TEXT         tap a link or button by id or by its text\n"
                        "  web type ID TEXT        type into a field of the page\n"
                        "  web back                the browser's back\n"
                        "  open URL                another application opens an address of ours\n"
                        "  shares                  what was shared to the messaging service\n"
                        "  scan FILE               a picture before the camera (a QR scanner's preview);\n"
                        "                          with no preview open, the code the picture holds, told\n"
                        "                          once it is read\n",
                        webCommand);
  // The help text is empty because the web entry above describes these three as well.
  TerminalCommands::add("open", "", openCommand);
  TerminalCommands::add("shares", "", sharesCommand);
  TerminalCommands::add("scan", "", scanCommand);
}

}  // namespace lumo::app
