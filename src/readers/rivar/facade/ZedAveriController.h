#pragma once
// The public face of the integrated reader controller for audio-jack EMV readers (the audio IC
// reader adapter uses it). Requests go to the controller, some with defaults filled in or a
// small conversion; events come back through ZedAveriControllerDelegate in the facade's own
// numbering (EmvFacadeEnum.h). See EmvFacade.h for threads and delivery.
//
// The controller has one listener: whichever facade's setDelegate ran last hears the events, and
// clearing either facade's delegate resets the controller and clears its listener.
#include <optional>
#include <string>

#include "readers/rivar/facade/EmvFacade.h"
#include "readers/rivar/facade/ZedAveriControllerDelegate.h"

namespace lumo::rivar {

class ZedAveriController : public EmvFacade {
 public:
  // The process-wide facade, on the process-wide controller.
  static ZedAveriController& sharedController();
  // A facade of `controller` (tests).
  explicit ZedAveriController(EmvDeviceController& controller) : EmvFacade(controller) {}

  static std::string getApiVersion() { return "2.8.2"; }
  // "W126." followed by the controller's build text.
  std::string getApiBuildNumber() const;

  // A delegate makes this facade the controller's listener (direct calls stay on: the facade
  // answers only the generic record); none resets the controller and clears its listener.
  void setDelegate(ZedAveriControllerDelegate* delegate);
  ZedAveriControllerDelegate* delegate() const { return delegate_; }

  // ---- requests with a conversion or defaults (and those of EmvFacade) ----
  using EmvFacade::checkCard;
  // 0 audio stopped, 1 idle, 2 waiting for a response (anything else reads as idle).
  int getZedAveriControllerState();
  int getZedAveriState() { return getZedAveriControllerState(); }
  // Any card, 120 s.
  void checkCard();
  // Each step 120 s; option 1 or (any other value) 0.
  void startEmv(int option);
  void startEmv_terminalTime(int option, const std::string& terminalTime);
  void getCAPKDetail(const std::string& location);
  void resetZedAveriController() { controller_.resetEmvDeviceController(false); }
  void releaseZedAveriController() { controller_.releaseEmvDeviceController(); }

  // ---- requests passed on unchanged (and those of EmvFacade) ----
  void encryptPin(const Value& input) { controller_.encryptPin(input); }
  void powerOnNfc(const std::string& pollingHex) { controller_.powerOnNfc(pollingHex); }
  void powerOffNfc() { controller_.powerOffNfc(); }
  void nfcDataExchange(const std::string& hex, int length) { controller_.nfcDataExchange(hex, length); }
  void readFelicaCardData(const std::string& hex) { controller_.readFelicaCardData(hex); }
  void getCAPKList() { controller_.getCAPKList(); }
  void findCAPKLocation(const Value& input) { controller_.findCAPKLocation(input); }
  void updateCAPK(const CAPK& key) { controller_.updateCAPK(key); }
  void getEmvReportList() { controller_.getEmvReportList(); }
  void getEmvReport(const Value& applicationIndex) { controller_.getEmvReport(applicationIndex); }

  // ---- events ----
  void onEmvDeviceGenericCallback(const Value& record) override;

 private:
  ZedAveriControllerDelegate* delegate_ = nullptr;
};

}  // namespace lumo::rivar
