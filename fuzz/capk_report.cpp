// Fuzzes the readers of the reader's CA public key and EMV report answers (list, detail, location,
// report list). The first byte picks how the rest reaches them: as bytes written in hex (the
// reader's answer), or as text taken as it is (not hex at all). A key read from a detail answer
// must read back the same once written as a key update.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "readers/rivar/common/CAPK.h"
#include "readers/rivar/integrated/EmvDeviceController.h"
#include "readers/rivar/link/GA_DataUtility.h"

namespace {

using lumo::platform::Value;
using namespace lumo::rivar;

void append(std::vector<uint8_t>& out, const std::string& tag, const std::string& valueHex) {
  if (auto tlv = EmvDeviceController::getTlvData(tag, Value(valueHex))) out.insert(out.end(), tlv->begin(), tlv->end());
}

// The key as a detail answer: one FF8242 entry with the seven fields in the update's order.
std::string detailAnswerOf(const CAPK& k) {
  std::vector<uint8_t> fields;
  append(fields, "DF824A", k.location);
  append(fields, "DF824B", k.rid);
  append(fields, "DF824D", k.exponent);
  append(fields, "DF824E", k.modulus);
  append(fields, "DF824F", k.checksum);
  append(fields, "DF8250", k.size);
  append(fields, "9F22", k.index);
  std::vector<uint8_t> entry;
  append(entry, "FF8242", GA_DataUtility::nsDataToHexString(fields));
  return GA_DataUtility::nsDataToHexString(entry);
}

bool isUpperHex(const std::string& s) {
  if (s.size() % 2) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const bool asText = data[0] & 0x01;
  const std::vector<uint8_t> body(data + 1, data + size);
  const std::string input =
      asText ? std::string(body.begin(), body.end()) : GA_DataUtility::nsDataToHexString(body);
  (void)CAPKUtility_getCAPKListArray(input);
  (void)CAPKUtility_findCAPKLocationString(input);
  (void)EmvReportUtility_getEmvReportDict(input);
  const auto detail = CAPKUtility_getCAPKListDetailObject(input);
  if (!detail || asText) return 0;
  for (const std::string* field : {&detail->location, &detail->rid, &detail->index, &detail->exponent,
                                   &detail->modulus, &detail->checksum, &detail->size})
    if (!isUpperHex(*field) || field->size() > 2 * 0xFFFF) return 0;
  const auto again = CAPKUtility_getCAPKListDetailObject(detailAnswerOf(*detail));
  if (!again || !(*again == *detail)) std::abort();
  return 0;
}
