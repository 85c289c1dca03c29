#pragma once
// One Ovrin Bluetooth reader as the central sees it: the radio peripheral, its advertised name,
// the stage of its connection, the characteristics found on it and three delegate slots for the
// central's events about it. It also drives the reader's transparent-UART radio module: sending
// transparent data (directly or through the flow control), notifications, Device Information
// reads, connection-parameter updates with their checks, and the module's vendor commands on the
// air-patch characteristic (vendor mode, memory and E2PROM access, renaming) with a queue of
// operations deferred until the module answers.
//
// Threads: the main loop only (where the central receives its radio events); no lock.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ble/CentralManager.h"
#include "readers/ovrin/OvrinISError.h"
#include "readers/ovrin/ReliableBurstData.h"

namespace lumo::ovrin {

class OvrinMyPeripheral;

// Every operation optional. The slot of the record that receives each is noted.
class MyPeripheralDelegate {
 public:
  virtual ~MyPeripheralDelegate() = default;
  // proprietary slot
  virtual void MyPeripheral_didUpdateConnectionParameterAllowStatus(OvrinMyPeripheral&, bool /*allowed*/) {}
  virtual void MyPeripheral_didUpdateConnectionParameterStatus_interval_timeout_latency(
      OvrinMyPeripheral&, bool /*changed*/, uint16_t /*intervalMs*/, uint16_t /*timeoutMs*/, uint16_t /*latency*/) {}
  virtual void MyPeripheral_didChangePeripheralName(OvrinMyPeripheral&, const OvrinISError*) {}
  // transparent data slot
  virtual void MyPeripheral_didReceiveTransparentData(OvrinMyPeripheral&, const Bytes&) {}
  // proprietary slot
  virtual void MyPeripheral_didReceiveMemoryAddress_length_data(OvrinMyPeripheral&, const Bytes& /*address*/,
                                                                int16_t /*length*/, const Bytes& /*data*/) {}
  virtual void MyPeripheral_didWriteMemoryAddress(OvrinMyPeripheral&, const OvrinISError*) {}
  // transparent data slot
  virtual void MyPeripheral_didSendTransparentDataStatus(OvrinMyPeripheral&, const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateTransDataNotifyStatus(OvrinMyPeripheral&, bool /*notifying*/) {}
  // device information slot
  virtual void MyPeripheral_didUpdateManufactureName_error(OvrinMyPeripheral&, const std::string&,
                                                           const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateModelNumber_error(OvrinMyPeripheral&, const std::string&,
                                                       const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateSerialNumber_error(OvrinMyPeripheral&, const std::string&,
                                                        const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateHardwareRevision_error(OvrinMyPeripheral&, const std::string&,
                                                            const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateFirmwareRevision_error(OvrinMyPeripheral&, const std::string&,
                                                            const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateSoftwareRevision_error(OvrinMyPeripheral&, const std::string&,
                                                            const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateSystemId_error(OvrinMyPeripheral&, const Bytes&, const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateIEEE_11073_20601_error(OvrinMyPeripheral&, const Bytes&,
                                                            const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateSpecificUUID1_error(OvrinMyPeripheral&, const Bytes&,
                                                         const platform::ble::Error*) {}
  virtual void MyPeripheral_didUpdateSpecificUUID2_error(OvrinMyPeripheral&, const Bytes&,
                                                         const platform::ble::Error*) {}
};

// The connection parameter characteristic's value: 9 bytes, the 16-bit fields little-endian;
// intervals in 1.25 ms, the time-out in 10 ms, the latency in connection events.
// Named without the leading underscore and capitals: C++ reserves such names for the compiler.
struct ConnectionParameterFormat {
  uint8_t status = 0;
  uint16_t minInterval = 0;
  uint16_t maxInterval = 0;
  uint16_t latency = 0;
  uint16_t connectionTimeout = 0;

  Bytes bytes() const;
  // Nullopt unless exactly 9 bytes.
  static std::optional<ConnectionParameterFormat> from(const Bytes& value);
  bool operator==(const ConnectionParameterFormat&) const = default;
};

class OvrinMyPeripheral : public std::enable_shared_from_this<OvrinMyPeripheral> {
 public:
  using CharacteristicRef = std::shared_ptr<platform::ble::Characteristic>;
  // Air-patch commands and answer codes.
  static constexpr uint8_t kVendorMode = 0x03;
  static constexpr uint8_t kReadMemory = 0x08;
  static constexpr uint8_t kWriteMemory = 0x09;
  static constexpr uint8_t kReadE2prom = 0x0A;
  static constexpr uint8_t kWriteE2prom = 0x0B;
  // At most this many data bytes per memory or E2PROM write.
  static constexpr int kMaxPatchData = 16;

  OvrinMyPeripheral(platform::ble::PeripheralRef peripheral, std::string advName);
  ~OvrinMyPeripheral();

  // 0 when sending is not allowed or there is no write characteristic (nothing sent); else the
  // type used (0 acknowledged, 1 without acknowledgement or through the flow control).
  int sendTransparentData(const Bytes& data, int type);
  void setTransDataNotification(bool enabled);

  void readManufactureName();
  void readModelNumber();
  void readSerialNumber();
  void readHardwareRevision();
  void readFirmwareRevision();
  void readSoftwareRevison();
  void readSystemID();
  void readCertificationData();
  void readSpecificUUID1();
  void readSpecificUUID2();

  void checkIsAllowUpdateConnectionParameter();
  // Maximum interval and supervision time-out in ms, maximum latency; an error when refused.
  std::optional<OvrinISError> setMaxConnectionInterval(uint16_t maxIntervalMs, uint16_t timeoutMs,
                                                       uint16_t latency);
  void readConnectionParameters();
  // Reads the parameters again 0.5 s later (on the main loop).
  void checkConnectionParameterStatus();
  // A value read from the connection parameter characteristic (the central hands it on).
  void didReadConnectionParameter(const Bytes& value);
  ConnectionParameterFormat& retrieveBackupConnectionParameter() { return backupConnectionParameter_; }
  bool compareBackupConnectionParameter(const ConnectionParameterFormat& other);
  void updateBackupConnectionParameter(const ConnectionParameterFormat& other) { backupConnectionParameter_ = other; }

  void sendVendorMPEnable();
  void readMemoryValue(int16_t address, int16_t length);
  void readE2promValue(int16_t address, int16_t length);
  void writeMemoryValue(int16_t address, int16_t length, const Bytes& data);
  void writeE2promValue(int16_t address, int16_t length, const Bytes& data);
  void changePeripheralName(const std::string& name);
  void changePeripheralNameMemory(const std::string& name);
  void updateAirPatchEvent(const Bytes& event);
  void checkQueuedTask();

  const platform::ble::PeripheralRef& peripheral() const { return peripheral_; }
  void setPeripheral(platform::ble::PeripheralRef p) { peripheral_ = std::move(p); }
  const std::string& advName() const { return advName_; }
  void setAdvName(std::string name) { advName_ = std::move(name); }
  uint8_t connectStaus() const { return connectStaus_; }
  void setConnectStaus(uint8_t s) { connectStaus_ = s; }
  bool canSendData() const { return canSendData_; }
  void setCanSendData(bool b) { canSendData_ = b; }
  bool isNotifying() const { return isNotifying_; }
  void setIsNotifying(bool b) { isNotifying_ = b; }
  bool vendorMPEnable() const { return vendorMPEnable_; }
  void setVendorMPEnable(bool sent) { vendorMPEnable_ = sent; }
  int16_t airPatchAction() const { return airPatchAction_; }
  void setAirPatchAction(int16_t action) { airPatchAction_ = action; }
  uint8_t updateConnectionParameterStep() const { return updateConnectionParameterStep_; }
  void setUpdateConnectionParameterStep(uint8_t step) { updateConnectionParameterStep_ = step; }
  ReliableBurstData& transmit() { return *transmit_; }
  // A new link to the reader came up: what the module was told on an earlier link (its vendor
  // mode, the credits it granted) is that link's, and is asked for again on this one.
  void linkUp();
  const ConnectionParameterFormat& connectionParameter() const { return connectionParameter_; }
  void setConnectionParameter(const ConnectionParameterFormat& p) { connectionParameter_ = p; }
  const ConnectionParameterFormat& backupConnectionParameter() const { return backupConnectionParameter_; }
  void setBackupConnectionParameter(const ConnectionParameterFormat& p) { backupConnectionParameter_ = p; }
  size_t queuedTasks() const { return queuedTask_.size(); }

  // Not retained.
  MyPeripheralDelegate* transDataDelegate = nullptr;
  MyPeripheralDelegate* proprietaryDelegate = nullptr;
  MyPeripheralDelegate* deviceInfoDelegate = nullptr;

  CharacteristicRef transparentDataWriteChar, transparentDataReadChar, connectionParameterChar, airPatchChar;
  CharacteristicRef manufactureNameChar, modelNumberChar, serialNumberChar, hardwareRevisionChar,
      firmwareRevisionChar, softwareRevisionChar, systemIDChar, certDataListChar, specificChar1, specificChar2;

 private:
  void read(const CharacteristicRef& c);
  void writeAirPatch(const Bytes& command);
  void patchCommand(uint8_t op, int16_t address, int16_t length, const Bytes* data);
  static Bytes nameBytes(const std::string& name);

  platform::ble::PeripheralRef peripheral_;
  std::string advName_;
  uint8_t connectStaus_ = 0;
  bool canSendData_ = false;
  bool isNotifying_ = false;
  std::shared_ptr<ReliableBurstData> transmit_ = std::make_shared<ReliableBurstData>();
  std::deque<std::function<void()>> queuedTask_;
  bool vendorMPEnable_ = false;
  int16_t airPatchAction_ = 0;
  uint8_t updateConnectionParameterStep_ = 0;
  ConnectionParameterFormat connectionParameter_;
  ConnectionParameterFormat backupConnectionParameter_;
};

}  // namespace lumo::ovrin
