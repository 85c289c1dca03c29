#pragma once
// A reader adapter whose reader is the test: it records what the manager asks of it and reports
// what the test tells it to, through the adapter base's reports (as a reader library would, on
// any thread). Installed in the code-to-adapter table for one reader type code.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "readers/adapter/BTBaseManager.h"

namespace lumo::testing {

class ScriptedReaderAdapter : public BTBaseManager {
 public:
  // A new adapter registered for `posType` (replacing any other).
  static std::shared_ptr<ScriptedReaderAdapter> install(int posType);
  explicit ScriptedReaderAdapter(int posType) : BTBaseManager(posType) {}

  // What a serial request answers: the serial (reported with `reportedType` when not 0), a
  // failure, or nothing at all (the reader is silent).
  enum class SerialAnswer { Serial, Failure, Silent };
  SerialAnswer serialAnswer = SerialAnswer::Serial;
  std::string serial = "8800000123456789";
  int reportedType = 0;
  // Runs when a card read starts (after it is recorded); by default the reader says it waits.
  std::function<void(ScriptedReaderAdapter&)> onGetCardData = [](ScriptedReaderAdapter& a) {
    a.waitForCard();
  };
  std::function<void(ScriptedReaderAdapter&)> onGetCardNo = [](ScriptedReaderAdapter& a) { a.waitForCard(); };
  // Runs when the manager stops the read (a reader that reports the stop as the read's end).
  std::function<void(ScriptedReaderAdapter&)> onStopSwipe;
  std::vector<BTFoundDeviceRef> devicesFound;

  // Every request, in order: "listener+", "listener-", "getKsn", "getExtKsn", "getCardNo",
  // "getCardData", "stopSwipe", "posPaySucceed:1:msg", "print:a|b|c:2", "scan", "connect:NAME".
  std::vector<std::string> calls;
  size_t count(const std::string& call) const;
  // The order id (reader encoding) and random number the last card read handed the reader.
  std::string lastOrderId, lastRandom;

  // Reports, as the reader library would make them.
  void waitForCard() { didPOSStateTypeChange(1, "请刷卡"); }
  void cardRead(const std::string& cardData, std::optional<std::string> pin = std::nullopt) {
    didGetCardData_password(cardData, pin);
  }

  void setListener(std::shared_ptr<VKPOSDelegate> listener) override;
  void getKsn() override;
  void getExtKsn() override;
  void getCardNo() override;
  void getCardData() override;
  void stopSwipe() override;
  void posPaySucceed(bool succeeded, const std::string& msg) override;
  void print(const std::vector<std::string>& lines, int pCnt) override;
  void scanNewDevices() override;
  void connectBT_Peripheral(const BTFoundDeviceRef& device) override;

 private:
  void answerSerial();
};

// A Bluetooth reader found by a scan.
class ScriptedDevice : public BTFoundDevice {
 public:
  explicit ScriptedDevice(std::string name, std::string identifier = {})
      : name_(std::move(name)), identifier_(std::move(identifier)) {}
  std::string name() const override { return name_; }
  std::string identifier() const override { return identifier_; }

 private:
  std::string name_, identifier_;
};

}  // namespace lumo::testing
