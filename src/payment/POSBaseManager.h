#pragma once
// The common base of the reader manager facade and of the audio-jack and Bluetooth reader
// managers: the reader type code in use, whether a reader of that type has answered, the
// operations every manager offers (doing nothing here) and the reader-present check.
#include <functional>
#include <optional>
#include <string>

namespace lumo {

class POSBaseManager {
 public:
  // Callbacks; their argument order is fixed. They run on the main thread.
  // Detection: the reader type code detected, 0 when the detection failed.
  using DetectCallback = std::function<void(int posType)>;
  // Serial: the reader serial or a message, and whether it failed.
  using SerialCallback = std::function<void(const std::string& serialOrMessage, bool failed)>;
  // States of a read: the text and the state (1 waiting for a card, 2 ended, 3 reader error).
  using StatesCallback = std::function<void(const std::string& message, int state)>;
  // Card number: the number or a message, and whether it failed.
  using CardNumberCallback = std::function<void(const std::string& cardNoOrMessage, bool failed)>;
  // Card data: the card-data string and the PIN when ok; the message and no PIN otherwise.
  using CardDataCallback = std::function<void(const std::string& cardDataOrMessage,
                                              const std::optional<std::string>& pin, bool ok)>;

  virtual ~POSBaseManager() = default;

  int currentPOSType() const { return currentPOSType_; }
  bool detected() const { return detected_; }

  virtual void cancelSwipeAction() {}
  virtual void resetElements() {}
  virtual void startDetect(int posType, DetectCallback complete) {}
  virtual void getPsamNumber(SerialCallback result) {}
  virtual void getCardNumber(StatesCallback states, CardNumberCallback result) {}
  virtual void getCardData(StatesCallback states, CardDataCallback result) {}

  // True when a reader of the current type has answered; otherwise the reader chooser is
  // presented (the caller drops its request) and false.
  bool deviceHasConnected();

 protected:
  int currentPOSType_ = 0;
  bool detected_ = false;
};

}  // namespace lumo
