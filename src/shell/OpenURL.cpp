#include "shell/OpenURL.h"

#include "platform/ui/EventRecorder.h"

namespace lumo {

bool openURL(const std::string& url) {
  platform::EventRecorder::record("openURL", url);
  return true;
}

}  // namespace lumo
