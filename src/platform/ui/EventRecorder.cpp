/*
 * Appends UI events to a list held in the shared UiState and answers queries by scanning it. Each
 * event takes the next sequence number, which mark() and since() use to pick out what happened
 * after a given moment.
 */
#include "platform/ui/EventRecorder.h"

#include "platform/ui/UiState.h"

namespace lumo::platform {

namespace {
// Passing the limit drops the oldest fifth at once: event 50001 leaves 40001. Erasing from the
// front moves all the remaining events, so it is done rarely instead of on each record.
constexpr size_t kMaxEvents = 50000;
}  // namespace

void EventRecorder::record(std::string kind, std::string subject, std::string detail, bool animated) {
  auto& st = UiState::get();
  UiEvent e;
  e.seq = st.nextSeq++;
  e.time = Clock::now();
  e.kind = std::move(kind);
  e.subject = std::move(subject);
  e.detail = std::move(detail);
  e.animated = animated;
  st.events.push_back(std::move(e));
  // A long terminal session keeps the newest events only.
  if (st.events.size() > kMaxEvents) st.events.erase(st.events.begin(), st.events.begin() + kMaxEvents / 5);
}

// This is the live list: a later record() can invalidate references and iterators into it.
// ofKind() and since() return copies.
const std::vector<UiEvent>& EventRecorder::events() {
  return UiState::get().events;
}

std::vector<UiEvent> EventRecorder::ofKind(const std::string& kind) {
  std::vector<UiEvent> out;
  for (auto& e : events())
    if (e.kind == kind) out.push_back(e);
  return out;
}

size_t EventRecorder::count(const std::string& kind) {
  return ofKind(kind).size();
}

uint64_t EventRecorder::mark() {
  return UiState::get().nextSeq;
}

std::vector<UiEvent> EventRecorder::since(uint64_t m) {
  std::vector<UiEvent> out;
  // Compares sequence numbers, not positions, so a mark still works after old events have been
  // dropped.
  for (auto& e : events())
    if (e.seq >= m) out.push_back(e);
  return out;
}

void EventRecorder::clear() {
  // nextSeq is left alone, so marks taken before the clear remain usable.
  UiState::get().events.clear();
}

std::string EventRecorder::describe(const UiEvent& e) {
  std::string s = e.kind;
  if (!e.subject.empty()) s += " " + e.subject;
  if (!e.detail.empty()) s += " (" + e.detail + ")";
  if (e.animated) s += " animated";
  return s;
}

}  // namespace lumo::platform
