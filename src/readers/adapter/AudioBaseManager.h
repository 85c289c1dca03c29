#pragma once
// Base of every reader adapter, audio-jack and Bluetooth. An adapter turns its reader library into
// the small uniform set of operations the reader managers drive, and reports back through
// VKPOSDelegate. Each adapter class keeps one shared instance for the whole process; the class-level
// operations of the design (+getKsn, +getCardData, …) are the instance's virtual operations below,
// reached through the shared instance (see ReaderAdapters for the code-to-adapter table).
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "readers/adapter/VKPOSDelegate.h"

namespace lumo {

class PasswordInputViewController;

class AudioBaseManager : public std::enable_shared_from_this<AudioBaseManager> {
 public:
  virtual ~AudioBaseManager() = default;

  // The base has no shared instance; each adapter class answers with its own.
  static std::shared_ptr<AudioBaseManager> sharedAudioPosInstance() { return nullptr; }

  // --- Operations the managers call (the base does nothing). ---
  // With a listener: become the receiver of the reader library's events and keep the listener as
  // posDelegate; with none: detach from the library and clear posDelegate.
  virtual void setListener(std::shared_ptr<VKPOSDelegate> listener);
  virtual void getKsn() {}
  // Only the Ovrin audio adapter offers the extended mode; the base does nothing.
  virtual void getExtKsn() {}
  virtual void getCardNo() {}
  // Reads card data for the current order (order id, transaction serial, amount, order type).
  virtual void getCardData() {}
  virtual void stopSwipe() {}
  // Passes the host result to the reader (only where the adapter offers it).
  virtual void posPaySucceed(bool succeeded, const std::string& msg) {}
  virtual void print(const std::vector<std::string>& lines, int pCnt) {}

  // --- Reports, called by the adapter on whatever thread its library delivers the event. ---
  void didGetKsn(const std::string& ksn);
  void didGetKsnFaield(const std::string& message);
  void didGetCardNo(const std::string& cardNo);
  void didGetCardNoFaield(const std::string& message);
  void didGetCardData(const std::string& cardData);
  void didGetCardData_password(const std::string& cardData, const std::optional<std::string>& password);
  void didGetCardDataFaield(const std::string& message);
  void didPOSStateTypeChange(int state, const std::string& msg);

  // --- Fields. ---
  int currentPosType() const;
  void setCurrentPosType(int code);
  // The adapter's own flag; an adapter whose reader controller knows the link may answer with
  // the controller's link state instead.
  virtual bool isConnected() const;
  void setIsConnected(bool connected);
  std::shared_ptr<VKPOSDelegate> posDelegate() const;
  // Stores the listener (or none); no other effect.
  void setPosDelegate(std::shared_ptr<VKPOSDelegate> listener);

  // The reader order-id encoding: every character's code minus 18, in decimal, joined ("2015" →
  // "32303135", "A" → "47").
  static std::string encodeOrderId(const std::string& orderId);
  // The fixed order id of a card-number read on the audio adapters: sixteen encoded "0".
  static const char* const kCardNumberReadOrderId;  // "30303030303030303030303030303030"
  // Card-number texts shorter than this are reported as failures.
  static constexpr size_t kMinCardNumberLength = 9;

  // --- Services the application gives its adapters (defined by the payment layer, in
  // src/payment/adapter/AudioBaseManagerServices.cpp). ---
  // What an adapter needs of the order being paid, read when it asks.
  struct OrderFacts {
    uint32_t orderType = 0;  // 0 cleared, 1 payment, 2 card-balance enquiry
    int64_t realAmount = 0;  // fen
    std::string orderId;
    std::string transLogo;  // the transaction serial
  };
  static OrderFacts currentOrder();
  // The site that offers reader firmware updates (from the deployment); empty when none.
  static std::string readerUpdateSite();
  // Opens a web page outside the application; false when nothing could open it.
  static bool openWebPage(const std::string& url);
  // Ends the application's busy message, if one shows.
  static void stopBusyMessage();
  // An alert with `title` and an OK button.
  static void alert(const std::string& title);
  // The phone's PIN screen over the application, for readers without a keypad; `result` gets
  // the PIN, or nothing with `cancelled`. Null when the screen answered at once (nowhere to show
  // it: cancelled).
  using PinResult = std::function<void(std::optional<std::string> pin, bool cancelled)>;
  static std::shared_ptr<PasswordInputViewController> askPhonePin(PinResult result);
  // Closes a PIN screen without an answer.
  static void closePhonePin(const std::shared_ptr<PasswordInputViewController>& screen);
  // Closes the screen presented over the application's root, if any.
  static void dismissPresentedScreen();
  // Whether the road of a detected reader of type `posType` (or of the one just lost) tells what
  // its lost link means (ReaderRoadOwner, in the payment layer): an adapter's own alert for the
  // lost link would then be a second word, standing over the road's one outcome.
  static bool roadTellsLoss(int posType);

 protected:
  explicit AudioBaseManager(int posType) : currentPosType_(posType) {}
  // Told after every serial report (given or failed), on the thread of the report.
  virtual void serialReported() {}

 private:
  mutable std::mutex mutex_;  // reports arrive on reader threads
  int currentPosType_ = 0;
  bool isConnected_ = false;
  std::weak_ptr<VKPOSDelegate> posDelegate_;  // not owned
};

}  // namespace lumo
