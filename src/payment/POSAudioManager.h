#pragma once
// The reader manager of the headset-jack readers (reader type codes up to 20): the link check is
// a device in the jack, and the adapter table maps 1 to 3 to the Ovrin adapter, 4 to the swipe
// reader, 5 to RuiYu and every other code to the IC-card reader's adapter (code 6).
#include <memory>

#include "payment/POSReaderManager.h"

namespace lumo {

class POSAudioManager : public POSReaderManager {
 public:
  static std::shared_ptr<POSAudioManager> sharedPOSAudioManager();

  // Code 3 only: the text split at "," printed as lines, count 2.
  void posPrint(const std::string& text) override;

 protected:
  std::shared_ptr<AudioBaseManager> adapterFor(AdapterOp op, int posType) const override;
  bool linkIsUp() const override;
  const char* linkDownText() const override;
  void requestSerial(AudioBaseManager& adapter, int posType) override;
};

}  // namespace lumo
