#pragma once
// The reports of the Ovrin Bluetooth reader controller (OvrinCommunicationManagerBase) to its one
// callback object, and the scan listener of its central. Every report arrives on the main loop.
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "platform/core/Value.h"
#include "readers/ovrin/ParsedReply.h"
#include "readers/ovrin/ReplyParser.h"

namespace lumo::ovrin {

class CommunicationCallBack {
 public:
  virtual ~CommunicationCallBack() = default;
  // The reader waits for a card (0x80 on a card read: 02 93, 02 A0).
  virtual void onWaitingForCardSwipe() = 0;
  // The reader waits for the user (02 A0 with 0x84).
  virtual void EmvOperationWaitiing() = 0;
  virtual void onICResponse(int result, const std::string& script, const std::string& data) = 0;
  virtual void onLoadParam(const std::string& param) = 0;
  virtual void onDeviceKind(int kind) = 0;
  // A parsed reply (status 0), or no record with -3 (no reply in time) or -4 (a print job refused).
  virtual void dataArrive(const ParsedReply* record, int status) = 0;
  // The reader reported its own time-out (status 0x01).
  virtual void onTimeout() = 0;
  // The link: 14 Bluetooth switched off, otherwise the platform's disconnect code (0 orderly).
  virtual void onError(int code, const std::string& message) = 0;
  virtual void closeOk() = 0;
  virtual void onGetKsnCompleted(const std::string& ksn) = 0;
  virtual void onGetKsnAndVersionCompleted(const std::vector<std::string>& ksnAndVersion) = 0;
  virtual void onDecodeCompleted(const CardReadResult& result) = 0;
  virtual void didfinishICUpdate() {}
};

// What a scan finds. Reports arrive on the main loop, once per new reader of a scan.
class DeviceSearchListener {
 public:
  virtual ~DeviceSearchListener() = default;
  virtual void discoverOneDevice(const platform::ble::PeripheralRef& peripheral) = 0;
  // The command layer's scan time-out ended the scan.
  virtual void discoverComplete() = 0;
  // { identifier (upper case): advertised name, "mainKey": identifier }.
  virtual void discoverBLeDevice(const platform::Value& /*device*/) {}
};

}  // namespace lumo::ovrin
