#pragma once
// Start-up work of the terminal that runs beside the main thread: the defaults, OpenSSL (the first
// screen's requests sign with it) and the resource index on one thread; the picture cache behind
// the home screen's banner and the message store behind its notice strip on a second one, so that
// both are open before the main thread gets to them. The XML library the first reply needs loads
// once the first screen is on the terminal. Nothing heavier runs beside the main thread before
// that: a thread that loads libraries changes memory mappings, and each change interrupts the
// main thread's processor and holds up the terminal's output (the network thread, which loads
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
  // The first screen has been handed to the terminal (told again later: no effect).
  void firstScreenShown();

 private:
  static constexpr int kWait = 0, kGo = 1, kQuit = 2;
  void signal(int value);
  void run();
  std::atomic<int> state_{kWait};
  std::thread thread_;
  std::thread stores_;
};

}  // namespace lumo::app
