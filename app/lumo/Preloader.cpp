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
  // What the first screen reads, in the order it needs it: the defaults file, OpenSSL, the
  // resource index, the message store behind the home screen's notice strip, the picture cache
  // behind its banner. Each sits behind its own lock, so the main thread that gets there first
  // waits instead of doing the work twice.
  (void)platform::UserDefaults::standard().contains("");
  platform::crypto::warmUp();
  platform::Bundle::preload();
  ModelMessage::shareModelMessage();
  platform::ImageDiskCache::prepare();
  state_.wait(kWait);
  if (state_.load() == kGo) XmlDocument::preload();
}

}  // namespace lumo::app
