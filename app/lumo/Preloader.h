#pragma once
// Work of the terminal that runs beside the main thread once the first screen is on the terminal:
// the picture cache behind the home screen's banner and the message store behind its notice strip
// on one thread; OpenSSL (the launch's requests, sent on the next turn, sign with it) and the XML
// library the first reply needs on another. Each sits behind its own lock, so the main thread that
// gets there first waits instead of doing the work twice. Nothing runs beside the main thread
// before the first screen: a thread's changes to the memory mappings (its stack, its allocator's
// arena, the files and libraries it opens) interrupt the main thread's processor each time, which
// costs the first screen more than the work it would take off the main thread (measured on a
// virtual machine, where a new thread also starts late). The network thread, which loads libcurl,
// starts after the first screen too.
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
  // The first screen has been handed to the terminal: the work starts (told again later: no
  // effect). Called on the main thread.
  void firstScreenShown();

 private:
  void run();
  std::atomic<bool> quitting_{false};
  std::thread thread_;
};

}  // namespace lumo::app
