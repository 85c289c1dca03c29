#pragma once
// A connect its owner gave up (its time-out passed before the reader was ready): the radio's
// pending connect is cancelled and a link that is up is closed, and the disconnection the central
// then reports for that link is known as the withdrawn link's own, so that the owner acts on none
// of it (no reconnect, no "disconnected" report of a connect already ended). What the owner keeps
// of the link (its reader, characteristics, flags) it forgets itself when it withdraws.
//
// A withdrawal is kept until the central reports the link's disconnection or the reader connects
// again: a connect that never came up has no disconnection to report, and a radio switched off
// drops links without reports.
//
// Threads: any; the record is locked.
#include <mutex>
#include <vector>

#include "platform/ble/CentralManager.h"

namespace lumo::platform::ble {

class ConnectWithdrawal {
 public:
  // Gives up the connect of `peripheral` on `central`: nothing for a null peripheral or one whose
  // connect already ended.
  void withdraw(CentralManager& central, const PeripheralRef& peripheral);
  // To be asked first with every disconnection report: true (once per withdrawal) when it is that
  // of a withdrawn link, which the owner then ignores.
  bool isWithdrawnLink(const PeripheralRef& peripheral);
  // To be told of every connection: the reader's new link is its owner's again.
  void connected(const PeripheralRef& peripheral);

 private:
  bool take(const PeripheralRef& peripheral);

  std::mutex mutex_;
  std::vector<PeripheralRef> withdrawn_;
};

}  // namespace lumo::platform::ble
