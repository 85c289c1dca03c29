#include "readers/rivar/facade/EmvFacade.h"

#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"

namespace lumo::rivar {

namespace {

constexpr const char* kOtaControllerName = "VEZazavaVEVEziduzerod2015_u1";

}  // namespace

EmvFacade::EmvFacade(EmvDeviceController& controller) : controller_(controller) {
  // C++ has no lookup of a class by name: the controller, below the facades, is handed the registry.
  IntegratedAPI_Configuration::installIntoController();
}

EmvFacade::~EmvFacade() {
  // A destroyed facade (tests only) left as the controller's listener would be called after it is gone.
  if (controller_.delegate() == this) controller_.setDelegate(nullptr);
}

std::string EmvFacade::eventName(const Value& record) {
  std::string name = replaceAll(record.getString(kKey_Wrapper_CallbackName), "PS_", "");
  const size_t colon = name.find(':');
  return colon == std::string::npos ? name : name.substr(0, colon);
}

EmvFacade::Value EmvFacade::convertWrapperEnumToEmvDeviceEnum(const Value& input) {
  // Value carries no static type: a caller's non-dictionary is sent as an empty request, not passed through.
  Value out = input.isDict() ? input : Value(Value::Dict{});
  if (const Value* mode = out.find("checkCardMode")) {
    // A value that is no number is not one of 0 to 3, so it is sent as 3 like any other.
    const int64_t m = mode->isNumber() ? mode->asInt() : -1;
    out["checkCardMode"] = m >= 0 && m <= 3 ? static_cast<int>(m) : 3;
  }
  return out;
}

EmvFacade::Value EmvFacade::amountRecord(const std::string& amount, const std::string& cashbackAmount,
                                         const std::string& currencyCode, int transactionType) {
  return Value::dict(
      {{"amount", amount},
       {"cashbackAmount", cashbackAmount},
       {"currencyCode", currencyCode},
       {"transactionType", transactionType >= 0 && transactionType <= 6 ? transactionType : 0}});
}

EmvFacade::Value EmvFacade::startEmvRecord(int option, int timeout) {
  return Value::dict({{"checkCardTimeout", timeout},
                      {"setAmountTimeout", timeout},
                      {"selectApplicationTimeout", timeout},
                      {"onlineProcessTimeout", timeout},
                      {"finalConfirmTimeout", timeout},
                      {"emvOption", option == 1 ? 1 : 0}});
}

EmvFacade::Value EmvFacade::apduRecord(const std::string& apduHex, std::optional<int> apduLength) {
  Value record = Value::dict({{kKey_Wrapper_FunctionName, "sendApdu"}, {kKey_Wrapper_StringData1, apduHex}});
  if (apduLength) {
    record[kKey_Wrapper_EnumValue1] = GlobalEmvEnum::DataFormat_Plain;
    record[kKey_Wrapper_IntValue1] = *apduLength;
  } else {
    record[kKey_Wrapper_EnumValue1] = GlobalEmvEnum::DataFormat_Pkcs7;
  }
  return record;
}

int EmvFacade::reduceState(const Value& answer) {
  if (!answer.isNumber()) return 1;
  const int64_t state = answer.asInt();
  return state >= 0 && state <= 2 ? static_cast<int>(state) : 1;
}

bool EmvFacade::setAmount_cashbackAmount_currencyCode_transactionType(const std::string& amount,
                                                                      const std::string& cashbackAmount,
                                                                      const std::string& currencyCode,
                                                                      int transactionType) {
  return controller_.setAmount(amountRecord(amount, cashbackAmount, currencyCode, transactionType));
}

void EmvFacade::checkCard(const Value& settings) {
  controller_.checkCard(convertWrapperEnumToEmvDeviceEnum(settings));
}

void EmvFacade::startEmvWithData(const Value& settings) {
  controller_.startEmvWithData(convertWrapperEnumToEmvDeviceEnum(settings));
}

void EmvFacade::getEmvCardData() {
  controller_.getEmvCardData(Value::dict());
}

void EmvFacade::getEmvCardNumber() {
  controller_.getEmvCardNumber(Value::dict());
}

void EmvFacade::sendApdu(const std::string& apduHex, int apduLength) {
  controller_.genericEmvDeviceFunction(apduRecord(apduHex, apduLength));
}

void EmvFacade::sendApduWithPkcs7Padding(const std::string& apduHex) {
  controller_.genericEmvDeviceFunction(apduRecord(apduHex, std::nullopt));
}

void EmvFacade::encryptData(const std::string& dataHex) {
  controller_.encryptDataWithSettings(Value::dict({{"data", dataHex}}));
}

bool EmvFacade::validateDeviceController(const Value& info) {
  return info.getString("otaControllerName") == kOtaControllerName;
}

std::string EmvFacade::replaceAll(std::string text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;  // an empty pattern would match at every place and never end
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void EmvFacade::post(std::function<void()> call) {
  std::weak_ptr<int> alive = alive_;
  platform::RunLoop::main().post([alive, call = std::move(call)] {
    // A facade destroyed (tests only) before the call runs would be used after it is freed.
    if (alive.lock()) call();
  });
}

void EmvFacade::attach(bool listen) {
  if (listen) {
    controller_.setDelegate(this);
    return;
  }
  controller_.resetEmvDeviceController(true);
  controller_.setCallbackType("Generic");
  controller_.setDelegate(nullptr);
}

}  // namespace lumo::rivar
