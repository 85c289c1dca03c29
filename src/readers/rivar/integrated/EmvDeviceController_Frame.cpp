// The API command frame: command table look-ups, the TLV encoding of host fields, the check of a
// reassembled reply, and the masked TLV text of the debug log.
#include <algorithm>
#include <set>

#include "platform/core/Log.h"
#include "platform/core/RunLoop.h"
#include "readers/rivar/common/GlobalEmvEnum.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/integrated/EmvDevice_FormatProtocol.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace {

constexpr const char* kFrameLogTag = "EmvDevice";

// Values never written to a log: PIN and PIN blocks, keys, tokens, card numbers, tracks and card
// data, key serial numbers, identity and phone numbers.
const std::set<std::string>& secretTags() {
  static const std::set<std::string> tags{
      "DF28", "CE",   "DF8254", "DF8255", "DF8256", "DF5C",   "DF4A", "5A",   "C4",   "C9",
      "DF03", "57",   "D0",     "D1",     "D2",     "DF8257", "DF41", "C8",   "DF46", "DF3B",
      "DF3C", "DF3D", "C0",     "C1",     "C3",     "C7",     "DF05", "DF06", "DF07", "DF08",
      "DF47", "DF2D", "5F20",   "DF00",   "DF01",   "DF37",   "DF38", "DD"};
  return tags;
}

// One step of a strict TLV walk: the tag text and the value range; nullopt when the tag or the
// length runs past the data or the length form is not one of n, 81 n, 82 n n.
struct TlvItem {
  std::string tag;
  size_t valueStart = 0;
  size_t valueLength = 0;
  bool end = false;  // tag 00: the list ends here
};

std::optional<TlvItem> readStrictTlv(const std::vector<uint8_t>& b, size_t& at) {
  TlvItem item;
  if (b[at] == 0x00) {
    item.end = true;
    at = b.size();
    return item;
  }
  const size_t tagStart = at;
  if ((b[at] & 0x1F) == 0x1F) {
    ++at;
    while (at < b.size() && (b[at] & 0x80)) ++at;
    if (at >= b.size()) return std::nullopt;  // the tag runs off the end
  }
  ++at;
  if (at >= b.size()) return std::nullopt;  // no length byte
  item.tag = GA_hex(std::vector<uint8_t>(b.begin() + static_cast<std::ptrdiff_t>(tagStart),
                                         b.begin() + static_cast<std::ptrdiff_t>(at)));
  size_t length = b[at++];
  if (length == 0x81) {
    if (at + 1 > b.size()) return std::nullopt;
    length = b[at++];
  } else if (length == 0x82) {
    if (at + 2 > b.size()) return std::nullopt;
    length = static_cast<size_t>(b[at] << 8 | b[at + 1]);
    at += 2;
  } else if (length >= 0x80) {
    return std::nullopt;
  }
  if (length > b.size() - at) return std::nullopt;  // the value runs past the data
  item.valueStart = at;
  item.valueLength = length;
  at += length;
  return item;
}

}  // namespace

std::string EmvDeviceController::getCommandNameByCommandID(const std::string& id) {
  return EmvDevice_FormatProtocol::commandNameOf(id);
}

std::string EmvDeviceController::getTagIdByTagName(const std::string& name) {
  return GA_DataUtility::getTagIdByTagName(name);
}

std::string EmvDeviceController::getTagNameByTagID(const std::string& tag) {
  for (const auto& [name, t] : GA_DataUtility::getCustomTagDict().asDict())
    if (t.asString() == tag) return name;
  return {};
}

std::optional<EmvDeviceController::Bytes> EmvDeviceController::getTlvData(const std::string& tag,
                                                                          const Value& value) {
  // A tag that is not one to three hex bytes (the empty tag of a name the tag table lacks) gives no
  // field: written without its tag the field would corrupt the frame the reader parses.
  const bool hexTag = !tag.empty() && tag.size() % 2 == 0 && tag.size() <= 6 &&
                      std::all_of(tag.begin(), tag.end(),
                                  [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!hexTag) return std::nullopt;
  Bytes v;
  if (value.isString())
    v = GA_DataUtility::hexStringToBytes(value.asString());
  else if (value.isBytes())
    v = value.asBytes();
  else
    return std::nullopt;
  Bytes out = GA_DataUtility::hexStringToBytes(tag);
  // The length counts the bytes written, the leading-zero byte of an odd text included: half its
  // character count would leave a value byte outside the length and corrupt the frame.
  const size_t n = v.size();
  if (n <= 126) {
    out.push_back(static_cast<uint8_t>(n));
  } else if (n >= 128 && n <= 255) {
    out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n & 0xFF));
  }
  out.insert(out.end(), v.begin(), v.end());
  // Secrets (PIN blocks, keys, card data) are logged by their length only: no secret in a log.
  LOG_DEBUG(kFrameLogTag, "Send tag: {} ({}), value: {}", tag, getTagNameByTagID(tag),
            secretTags().count(tag) ? "<" + std::to_string(n) + " bytes>" : GA_hex(v));
  return out;
}

EmvDeviceController::Value EmvDeviceController::getTlvDictWithKeyName(const Value& tlvDict) {
  Value::Dict out;
  for (const auto& [tag, value] : tlvDict.asDict()) out[getTagNameByTagID(tag)] = value;
  return Value(std::move(out));
}

bool EmvDeviceController::isWellFormedTlv(const Bytes& tlv) {
  size_t at = 0;
  while (at < tlv.size()) {
    const auto item = readStrictTlv(tlv, at);
    if (!item) return false;
    if (item->end) break;
  }
  return true;
}

std::string EmvDeviceController::maskedTlvDebugText(const Bytes& tlv) {
  std::string out;
  size_t at = 0;
  while (at < tlv.size()) {
    const auto item = readStrictTlv(tlv, at);
    if (!item) return out + "(malformed)";
    if (item->end) break;
    if (!out.empty()) out += ' ';
    out += item->tag + ":";
    if (secretTags().count(item->tag))
      out += "<" + std::to_string(item->valueLength) + " bytes>";
    else
      out += GA_hex(Bytes(tlv.begin() + static_cast<std::ptrdiff_t>(item->valueStart),
                          tlv.begin() + static_cast<std::ptrdiff_t>(item->valueStart + item->valueLength)));
  }
  return out;
}

EmvDeviceController::Value EmvDeviceController::validateChannelData(const Bytes& data) {
  auto failure = [](const char* what) { return Value::dict({{"ApiCmdValidationError", what}}); };
  if (data.size() < 6) return failure("ApiCmdValidationError_Length");

  Value& command = temp_.allCommandDataDict;
  const Value* previous = command.find(kKey_AllCommandData_PreviousChannelData);
  const bool same = previous && previous->isBytes() && previous->asBytes() == data;
  command[kKey_AllCommandData_PreviousChannelData] = data;

  const std::string id = GA_hex(Bytes{data[0], data[1]});
  const int status = data[2] & 0x0F;
  const bool forceDisconnect = id == "002B";
  if (status == 0xB || status == 0xD) {
    LOG_DEBUG(kFrameLogTag, "{}",
              status == 0xB ? std::string("*** kApiCmdStatus_DeviceBusy 0x0B ***")
                            : "*** kApiCmdStatus_CommandNotSupport 0x0D (DeviceAckResponseID: " + id + ")***");
    LOG_DEBUG(kFrameLogTag, "isDiviRod: {}", isDiviRod());
  }
  if (status != 0x0 && status != 0xF && !((status == 0xB || status == 0xD) && forceDisconnect)) {
    switch (status) {
      case 0xA:
        LOG_DEBUG(kFrameLogTag, "*** kApiCmdStatus_InvalidSession 0x0A ***");
        LOG_DEBUG(kFrameLogTag, "isDiviRod: {}", isDiviRod());
        PS_onError(GlobalEmvEnum::ErrorType_CommError, "ErrorType_CommError: Invalid session.");
        break;
      case 0xB:
        delayedError(GlobalEmvEnum::ErrorType_DeviceBusy, "ErrorType_DeviceBusy", 0.0);
        break;
      case 0xC:
        LOG_DEBUG(kFrameLogTag, "*** kApiCmdStatus_DataValueNotSupport 0x0C ***");
        LOG_DEBUG(kFrameLogTag, "isDiviRod: {}", isDiviRod());
        PS_onError(GlobalEmvEnum::ErrorType_InvalidInput, "ErrorType_InvalidInput: Data value not support");
        break;
      case 0xD:
        PS_onError(GlobalEmvEnum::ErrorType_CommandNotAvailable,
                   "ErrorType_CommandNotAvailable: Command not available.");
        break;
      default:
        LOG_DEBUG(kFrameLogTag, "*** Unknown status 0x{:02X} ***", status);
        LOG_DEBUG(kFrameLogTag, "isDiviRod: {}", isDiviRod());
        PS_onError(GlobalEmvEnum::ErrorType_InvalidInput,
                   "ErrorType_InvalidInput: Unknown Status 01. Please update API.");
        break;
    }
    return failure("ApiCmdValidationError_StopAction");
  }

  const int battery = data[2] & 0xC0;
  if (battery == 0x40 || battery == 0x80) {
    LOG_DEBUG(kFrameLogTag, "PS_onBatteryLow - ucApiCmd[2]: {:02X}", data[2]);
    dispatch("onBatteryLow", Value::dict({{kKey_Wrapper_EnumValue1,
                                           battery == 0x40 ? GlobalEmvEnum::BatteryStatus_Low
                                                           : GlobalEmvEnum::BatteryStatus_CriticallyLow}}));
    if (battery == 0x80) return failure("ApiCmdValidationError_StopAction");
  }

  const size_t length = static_cast<size_t>(data[3] << 8 | data[4]);
  if (data.size() != length + 6) return failure("ApiCmdValidationError_Length");
  if (GA_DataUtility::CalculateCrc8(Bytes(data.begin(), data.end() - 1)) != data.back())
    return failure("ApiCmdValidationError_Crc");
  return Value::dict(
      {{"apiCommandID", id},
       {"apiCommandData", Bytes(data.begin() + 5, data.begin() + 5 + static_cast<std::ptrdiff_t>(length))},
       {"isEqualToPreviousChannelData", same}});
}

}  // namespace lumo::rivar
