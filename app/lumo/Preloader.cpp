#include "app/lumo/Preloader.h"

#include "foundation/protocol/XmlDocument.h"
#include "foundation/records/ModelMessage.h"
#include "platform/core/Bundle.h"
#include "platform/core/UserDefaults.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/ImageDiskCache.h"

namespace lumo::app {

Preloader::Preloader() {
  platform::crypto::keepUntilExit();
  thread_ = std::thread([this] { run(); });
}

Preloader::~Preloader() {
  signal(kQuit);
  thread_.join();
}

void Preloader::firstScreenShown() {
  signal(kGo);
}

void Preloader::signal(int value) {
  int expected = kWait;
  state_.compare_exchange_strong(expected, value);
  state_.notify_one();
}

void Preloader::run() {
  // What the first screen reads, in the order it needs it, then what the home screen reads and
  // sends on the turn after it is drawn (its banner pictures, its notice strip, the signed
  // requests). Each sits behind its own lock, so the main thread that gets there first waits
  // instead of doing the work twice. The two stores take as long to open as the rest together: a
  // thread of their own opens them (started from here, so that the main thread does not pay for it).
  stores_ = std::thread([] {
    platform::ImageDiskCache::prepare();
    ModelMessage::shareModelMessage();
  });
  (void)platform::UserDefaults::standard().contains("");
  platform::Bundle::preload();
  platform::crypto::warmUp();  // for the requests sent once the first screen is drawn
  stores_.join();
  state_.wait(kWait);
  if (state_.load() == kGo) XmlDocument::preload();
}

}  // namespace lumo::app
