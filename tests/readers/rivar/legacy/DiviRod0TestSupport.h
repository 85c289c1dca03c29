/*
 * Turns callbacks of the reader controller's delegate interface into short lines of text, so that
 * a test can compare what was reported, and in what order, as plain strings. A line is a fixed
 * word followed by the arguments, separated by spaces, and goes to the log through add().
 * Structured values mostly stay out of the text: device information and card data are kept in a
 * public field beside the log, where a test reads them after seeing the matching line.
 */
#pragma once
// The old-firmware keypad reader controller with a delegate that records every report as text.
#include <string>
#include <vector>

#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"
#include "support/CallLog.h"

namespace lumo::testing {

// The texts are what tests match on, so changing a word or a space here breaks their expectations.
class RecordingDiviDelegate : public rivar::RuviVid0UruzoriravDelegate, public CallLog {
 public:
  void onDiviRod0BatteryLow(int s) override { add("batteryLow " + std::to_string(s)); }
  void onDiviRod0ReturnDeviceInfo(const Value& info) override {
    record = info;
    add("deviceInfo");
  }
  void onDiviRod0ReturnCheckCardResult(int result, const Value* card) override {
    // A null card empties the record, so data from an earlier card cannot be mistaken for this
    // result's.
    record = card ? *card : Value();
    add("checkCard " + std::to_string(result) + (card ? " card" : ""));
  }
  void onDiviRod0ReturnCancelCheckCardResult(bool ok) override { add(std::string("cancelCheckCard ") + yn(ok)); }
  void onDiviRod0ReturnBatchData(const std::string& t) override { add("batchData " + t); }
  // Only the code is logged; the accompanying value is dropped and does not reach `record`.
  void onDiviRod0ReturnTransactionResult(int result, const Value&) override {
    add("transactionResult " + std::to_string(result));
  }
  void onDiviRod0ReturnPinEntryResult(int result, const std::string& epb, const std::string& ksn) override {
    // With an empty `epb` the `ksn` is left out too: result 3 with "AB" and "12" gives "pin 3 AB
    // 12", without `epb` just "pin 3".
    add("pin " + std::to_string(result) + (epb.empty() ? "" : " " + epb + " " + ksn));
  }
  void onDiviRod0ReturnEmvCardDataResult(const std::string& t) override { add("emvCardData " + t); }
  void onDiviRod0RequestSelectApplication(const std::vector<std::string>& names) override {
    std::string text = "selectApplication";
    // Names are joined unquoted, so "VISA CREDIT" and "MAESTRO" read the same as three single-word
    // names; an empty list leaves the bare word.
    for (const auto& n : names) text += " " + n;
    add(text);
  }
  void onDiviRod0RequestPinEntry() override { add("requestPinEntry"); }
  void onDiviRod0RequestCheckServerConnectivity() override { add("requestConnectivity"); }
  void onDiviRod0RequestOnlineProcess(const std::string& t) override { add("onlineProcess " + t); }
  void onDiviRod0RequestFinalConfirm() override { add("requestFinalConfirm"); }
  void onDiviRod0RequestDisplayText(int m) override { add("display " + std::to_string(m)); }
  void onDiviRod0RequestClearDisplay() override { add("clearDisplay"); }
  void onDiviRod0WaitingForCard(int mode) override { add("waitingForCard " + std::to_string(mode)); }
  void onDiviRod0RequestConfirmAmount() override { add("requestConfirmAmount"); }
  void onDiviRod0Error(int type, const std::string& message) override {
    // An empty message still leaves the space after the number.
    add("error " + std::to_string(type) + " " + message);
  }
  void onDiviRod0Interrupted() override { add("interrupted"); }
  void onDiviRod0ReturnReversalData(const std::string& t) override { add("reversalData " + t); }
  void onDiviRod0DevicePlugged() override { add("plugged"); }
  void onDiviRod0DeviceUnplugged() override { add("unplugged"); }
  void onDiviRod0BTv4Connected() override { add("connected"); }
  // The overload without an argument logs the bare "connected", so the text tells which of the two
  // was called.
  void onDiviRod0BTv4Connected(const platform::ble::PeripheralRef& p) override {
    add(std::string("connected ") + (p ? "peripheral" : "none"));
  }
  void onDiviRod0RequestEnableBluetoothInSettings() override { add("enableBluetooth"); }
  void onDiviRod0RequestSetAmount() override { add("requestSetAmount"); }
  void onDiviRod0ReturnAmountConfirmResult(bool ok) override { add(std::string("amountConfirmed ") + yn(ok)); }
  void onDiviRod0ReturnAmount(const Value& amount) override {
    add("amount " + amount.getString("amount") + " " + amount.getString("cashback") + " " +
        amount.getString("currencyCode"));
  }
  void onDiviRod0ReturnEnableInputAmountResult(bool ok) override { add(std::string("enableInputAmount ") + yn(ok)); }
  void onDiviRod0ReturnDisableInputAmountResult(bool ok) override { add(std::string("disableInputAmount ") + yn(ok)); }
  void onDiviRod0RequestPrinterData(int n, bool reprint) override {
    add("printerData " + std::to_string(n) + " " + yn(reprint));
  }
  // A prefix search for "printer" also finds "printerData" and "printerEnd"; include the space to
  // match only this report.
  void onDiviRod0ReturnPrinterResult(int r) override { add("printer " + std::to_string(r)); }
  void onDiviRod0PrinterOperationEnd() override { add("printerEnd"); }
  void onDiviRod0ReturnPhoneNumber(int r, const std::string& n) override {
    add("phone " + std::to_string(r) + " " + n);
  }
  void onDiviRod0ReturnEncryptDataResult(const std::string& r, const std::string& ksn) override {
    // Both separators stay when the strings are empty, giving two trailing spaces.
    add("encryptData " + r + " " + ksn);
  }
  void onDiviRod0ReturnReadTerminalSettingResult(int r, const std::string& v) override {
    add("readSetting " + std::to_string(r) + " " + v);
  }
  void onDiviRod0ReturnUpdateTerminalSettingResult(int r) override { add("updateSetting " + std::to_string(r)); }
  void onDiviRod0RequestVerifyID(const std::string& d) override { add("verifyID " + d); }
  void onDiviRod0ReturnInjectSessionKeyResult(bool ok) override { add(std::string("sessionKey ") + yn(ok)); }
  // Logs the number of bytes, not their content.
  void onDiviRod0ReturnOtaResult(const Bytes& answer) override { add("ota " + std::to_string(answer.size())); }

  // Overwritten by each device-information or check-card report, so read it before the next one
  // arrives.
  Value record;

 private:
  // Returns a C string, so a caller joining it directly to a literal must first wrap that literal
  // in std::string; two pointers cannot be added.
  static const char* yn(bool b) { return b ? "YES" : "NO"; }
};

}  // namespace lumo::testing
