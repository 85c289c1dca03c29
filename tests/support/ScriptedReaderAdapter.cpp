/*
 * Plays the reader's side of the adapter interface: each request is first written to calls, then
 * answered from the fields or callbacks the test has set. The answers go out through the base
 * class's report methods, within the request itself unless the test holds them back.
 */
#include "support/ScriptedReaderAdapter.h"

#include <algorithm>

#include "foundation/records/ModelRQOrder.h"
#include "readers/adapter/ReaderAdapters.h"

namespace lumo::testing {

std::shared_ptr<ScriptedReaderAdapter> ScriptedReaderAdapter::install(int posType) {
  auto adapter = std::make_shared<ScriptedReaderAdapter>(posType);
  // The factory hands out this same adapter each time, so what the test sets or reads on its
  // pointer is what the user of the table works with.
  ReaderAdapters::registerAdapter(posType, [adapter] { return adapter; });
  return adapter;
}

size_t ScriptedReaderAdapter::count(const std::string& call) const {
  // Whole entries are compared: "print" does not count "print:a:1".
  return static_cast<size_t>(std::count(calls.begin(), calls.end(), call));
}

void ScriptedReaderAdapter::setListener(std::shared_ptr<VKPOSDelegate> listener) {
  calls.push_back(listener ? "listener+" : "listener-");
  AudioBaseManager::setListener(std::move(listener));
}

void ScriptedReaderAdapter::answerSerial() {
  switch (serialAnswer) {
    case SerialAnswer::Serial:
      // The type is set before the serial is reported, so whoever receives the serial already
      // finds the new type.
      if (reportedType != 0) setCurrentPosType(reportedType);
      didGetKsn(serial);
      break;
    case SerialAnswer::Failure:
      didGetKsnFaield("获取失败");
      break;
    case SerialAnswer::Silent:
      break;
  }
}

void ScriptedReaderAdapter::getKsn() {
  calls.push_back("getKsn");
  answerSerial();
}

void ScriptedReaderAdapter::getExtKsn() {
  calls.push_back("getExtKsn");
  answerSerial();
}

void ScriptedReaderAdapter::getCardNo() {
  calls.push_back("getCardNo");
  if (onGetCardNo) onGetCardNo(*this);
}

void ScriptedReaderAdapter::getCardData() {
  calls.push_back("getCardData");
  auto order = ModelRQOrder::shareModelOrder();
  // Both values are taken from the shared order before the callback runs, so the callback can
  // already read them; a missing one is recorded as empty.
  lastOrderId = encodeOrderId(order->orderId().value_or(""));
  lastRandom = order->transLogo.value_or("");
  if (onGetCardData) onGetCardData(*this);
}

void ScriptedReaderAdapter::stopSwipe() {
  calls.push_back("stopSwipe");
  if (onStopSwipe) onStopSwipe(*this);
}

void ScriptedReaderAdapter::posPaySucceed(bool succeeded, const std::string& msg) {
  calls.push_back("posPaySucceed:" + std::string(succeeded ? "1" : "0") + ":" + msg);
}

void ScriptedReaderAdapter::print(const std::vector<std::string>& lines, int pCnt) {
  std::string joined;
  for (const auto& l : lines) joined += (joined.empty() ? "" : "|") + l;
  calls.push_back("print:" + joined + ":" + std::to_string(pCnt));
}

void ScriptedReaderAdapter::scanNewDevices() {
  calls.push_back("scan");
  // With no devices set, the scan is recorded but reports nothing.
  if (!devicesFound.empty()) didFineNewDevices(devicesFound);
}

void ScriptedReaderAdapter::connectBT_Peripheral(const BTFoundDeviceRef& device) {
  calls.push_back("connect:" + (device ? device->name() : std::string()));
}

}  // namespace lumo::testing
