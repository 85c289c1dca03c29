/*
 * Lets typed commands take the place of a person's tap on a system composer or share sheet, and
 * sets the SIM's network code. The composer and sheet commands look up what is on the screen, hand
 * it a result and then run the main loop's ready work before they report. Text messages and mail
 * share one implementation, told apart by a kind string that is compared with the composer's own.
 */
#include "app/lumo/ComposerCommands.h"

#include <ostream>

#include "platform/core/RunLoop.h"
#include "platform/sys/ActivityViewController.h"
#include "platform/sys/ComposeViewController.h"
#include "platform/sys/TelephonyNetworkInfo.h"
#include "platform/ui/TerminalCommands.h"
#include "platform/ui/Window.h"

namespace lumo::app {
namespace {

using platform::ComposeResult;
using platform::TerminalCommands;
using Result = TerminalCommands::Result;

// Filters the finished messages by kind; the flag tells an empty selection from a printed one,
// since messages of the other kind may exist.
void listFinished(const std::string& kind, std::ostream& out) {
  bool any = false;
  for (const auto& m : platform::ComposeViewController::finishedMessages()) {
    if (m.kind != kind) continue;
    any = true;
    std::string to;
    // The separator goes before each recipient but the first: two recipients A and B give "A, B".
    for (const auto& r : m.recipients) to += (to.empty() ? "" : ", ") + r;
    out << "  " << platform::toString(m.result) << ": to [" << to << "]";
    if (kind == "mail") out << " \"" << m.subject << "\"";
    out << " " << m.body.size() << " bytes of text, " << m.attachments.size() << " attachment(s)\n";
  }
  if (!any) out << "  (none)\n";
}

Result finishComposer(const std::string& kind, const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() == 1) {
    listFinished(kind, out);
    return {};
  }
  const std::string& action = words[1];
  // Stays empty for an unknown word, and also for "save" with sms, so both end in the usage text
  // below.
  std::optional<ComposeResult> result;
  if (action == "send") result = ComposeResult::Sent;
  if (action == "cancel") result = ComposeResult::Cancelled;
  if (action == "fail") result = ComposeResult::Failed;
  if (action == "save" && kind == "mail") result = ComposeResult::Saved;
  if (!result || words.size() != 2)
    return {false, kind == "mail" ? "mail [send|save|cancel|fail]" : "sms [send|cancel|fail]"};
  auto* composer = platform::ComposeViewController::shown();
  // A composer of the other kind counts as none: "sms send" leaves a mail composer untouched.
  if (!composer || composer->message().kind != kind) return {false, "no " + kind + " composer on the screen"};
  // Finishing may make the screen drop its composer; this reference keeps the object alive until
  // the command returns.
  auto keep = composer->shared_from_this();
  composer->finish(*result);
  // Work that finishing made ready on the main loop runs here, before the command reports.
  platform::RunLoop::main().runReady();
  out << "  " << platform::toString(*result) << "\n";
  return {};
}

Result smsCommand(const std::vector<std::string>& words, std::ostream& out) { return finishComposer("sms", words, out); }
Result mailCommand(const std::vector<std::string>& words, std::ostream& out) {
  return finishComposer("mail", words, out);
}

Result sheetCommand(const std::vector<std::string>& words, std::ostream& out) {
  auto* window = platform::Window::keyWindow();
  // The cast gives null when another kind of screen is on top, so that case and a missing window
  // share one refusal.
  auto* sheet = window ? dynamic_cast<platform::ActivityViewController*>(window->topViewController()) : nullptr;
  if (!sheet) return {false, "no share sheet on the screen"};
  if (words.size() != 2) return {false, "sheet SERVICE|--cancel"};
  auto keep = sheet->shared_from_this();
  // An empty optional means cancelled; any other word is passed on as the service name without a
  // check here.
  sheet->finish(words[1] == "--cancel" ? std::nullopt : std::optional<std::string>(words[1]));
  platform::RunLoop::main().runReady();
  out << "  done\n";
  return {};
}

// The SIM carrier's mobile network code ("--none": no SIM); no word: the code in use.
Result carrierCommand(const std::vector<std::string>& words, std::ostream& out) {
  if (words.size() > 2) return {false, "carrier [MNC|--none]"};
  if (words.size() == 2) {
    const std::string& code = words[1];
    if (code == "--none") {
      platform::TelephonyNetworkInfo::setMobileNetworkCode(std::nullopt);
    } else {
      // "00" and "460" pass; "1", "0460" and "4a" are refused before the stored code changes.
      const bool digits = code.size() >= 2 && code.size() <= 3 &&
                          code.find_first_not_of("0123456789") == std::string::npos;
      if (!digits) return {false, "a mobile network code is two or three digits"};
      platform::TelephonyNetworkInfo::setMobileNetworkCode(code);
    }
  }
  // Read back from the device, so that setting and asking print the same line.
  out << "  carrier: " << platform::TelephonyNetworkInfo::mobileNetworkCode().value_or("(no SIM)") << "\n";
  return {};
}

}  // namespace

void installComposerCommands() {
  // This entry's help text also covers mail and sheet, which is why those two are registered with
  // empty help.
  TerminalCommands::add("sms",
                        "Composers and the share sheet:\n"
                        "  sms [send|cancel|fail]  finish the text-message composer (no word: those finished)\n"
                        "  mail [send|save|cancel|fail]  the same for the mail composer\n"
                        "  sheet SERVICE|--cancel  choose a service on the system share sheet\n",
                        smsCommand);
  TerminalCommands::add("mail", "", mailCommand);
  TerminalCommands::add("sheet", "", sheetCommand);
  TerminalCommands::add("carrier",
                        "  carrier [MNC|--none]  the SIM carrier's mobile network code (start: $LUMO_CARRIER)\n",
                        carrierCommand);
}

}  // namespace lumo::app
