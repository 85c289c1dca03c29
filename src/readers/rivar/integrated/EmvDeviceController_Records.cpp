// The generic callback record: delivery to the listener, the typed readers with their defaults,
// the device enum conversion, and the controller-wide switches that decide the delivery form.
#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/legacy/DuvOride0Vuvazazedo.h"
#include "readers/rivar/legacy/RuviVid0Uruzorirav.h"

namespace lumo::rivar {

// Posts without checking the current thread, unlike onDataReceived, which handles a record
// directly when already on the main thread. The task holds its own copy of the record.
void EmvDeviceController::TriggerCallback_onEmvDeviceGenericCallback(const Value& record) {
  std::weak_ptr<int> alive = alive_;
  platform::RunLoop::main().post([this, alive, record] {
    // An expired token means the controller is gone, so this test must come before delegate_ is
    // read through this. The listener is looked up when the task runs, not when it was posted.
    if (!alive.lock()) return;
    if (delegate_) delegate_->onEmvDeviceGenericCallback(record);
  });
}

// There are two different fallbacks: an empty record gives 0, while a filled record whose key is
// missing or not a number gives 4. A number stored as text, such as "5", therefore also gives 4.
int EmvDeviceController::getDictData_GlobalEmvEnum(const Value& record, const std::string& key) {
  if (record.empty()) return 0;
  const Value* v = record.find(key);
  if (!v || !v->isNumber()) return 4;
  return static_cast<int>(v->asInt());
}

std::string EmvDeviceController::getDictData_StringData(const Value& record, const std::string& key) {
  // A key outside these three gives an empty string even if the record holds text under it.
  if (key != kKey_Wrapper_StringData1 && key != kKey_Wrapper_StringData2 && key != kKey_Wrapper_StringData3) return {};
  const Value* v = record.find(key);
  return v && v->isString() ? v->asString() : std::string();
}

int EmvDeviceController::getDictData_IntValue(const Value& record, const std::string& key) {
  if (key != kKey_Wrapper_IntValue1 && key != kKey_Wrapper_IntValue2) return 0;
  const Value* v = record.find(key);
  // A missing or non-numeric entry reads as 0, so the caller cannot tell it from a stored 0.
  return v && v->isNumber() ? static_cast<int>(v->asInt()) : 0;
}

bool EmvDeviceController::getDictData_BoolValue(const Value& record) {
  const Value* v = record.find(kKey_Wrapper_BoolStatus1);
  // A status stored as a number is accepted too; text or a missing entry reads as false.
  return v && (v->isBool() || v->isNumber()) ? v->asBool() : false;
}

EmvDeviceController::Value EmvDeviceController::getDictData_DictData(const Value& record) {
  const Value* v = record.find(kKey_Wrapper_DictData);
  // A missing entry or another type becomes an empty dictionary, not null.
  return v && v->isDict() ? *v : Value(Value::Dict{});
}

EmvDeviceController::Value EmvDeviceController::getDictData_ArrayData(const Value& record) {
  const Value* v = record.find(kKey_Wrapper_ArrayData1);
  return v && v->isArray() ? *v : Value(Value::Array{});
}

EmvDeviceController::Value EmvDeviceController::getDictData_NSObject(const Value& record) {
  const Value* v = record.find(kKey_Wrapper_NSObject);
  return v ? *v : Value();
}

int EmvDeviceController::convertGlobalEmvEnumToEmvDeviceEnum(const Value& record, const std::string& key) {
  // The namespace qualifier is needed: inside the class the bare name finds this two-argument
  // method and hides the free function.
  return rivar::convertGlobalEmvEnumToEmvDeviceEnum(getDictData_GlobalEmvEnum(record, key));
}

void EmvDeviceController::setCallbackType(const std::string& type) {
  // Three names share form 0; an unknown name leaves the current form unchanged.
  if (type == "Generic" || type == "ZedAveri" || type == "DiviRod")
    temp_.callbackType = 0;
  else if (type == "EmvDevice")
    temp_.callbackType = 1;
}

EmvDeviceController::Value EmvDeviceController::genericEmvDeviceFunction(const Value& record) {
  const std::string function = record.getString(kKey_Wrapper_FunctionName);
  if (function == "sendApdu") {
    sendApdu(record);
    // The same empty value is returned for an unknown function name, so it does not show whether
    // the APDU was sent.
    return {};
  }
  // The old-firmware controller's state once the reader was handed to it, otherwise this one's: a
  // new-firmware reader is served here while the old controller stays stopped (0), so its state
  // would report a reader waiting for an answer as stopped to the adapters (a plainly wrong result).
  if (function == "getZedAveriControllerState") {
    if (getApiCoreFormat() == 1)
      if (auto* rov = DuvOride0Vuvazazedo::existingController()) return rov->getZedAveriState();
    return state_;
  }
  if (function == "getDiviRodControllerState") {
    if (getApiCoreFormat() == 3)
      if (auto* diviRod = RuviVid0Uruzorirav::existingController()) return diviRod->getDiviRod0State();
    return state_;
  }
  return {};
}

int EmvDeviceController::getApiCoreFormat() const {
  const std::string product = temp_.deviceProductDict.getString(kKey_deviceProductDict_deviceProductID);
  if (product == kProductID_OldFW_ZedAveri) return 1;
  if (product == kProductID_OldFW_DiviRod) return 3;
  // Every other product ID lands here, and the service commands then build the frame themselves
  // instead of handing it to an old controller.
  return 10;
}

// Matches by prefix, so "0C12" counts through "0C". This can be true while getApiCoreFormat gives
// 10, so the two tests are not interchangeable.
bool EmvDeviceController::isDiviRod() const {
  const std::string product = temp_.deviceProductDict.getString(kKey_deviceProductDict_deviceProductID);
  if (product.size() >= 2) {
    const std::string head = product.substr(0, 2);
    for (const char* p : {"03", "05", "09", "0C", "0D", "0E"})
      if (head == p) return true;
  }
  return product == kProductID_OldFW_DiviRod;
}

}  // namespace lumo::rivar
