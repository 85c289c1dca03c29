#pragma once
// Start-up work of the terminal that runs beside the main thread: the defaults, OpenSSL (the first
// screen's requests sign with it), the resource index, the message store and the picture cache are
// made ready at once; the XML library the first reply needs loads once the first screen is up. Nothing heavier
// runs beside the main thread before that: a thread that loads libraries changes memory mappings,
// and each change interrupts the main thread's processor (the network thread, which loads
// libcurl, starts after the first screen too).
#include <atomic>
#include <thread>

namespace lumo::app {

class Preloader {
 public:
  // Also keeps OpenSSL's state until the process is gone (see crypto::keepUntilExit).
  Preloader();
  ~Preloader();
  Preloader(const Preloader&) = delete;
  Preloader& operator=(const Preloader&) = delete;
  void firstScreenShown();

 private:
  static constexpr int kWait = 0, kGo = 1, kQuit = 2;
  void signal(int value);
  void run();
  std::atomic<int> state_{kWait};
  std::thread thread_;
};

}  // namespace lumo::app
