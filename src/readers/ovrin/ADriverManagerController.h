#pragma once
// The reader-driver interface HFManager implements, and the listeners its operations are handed.
#include <optional>
#include <set>
#include <string>

#include "readers/ovrin/ADriverRecords.h"

namespace lumo::ovrin {

// The listeners the driver interface hands its operations. Their operations belong to the driver
// interface's other implementations, not to this system; the facade only keeps them.
class ADriverListener {
 public:
  virtual ~ADriverListener() = default;
};
class ADriverLoadPackageListener {
 public:
  virtual ~ADriverLoadPackageListener() = default;
};
class ADriverSetCommonListener {
 public:
  virtual ~ADriverSetCommonListener() = default;
};

// The reader-driver interface: open a reader and read its serial, device information, keys, EMV,
// display, record and update operations. Results come back in the records above; an operation
// that gives none returns nullopt.
class ADriverManagerController {
 public:
  virtual ~ADriverManagerController() = default;
  virtual void startUserOperate(const ADriverSwipeRequest& request, ADriverListener* listener) = 0;
  virtual void stopUserOperate(ADriverListener* listener) = 0;
  virtual void txnICAuth(const ADriverICCardDataInfo& info, const std::string& autoCode,
                         ADriverListener* listener) = 0;
  virtual ADriverOpenDivceResult openDevice(const std::string& identifier) = 0;
  virtual void closeDevice() = 0;
  virtual bool isConnect() = 0;
  virtual ADriverDeviceInfoResult getDeviceInfo() = 0;
  virtual std::optional<ADriverResult> loadKey(const ADriverKey& key) = 0;
  virtual std::optional<ADriverResult> loadIcPublicKey(const std::set<std::string>& keys,
                                                       const std::string& keyVersion) = 0;
  virtual std::optional<ADriverResult> loadIcParam(const std::set<std::string>& params,
                                                   const std::string& paramVerion) = 0;
  virtual std::optional<ADriverResult> setDeviceParams(const ADriverDeviceParams& params) = 0;
  // `packageFolder`: where the package's files are.
  virtual void loadAppPackage(const std::string& packageFolder, const std::string& appVerion,
                              ADriverLoadPackageListener* listener) = 0;
  virtual std::optional<ADriverResult> startRecord(const std::string& name) = 0;
  virtual std::optional<ADriverResult> stopRecord() = 0;
  virtual std::optional<ADriverResult> showLCD(const std::string& text, const std::string& showTime) = 0;
  virtual std::optional<ADriverResult> clearScreen() = 0;
  virtual std::optional<ADriverMacResult> calculateMac(const std::string& data, double amt,
                                                       const std::string& more) = 0;
};

}  // namespace lumo::ovrin
