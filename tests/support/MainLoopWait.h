#pragma once
// Waiting for work that real threads (network, peers) post to the main loop.
#include <functional>

namespace lumo::testing {

// Runs what is posted to the main loop, without moving the virtual clock, until `done` holds;
// false when it still does not after 30 seconds of real time.
bool runMainLoopUntil(const std::function<bool()>& done);

}  // namespace lumo::testing
