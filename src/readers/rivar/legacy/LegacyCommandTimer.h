#pragma once
// What the two old-firmware EMV readers' controllers share of their send engine: the command
// timer's check (wait, repeat, give up) and the repeat test on the link engine's command history.
// Each controller keeps its own repeat counts, waits and reactions.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>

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
// finds the wait over and spends one more repeat. Resend adds one to `resentCount`; GiveUp runs
// `beforeGivingUp` (when given), then disarms the timer and sets the count back to 0.
inline LegacyTimerCheck checkLegacyTimer(RovAdari0_Timer& timer, int& resentCount,
                                         const std::function<void()>& beforeGivingUp = nullptr) {
  LegacyTimerCheck out;
  if (!timer.armed()) return out;
  const auto elapsed = platform::Clock::now() - timer.TimerDict_TimerStartTime;
  const auto wait = platform::seconds(static_cast<double>(timer.TimerDict_maxSecondToWait));
  // A wait just run out counts as over (fault mended): the check is scheduled for that very moment,
  // and "not yet" there would look again at once, without end, on a clock that has not moved.
  if (elapsed < wait) {
    out.step = LegacyTimerCheck::NotYet;
    out.remaining = wait - elapsed;
    return out;
  }
  if (resentCount >= timer.TimerDict_maxResendCount) {
    if (beforeGivingUp) beforeGivingUp();
    timer = RovAdari0_Timer{};
    resentCount = 0;
    out.step = LegacyTimerCheck::GiveUp;
    return out;
  }
  resentCount += 1;
  out.step = LegacyTimerCheck::Resend;
  return out;
}

// Whether two adjacent entries of the history are one of `ids` followed by F1 (that command was
// acknowledged).
inline bool isLegacyAcknowledgedInHistory(const platform::Value& history,
                                          std::initializer_list<int64_t> ids) {
  if (!history.isArray()) return false;
  const platform::Value::Array& h = history.asArray();
  for (size_t i = 0; i + 1 < h.size(); ++i) {
    const int64_t a = h[i].getInt("cCmdID", -1);
    if (std::find(ids.begin(), ids.end(), a) != ids.end() && h[i + 1].getInt("cCmdID", -1) == 0xF1)
      return true;
  }
  return false;
}

// Whether the reader's message `id`, just received (the history's last entry, n-1), repeats one
// already decoded. The reader's history rule: with n entries, n at least 4, the entries n-4, n-3
// and n-2 hold `id`, F1 and `id` again.
//
// Kept besides it: a reader that missed the phone's acknowledgement sends its message again right
// after that acknowledgement went out, so the last three entries are `id` received, F1 sent by the
// phone and `id` received. That copy is a repeat too, although the history may hold only those
// three entries: decoding it again would report the same result twice (a second PIN or
// transaction result for one card). The direction of each entry is checked, so that a command of
// the phone answered under its own identifier (start-EMV with data, 87 sent, the reader's F1, the
// reader's 87) is a new message and is decoded.
inline bool isLegacyRepeatInHistory(const platform::Value& history, int64_t id) {
  if (!history.isArray()) return false;
  const platform::Value::Array& h = history.asArray();
  const size_t n = h.size();
  const auto idAt = [&h](size_t k) { return h[k].getInt("cCmdID", -1); };
  if (n >= 4 && idAt(n - 4) == id && idAt(n - 3) == 0xF1 && idAt(n - 2) == id) return true;
  // Kept besides the four-entry rule (fault mended): a copy the reader sends right after the phone's
  // acknowledgement, decoded again, reported the same PIN or transaction result twice.
  if (n < 3) return false;
  const auto received = [&h](size_t k) { return h[k].getBool("isReceived"); };
  return idAt(n - 3) == id && received(n - 3) && idAt(n - 2) == 0xF1 && !received(n - 2) &&
         idAt(n - 1) == id && received(n - 1);
}

}  // namespace lumo::rivar
