#pragma once
// The link engine for Bluetooth LE readers only: no audio objects at all. Its set-up creates the
// frame builder, the validator, the history and the Bluetooth buffers; its stop only clears
// pending validation and records audio state 0. It has its own process-wide instance; nothing
// in the system creates it yet.
#include "readers/rivar/link/GA_GenericAudioController.h"

namespace lumo::rivar {

class GA_GenericBleController : public GA_GenericAudioController {
 public:
  static GA_GenericBleController& sharedController();

 protected:
  void initAndSetupChildController() override { setUpLinkObjectsOnly(); }
  void stopPlayerAndRecorderAndReset() override { stopLinkOnly(); }

 private:
  GA_GenericBleController();
};

}  // namespace lumo::rivar
