#include "readers/rivar/common/CAPK.h"

#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace {

using platform::Value;

std::string tagValue(const Value& decoded, const char* tag) {
  const Value* v = decoded.find(tag);
  return v ? v->asString() : std::string();
}

// The value of the one-entry element's `tag`, decoded as TLV.
Value decodedEntry(const Value& element, const char* tag) {
  return GA_DataUtility::decodeTlv(tagValue(element, tag));
}

CAPK recordOf(const Value& entry, bool allFields) {
  CAPK k;
  k.location = tagValue(entry, "DF824A");
  k.rid = tagValue(entry, "DF824B");
  k.index = tagValue(entry, "9F22");
  if (allFields) {
    k.exponent = tagValue(entry, "DF824D");
    k.size = tagValue(entry, "DF8250");
    k.modulus = tagValue(entry, "DF824E");
    k.checksum = tagValue(entry, "DF824F");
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
  for (const Value& element : elements.asArray()) out.push_back(recordOf(decodedEntry(element, "FF8242"), false));
  return out;
}

std::optional<CAPK> CAPKUtility_getCAPKListDetailObject(const std::string& tlvHex) {
  const Value elements = GA_DataUtility::convertTlvHexStringToArrayOfDict(tlvHex);
  if (elements.empty()) return std::nullopt;
  return recordOf(decodedEntry(elements.asArray().front(), "FF8242"), true);
}

std::string CAPKUtility_findCAPKLocationString(const std::string& tlvHex) {
  if (tlvHex.empty()) return {};
  return tagValue(GA_DataUtility::decodeTlv(tlvHex), "DF824A");
}

Value EmvReportUtility_getEmvReportDict(const std::string& tlvHex) {
  Value out(Value::Dict{});
  const Value elements = GA_DataUtility::convertTlvHexStringToArrayOfDict(tlvHex);
  for (const Value& element : elements.asArray()) {
    const Value report = decodedEntry(element, "FF8240");
    const Value* id = report.find("DF24");
    const Value* aid = report.find("9F06");
    if (id && aid) out[id->asString()] = aid->asString();
  }
  return out;
}

}  // namespace lumo::rivar
