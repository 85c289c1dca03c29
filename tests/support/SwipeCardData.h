#pragma once
// The card data the swipe reader of a reader file sends for one of its cards, read for an order:
// the 0x61 packet as the simulated reader makes it (tracks under the DUKPT key of the reader's
// `transaction`-th KSN; as random number the order id and transaction serial the payment screen
// handed the reader), passed on as the link engine does: "FF" and the packet's message.
#include <string>

#include "sim/readers/ReaderFile.h"

namespace lumo::testing {

std::string swipeCardData(const sim::ReaderFile& file, const std::string& orderId, const std::string& serial,
                          const std::string& cardId = "good", int transaction = 1);

}  // namespace lumo::testing
