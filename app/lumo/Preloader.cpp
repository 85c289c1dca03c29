#include "app/lumo/Preloader.h"

#include "foundation/protocol/XmlDocument.h"
#include "platform/crypto/Crypto.h"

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
  platform::crypto::warmUp();
  state_.wait(kWait);
  if (state_.load() == kGo) XmlDocument::preload();
}

}  // namespace lumo::app
