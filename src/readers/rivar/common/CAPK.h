#pragma once
// One certification-authority public key as a reader reports it (every field hexadecimal text),
// and the four readers of the reader's CAPK and EMV-report answers (TLV hexadecimal text).
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::rivar {

struct CAPK {
  std::string location;  // DF824A: the key's slot in the reader's table
  std::string index;     // 9F22
  std::string size;      // DF8250
  std::string rid;       // DF824B
  std::string modulus;   // DF824E
  std::string exponent;  // DF824D
  std::string checksum;  // DF824F

  bool operator==(const CAPK&) const = default;
};

// A key as it travels in a callback record: a dictionary of the seven fields under their names.
platform::Value CAPK_toValue(const CAPK& key);
// The key of such a dictionary (absent fields empty); nullopt for anything but a dictionary.
std::optional<CAPK> CAPK_fromValue(const platform::Value& value);

// FF8241 holding FF8242 entries -> one record per entry (location, rid, index); empty without
// FF8241.
std::vector<CAPK> CAPKUtility_getCAPKListArray(const std::string& tlvHex);
// The first top-level FF8242 entry with all seven fields; nullopt when the text holds no such entry.
std::optional<CAPK> CAPKUtility_getCAPKListDetailObject(const std::string& tlvHex);
// The DF824A value; empty for an empty text or an absent tag.
std::string CAPKUtility_findCAPKLocationString(const std::string& tlvHex);
// Report identifier (DF24) -> application identifier (9F06) of every FF8240 entry holding both;
// a later entry with the same identifier wins.
platform::Value EmvReportUtility_getEmvReportDict(const std::string& tlvHex);

}  // namespace lumo::rivar
