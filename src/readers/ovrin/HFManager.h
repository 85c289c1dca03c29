#pragma once
// A reader-driver facade over the Ovrin Bluetooth controller: open a reader and read its serial,
// read its device information, load keys, in a blocking style on top of the controller's reports.
// The EMV, display, record, user-operation and update operations of the interface do nothing and
// return nothing.
//
// Each blocking call clears its completion flag and its result record first, then waits until
// its reply, the end of its command (the controller's reply time-out, or the reader refusing that
// command) or a lost link; a reply to another command leaves the wait running. A failed open
// returns a failed record at once. Its log lines never hold a serial, key or frame.
//
// Threads: call the blocking operations from a thread of their own (on the main thread they keep
// the main loop serving); reports arrive on the main loop.
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/core/Condition.h"
#include "readers/ovrin/ADriverManagerController.h"
#include "readers/ovrin/CommunicationCallBack.h"

namespace lumo::ovrin {

class OvrinCommunicationManagerBase;

class HFManager : public ADriverManagerController, public CommunicationCallBack {
 public:
  static constexpr long kOpenTimeoutMs = 15000;
  // The longest any wait lasts, whatever the controller does.
  static constexpr int kLongestWaitSeconds = 60;
  // The key buffer holds this many bytes (twice as many hexadecimal digits).
  static constexpr size_t kKeyBytes = 100;

  static HFManager& getIntanceManager();
  HFManager();
  ~HFManager() override;

  // ADriverManagerController
  void startUserOperate(const ADriverSwipeRequest&, ADriverListener*) override {}
  void stopUserOperate(ADriverListener*) override {}
  void txnICAuth(const ADriverICCardDataInfo&, const std::string&, ADriverListener*) override {}
  ADriverOpenDivceResult openDevice(const std::string& identifier) override;
  void closeDevice() override;
  bool isConnect() override;
  ADriverDeviceInfoResult getDeviceInfo() override;
  // Sends the key and waits for the reader's answer; gives no result. A key that is not
  // hexadecimal or does not fit the key buffer, or of an unknown type, is not sent.
  std::optional<ADriverResult> loadKey(const ADriverKey& key) override;
  std::optional<ADriverResult> loadIcPublicKey(const std::set<std::string>&, const std::string&) override {
    return {};
  }
  std::optional<ADriverResult> loadIcParam(const std::set<std::string>&, const std::string&) override {
    return {};
  }
  std::optional<ADriverResult> setDeviceParams(const ADriverDeviceParams&) override { return {}; }
  void loadAppPackage(const std::string&, const std::string&, ADriverLoadPackageListener*) override {}
  std::optional<ADriverResult> startRecord(const std::string&) override { return {}; }
  std::optional<ADriverResult> stopRecord() override { return {}; }
  std::optional<ADriverResult> showLCD(const std::string&, const std::string&) override { return {}; }
  std::optional<ADriverResult> clearScreen() override { return {}; }
  std::optional<ADriverMacResult> calculateMac(const std::string&, double, const std::string&) override {
    return {};
  }

  // The controller the facade drives (the shared one unless set) and the two result records
  // every call reuses.
  OvrinCommunicationManagerBase& hfCommManager() const { return *hfCommManager_; }
  void setHfCommManager(OvrinCommunicationManagerBase& manager) { hfCommManager_ = &manager; }
  ADriverOpenDivceResult adOpenDivceResult();
  void setAdOpenDivceResult(const ADriverOpenDivceResult& result);
  ADriverDeviceInfoResult adDevInfoResult();
  void setAdDevInfoResult(const ADriverDeviceInfoResult& result);

  // The listener slots: kept, used by no operation.
  void setAdListener(ADriverListener* l) { adListener_ = l; }
  ADriverListener* adListener() const { return adListener_; }
  void setAdPkListener(ADriverLoadPackageListener* l) { adPkListener_ = l; }
  ADriverLoadPackageListener* adPkListener() const { return adPkListener_; }
  void setAdSCListener(ADriverSetCommonListener* l) { adSCListener_ = l; }
  ADriverSetCommonListener* adSCListener() const { return adSCListener_; }

  // Lower-case hexadecimal, two digits per byte (of `count` bytes from `offset`).
  static std::string HexValueHF(const uint8_t* bytes, size_t count);
  static std::string BinToHexHF(const uint8_t* bytes, size_t offset, size_t count);

  // CommunicationCallBack
  void onWaitingForCardSwipe() override {}
  void EmvOperationWaitiing() override {}
  void onICResponse(int, const std::string&, const std::string&) override {}
  void onLoadParam(const std::string&) override {}
  void onDeviceKind(int kind) override;
  void dataArrive(const ParsedReply* record, int status) override;
  void onTimeout() override { ended(); }
  void onError(int code, const std::string&) override;
  void closeOk() override;
  void onGetKsnCompleted(const std::string& ksn) override;
  void onGetKsnAndVersionCompleted(const std::vector<std::string>& ksnAndVersion) override;
  void onDecodeCompleted(const CardReadResult&) override {}

 private:
  // Clears `flag` and the end of the last command, and names the reply codes ("091B") of the
  // command about to be sent; run before sending.
  void arm(std::atomic<bool>& flag, std::vector<std::string> codes);
  bool awaited(const std::string& code);
  // Waits for `flag`, the end of the command or the longest wait; returns the flag.
  bool waitFor(const std::atomic<bool>& flag);
  void ended();
  void wake();

  std::mutex mutex_;
  platform::Condition changed_;
  std::atomic<bool> hasKsn_{false};
  std::atomic<bool> hasTerminalComplete_{false};
  std::atomic<bool> hasKeyComplete_{false};
  std::atomic<bool> commandEnded_{false};
  std::vector<std::string> awaitedCodes_;  // under mutex_
  OvrinCommunicationManagerBase* hfCommManager_;
  ADriverOpenDivceResult openResult_;        // under mutex_
  ADriverDeviceInfoResult deviceInfoResult_;  // under mutex_
  ADriverListener* adListener_ = nullptr;
  ADriverLoadPackageListener* adPkListener_ = nullptr;
  ADriverSetCommonListener* adSCListener_ = nullptr;
};

}  // namespace lumo::ovrin
