#include "shell/OpenURL.h"

#include <string_view>

#include "platform/ui/EventRecorder.h"

namespace lumo {

namespace {
constexpr std::string_view kCallPromptScheme = "telprompt:";
}  // namespace

bool openURL(const std::string& url) {
  platform::EventRecorder::record("openURL", url);
  // A "telprompt:" address makes the phone ask before dialling: the number with "取消" and "呼叫".
  if (std::string_view(url).substr(0, kCallPromptScheme.size()) == kCallPromptScheme)
    platform::EventRecorder::record("call.prompt", url.substr(kCallPromptScheme.size()), "[取消|呼叫]", true);
  return true;
}

}  // namespace lumo
