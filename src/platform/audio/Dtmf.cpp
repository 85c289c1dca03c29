/*
 * Turns digit strings into DTMF samples and recognises digits in incoming samples, both through
 * libspandsp, which is loaded at run time on first use. Without the library, tones() returns an
 * error text, while a receiver is still constructed but hears nothing. Each generator or receiver
 * state is created and freed through the same table of bound functions.
 */
#include "platform/audio/Dtmf.h"

#include <algorithm>
#include <cstring>

#include "platform/core/SharedLibrary.h"

namespace lumo::platform {
namespace {

// The few calls of the library used here (its headers pull in much more than they need).
using DigitsCallback = void (*)(void* user, const char* digits, int length);
struct SpanDsp {
  void* (*txInit)(void* state);
  int (*txPut)(void* state, const char* digits, int length);
  int (*tx)(void* state, int16_t* samples, int max);
  int (*txFree)(void* state);
  void* (*rxInit)(void* state, DigitsCallback callback, void* user);
  int (*rx)(void* state, const int16_t* samples, int count);
  int (*rxFree)(void* state);
};

// All or nothing: one missing symbol makes the whole library count as absent, so callers need not
// check single pointers.
const SpanDsp* loadSpanDsp() {
  void* h = SharedLibrary::open("libspandsp.so.2");
  if (h == nullptr) return nullptr;
  static SpanDsp s{};
  const bool ok = SharedLibrary::bind(h, "dtmf_tx_init", s.txInit) && SharedLibrary::bind(h, "dtmf_tx_put", s.txPut) &&
                  SharedLibrary::bind(h, "dtmf_tx", s.tx) && SharedLibrary::bind(h, "dtmf_tx_free", s.txFree) &&
                  SharedLibrary::bind(h, "dtmf_rx_init", s.rxInit) && SharedLibrary::bind(h, "dtmf_rx", s.rx) &&
                  SharedLibrary::bind(h, "dtmf_rx_free", s.rxFree);
  return ok ? &s : nullptr;
}

const SpanDsp* spanDsp() {
  // The outcome is kept for the life of the process, a failed load included.
  static const SpanDsp* library = loadSpanDsp();
  return library;
}

bool isDtmfDigit(char c) {
  return (c >= '0' && c <= '9') || c == '*' || c == '#' || (c >= 'A' && c <= 'D');
}

// The generator's queue holds this many digits; longer texts are put in pieces.
constexpr size_t kDtmfPutChunk = 64;

}  // namespace

std::optional<std::vector<int16_t>> Dtmf::tones(const std::string& digits, std::string* error) {
  auto fail = [error](const char* why) -> std::optional<std::vector<int16_t>> {
    if (error) *error = why;
    return std::nullopt;
  };
  // The text is checked before a generator state exists, so these early returns have nothing to
  // free. Lower-case a to d are refused.
  if (digits.empty()) return fail("no digits to play");
  if (!std::all_of(digits.begin(), digits.end(), isDtmfDigit)) return fail("only 0-9, *, # and A-D can be played");
  const SpanDsp* s = spanDsp();
  if (s == nullptr) return fail("the tone library (libspandsp) cannot be loaded");
  void* tx = s->txInit(nullptr);
  if (tx == nullptr) return fail("out of memory");
  std::vector<int16_t> out;
  int16_t block[160];
  // Each piece is played out completely before the next is queued, so the queue never overflows:
  // 150 digits go in as 64, 64 and 22.
  for (size_t at = 0; at < digits.size(); at += kDtmfPutChunk) {
    const std::string piece = digits.substr(at, kDtmfPutChunk);
    s->txPut(tx, piece.c_str(), static_cast<int>(piece.size()));
    for (int n; (n = s->tx(tx, block, 160)) > 0;) out.insert(out.end(), block, block + n);
  }
  s->txFree(tx);
  // A short silence after the last pause, so that a receiver hears the last digit end.
  out.insert(out.end(), static_cast<size_t>(kRate / 10), 0);
  return out;
}

Dtmf::Receiver::Receiver(std::function<void(char)> onDigit) : onDigit_(std::move(onDigit)) {
  // The library keeps this pointer for its callback, so the receiver must stay at the same address
  // while it listens.
  if (const SpanDsp* s = spanDsp()) state_ = s->rxInit(nullptr, &Receiver::digitsHeard, this);
}

Dtmf::Receiver::~Receiver() {
  // A state exists only if the library was loaded, so the table cannot be null here.
  if (state_) spanDsp()->rxFree(state_);
}

void Dtmf::Receiver::listen(const int16_t* samples, size_t count) {
  if (!state_) return;
  const SpanDsp* s = spanDsp();
  while (count > 0) {
    // Keeps the count within the library's int parameter: 10000 samples go in as 4096, 4096 and
    // 1808.
    const int n = static_cast<int>(std::min<size_t>(count, 4096));
    s->rx(state_, samples, n);
    samples += n;
    count -= static_cast<size_t>(n);
  }
}

// A static function because the library takes a plain C callback; it recovers the receiver from
// the user pointer and reports digits one at a time, in order.
void Dtmf::Receiver::digitsHeard(void* self, const char* digits, int length) {
  auto* r = static_cast<Receiver*>(self);
  for (int i = 0; i < length; ++i)
    if (r->onDigit_) r->onDigit_(digits[i]);
}

}  // namespace lumo::platform
