#pragma once
// Work outside the run loops that nobody waits for: a picture on its way to a view, or being
// decoded for it. It counts as external work (Clock::pendingExternalWork) like any, so that a wait
// under the virtual clock still lets it end before time moves; it is counted apart besides, so
// that the terminal can leave it out: a command's settle and its prompt do not wait for it, and
// its `wait-for` on the virtual clock moves time on past it.
namespace lumo::platform {

class BackgroundWork {
 public:
  static void begin();
  static void end();
  // The work outside the run loops a command waits for: Clock::pendingExternalWork without the
  // background work.
  static int pendingForeground();
};

// Scoped begin/end.
class BackgroundWorkScope {
 public:
  BackgroundWorkScope() { BackgroundWork::begin(); }
  ~BackgroundWorkScope() { BackgroundWork::end(); }
  BackgroundWorkScope(const BackgroundWorkScope&) = delete;
  BackgroundWorkScope& operator=(const BackgroundWorkScope&) = delete;
};

}  // namespace lumo::platform
