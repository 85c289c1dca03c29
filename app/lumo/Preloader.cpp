#include "app/lumo/Preloader.h"

#include "foundation/protocol/XmlDocument.h"
#include "foundation/records/ModelMessage.h"
#include "platform/crypto/Crypto.h"
#include "platform/ui/ImageDiskCache.h"

namespace lumo::app {

Preloader::Preloader() {
  platform::crypto::keepUntilExit();
}

Preloader::~Preloader() {
  quitting_ = true;
  if (thread_.joinable()) thread_.join();
}

void Preloader::firstScreenShown() {
  if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void Preloader::run() {
  // The two stores take as long to open as the rest together: a thread of their own.
  std::thread stores([] {
    platform::ImageDiskCache::prepare();
    ModelMessage::shareModelMessage();
  });
  platform::crypto::warmUp();
  if (!quitting_) XmlDocument::preload();
  stores.join();
}

}  // namespace lumo::app
