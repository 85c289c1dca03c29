#include "readers/rivar/common/CAPK.h"

#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace {

using platform::Value;

std::string tagValue(const Value& decoded, const char* tag) {
  const Value* v = decoded.find(tag);
  return v ? v->asString() : std::string();
}

// A field's tag from its name in the reader's tag table.
std::string tagOf(const char* name) {
  return GA_DataUtility::getTagIdByTagName(name);
}

std::string tagValue(const Value& decoded, const std::string& tag) {
  return tagValue(decoded, tag.c_str());
}

// The value of the one-entry element's `tag`, decoded as TLV.
Value decodedEntry(const Value& element, const char* tag) {
  return GA_DataUtility::decodeTlv(tagValue(element, tag));
}

CAPK recordOf(const Value& entry, bool allFields) {
  CAPK k;
  k.location = tagValue(entry, tagOf("CAPK_location"));
  k.rid = tagValue(entry, tagOf("CAPK_rid"));
  k.index = tagValue(entry, tagOf("CAPK_index"));
  if (allFields) {
    k.exponent = tagValue(entry, tagOf("CAPK_exponent"));
    k.size = tagValue(entry, tagOf("CAPK_size"));
    k.modulus = tagValue(entry, tagOf("CAPK_modulus"));
    k.checksum = tagValue(entry, tagOf("CAPK_checksum"));
  }
  return k;
}

}  // namespace

Value CAPK_toValue(const CAPK& key) {
  return Value::dict({{"location", key.location}, {"index", key.index}, {"size", key.size}, {"rid", key.rid},
                      {"modulus", key.modulus}, {"exponent", key.exponent}, {"checksum", key.checksum}});
}

std::optional<CAPK> CAPK_fromValue(const Value& value) {
  if (!value.isDict()) return std::nullopt;
  return CAPK{value.getString("location"), value.getString("index"),   value.getString("size"),
              value.getString("rid"),      value.getString("modulus"), value.getString("exponent"),
              value.getString("checksum")};
}

std::vector<CAPK> CAPKUtility_getCAPKListArray(const std::string& tlvHex) {
  std::vector<CAPK> out;
  const Value top = GA_DataUtility::decodeTlv(tlvHex);
  const Value* list = top.find("FF8241");
  if (!list) return out;
  const Value elements = GA_DataUtility::convertTlvHexStringToArrayOfDict(list->asString());
  // Key entries only: another tag inside the list would otherwise be reported as an all-empty key.
  for (const Value& element : elements.asArray())
    if (element.find("FF8242")) out.push_back(recordOf(decodedEntry(element, "FF8242"), false));
  return out;
}

std::optional<CAPK> CAPKUtility_getCAPKListDetailObject(const std::string& tlvHex) {
  const Value elements = GA_DataUtility::convertTlvHexStringToArrayOfDict(tlvHex);
  if (!elements.isArray()) return std::nullopt;
  // The first key entry, not blindly the first element: an all-empty key made from another tag
  // would be reported to the caller as the reader's key (a plainly wrong result).
  for (const Value& element : elements.asArray())
    if (element.find("FF8242")) return recordOf(decodedEntry(element, "FF8242"), true);
  return std::nullopt;
}

std::string CAPKUtility_findCAPKLocationString(const std::string& tlvHex) {
  if (tlvHex.empty()) return {};
  return tagValue(GA_DataUtility::decodeTlv(tlvHex), tagOf("CAPK_location"));
}

Value EmvReportUtility_getEmvReportDict(const std::string& tlvHex) {
  Value out(Value::Dict{});
  const Value elements = GA_DataUtility::convertTlvHexStringToArrayOfDict(tlvHex);
  for (const Value& element : elements.asArray()) {
    const Value report = decodedEntry(element, "FF8240");
    const Value* id = report.find("DF24");
    const Value* aid = report.find("9F06");
    // A report without its application identifier is left out: storing a missing value in the map
    // is a crash mended.
    if (id && aid) out[id->asString()] = aid->asString();
  }
  return out;
}

}  // namespace lumo::rivar
