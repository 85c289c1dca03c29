#include "account/VKVersionCheck.h"

#include <mutex>

#include "account/AccountTexts.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelTradeControl.h"
#include "foundation/services/Utilities.h"
#include "platform/core/Bundle.h"
#include "platform/core/Singletons.h"

namespace lumo {

using platform::Value;

namespace {

constexpr const char* kUpdateNow = "马上更新";
constexpr const char* kUpdateLater = "以后再说";
constexpr const char* kUpToDate = "当前已是最新版本!";

struct OpenerSlot {
  std::mutex mutex;
  VKVersionCheck::UrlOpener opener;
};

OpenerSlot& openerSlot() {
  static auto* slot = [] {
    auto* s = new OpenerSlot;
    platform::Singletons::registerReset("VKVersionCheck.opener", [] {
      std::lock_guard lock(openerSlot().mutex);
      openerSlot().opener = nullptr;
    });
    return s;
  }();
  return *slot;
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool hasWebScheme(const std::string& url) {
  std::string lower = lowerAscii(url.substr(0, 8));
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

}  // namespace

bool VKVersionCheck::isNewer(const std::string& server, const std::string& local) {
  // Number by number ("1.10" after "1.9"), case-insensitively: compared as plain texts, 1.10
  // would sort before 1.9 and a newer client would never be offered.
  return StringAdditions::versionStringCompare(lowerAscii(server), lowerAscii(local)) > 0;
}

void VKVersionCheck::setUrlOpener(UrlOpener opener) {
  std::lock_guard lock(openerSlot().mutex);
  openerSlot().opener = std::move(opener);
}

bool VKVersionCheck::openURL(const std::string& url) {
  // Only web addresses: the address comes from the server reply, and any other scheme
  // (javascript:, file:) would hand outside input to the system to run or open.
  if (!hasWebScheme(url)) return false;
  UrlOpener opener;
  {
    std::lock_guard lock(openerSlot().mutex);
    opener = openerSlot().opener;
  }
  return opener ? opener(url) : false;
}

void VKVersionCheck::startCheck(bool showMsg, Completion versionCheckComplete) {
  if (ModelTradeControl::skipByRequest(ModelTradeControl::keyFor("ClientUpdate2"))) return;
  versionCheckComplete_ = std::move(versionCheckComplete);
  showMsg_ = showMsg;
  Value param = Value::dict({{"application", "ClientUpdate2"}, {"token", kTokenBeforeLogin}});
  PyConn::AsyncRequest(std::static_pointer_cast<PyConnDelegate>(shared_from_this()), param);
}

void VKVersionCheck::requestFinished(const PyRequestRef& request) {
  auto reply = PyConn::parseRequest(*request);
  if (!reply) {
    if (showMsg_) UiHooks::current().showHUDmessage(kNetworkErrorText);
    checkComplete(std::string(kNetworkErrorText));
    return;
  }
  std::string application = (*reply)["application"].asString();
  if (application == "ClientUpdate2" || application == "ClientUpdate") {
    handleClientUpdate2(*reply);
    return;
  }
  // A reply without "respDesc" finishes with no text (not the empty text).
  std::optional<std::string> desc;
  if (const Value* d = reply->find("respDesc"); d && d->isString()) desc = d->asString();
  if (showMsg_) UiHooks::current().showHUDmessage(desc.value_or(""));
  checkComplete(desc);
}

void VKVersionCheck::handleClientUpdate2(const Value& reply) {
  const Value& summary = reply["summary"];
  const Value* version = summary.find("version");
  // A version that is not a text offers nothing: a JSON number has already lost digits (1.10
  // reads 1.1), so comparing it could offer a wrong update.
  if (!version || !version->isString() || !isNewer(version->asString(), platform::Bundle::shortVersion())) {
    if (showMsg_) UiHooks::current().showHUDmessage(kUpToDate);
    checkComplete(std::string(kUpToDate));
    return;
  }
  bool forced = summary["must"].asString() == "y";
  if (const Value* url = summary.find("updateUrl"); url && url->isString())
    versionUrl_ = url->asString();
  else
    versionUrl_.reset();

  std::string message = "更新说明";
  for (const Value& entry : reply["resultBean"].asArray())
    message += "\n" + entry["updateContent"].asString();

  std::optional<std::string> cancel;
  if (!forced) cancel = kUpdateLater;
  auto alert = platform::AlertView::make("已发现新版本，请更新", message, this, cancel, {kUpdateNow});
  // The release notes read as a list: every label under the title is left-aligned.
  alert->setMessageAlignment(platform::TextAlignment::Left);
  // The alert keeps the checker alive while it is on screen.
  auto self = shared_from_this();
  alert->setDismissHandler([self](platform::AlertView&, int) {});
  alert->show();
}

void VKVersionCheck::alertView_clickedButtonAtIndex(platform::AlertView& alert, int index) {
  if (alert.buttonTitleAtIndex(index) == kUpdateNow && versionUrl_) openURL(*versionUrl_);
  checkComplete(versionUrl_);
}

void VKVersionCheck::checkComplete(const std::optional<std::string>& text) {
  auto completion = std::move(versionCheckComplete_);
  versionCheckComplete_ = nullptr;
  if (completion) completion(text);
}

}  // namespace lumo
