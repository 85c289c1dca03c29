#pragma once
// What the two old-firmware EMV readers' controllers share of their send engine: the command
// timer's check (wait, repeat, give up) and the repeat test on the link engine's command history.
// Each controller keeps its own repeat counts, waits and reactions.
#include <cstdint>

#include "platform/core/Clock.h"
#include "platform/core/Value.h"
#include "readers/rivar/legacy/RovAdari0_CmdTempData.h"

namespace lumo::rivar {

struct LegacyTimerCheck {
  enum Step { Unarmed, NotYet, Resend, GiveUp };
  Step step = Unarmed;
  platform::Duration remaining{};  // NotYet: until the wait is over
};

// One check of the command timer. The start time is not renewed on a repeat, so every later check
// finds the wait over and spends one more repeat. Resend adds one to `resentCount`; GiveUp
// disarms the timer and sets the count back to 0.
inline LegacyTimerCheck checkLegacyTimer(RovAdari0_Timer& timer, int& resentCount) {
  LegacyTimerCheck out;
  if (!timer.armed()) return out;
  const auto elapsed = platform::Clock::now() - timer.startTime;
  const auto wait = platform::seconds(static_cast<double>(timer.maxSecondToWait));
  if (elapsed < wait) {
    out.step = LegacyTimerCheck::NotYet;
    out.remaining = wait - elapsed;
    return out;
  }
  if (resentCount >= timer.maxResendCount) {
    timer = RovAdari0_Timer{};
    resentCount = 0;
    out.step = LegacyTimerCheck::GiveUp;
    return out;
  }
  resentCount += 1;
  out.step = LegacyTimerCheck::Resend;
  return out;
}

// Whether the reader's message `id`, just received (the history's last entry), repeats the one
// before it: the entries before it are `id` and F1 (the phone's acknowledgement of it).
inline bool isLegacyRepeatInHistory(const platform::Value& history, int64_t id) {
  if (!history.isArray()) return false;
  const platform::Value::Array& h = history.asArray();
  const size_t n = h.size();
  if (n < 3) return false;
  return h[n - 3].getInt("cCmdID", -1) == id && h[n - 2].getInt("cCmdID", -1) == 0xF1 &&
         h[n - 1].getInt("cCmdID", -1) == id;
}

}  // namespace lumo::rivar
