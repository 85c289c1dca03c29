#include "readers/rivar/facade/EmvFacadeEnum.h"

#include <optional>

#include "platform/core/Log.h"

namespace lumo::rivar {

namespace {

constexpr const char* kFacadeEnumLogTag = "EmvFacade";

// Global values first..last become to, to + 1, ...
struct EnumRun {
  int first;
  int last;
  int to;
};

constexpr EnumRun kZedAveriRuns[] = {
    {0, 2, 0},                                                          // passed through
    {31, 32, 0},                                                        // battery status
    {33, 34, 0},                                                        // EMV start option
    {35, 45, 0},                                                        // check-card result
    {46, 51, 0},    {58, 58, 6},   {55, 55, 7},   {57, 57, 8},          // error type
    {60, 60, 9},    {54, 54, 10},  {69, 69, 10},  {53, 53, 11},         //
    {63, 63, 11},   {56, 56, 12},  {70, 70, 13},  {68, 68, 14},         //
    {71, 71, 15},   {59, 59, 16},                                       //
    {72, 77, 0},    {82, 84, 6},   {81, 81, 9},   {85, 87, 10},         // transaction result
    {80, 80, 13},   {88, 88, 14},                                       //
    {89, 95, 0},                                                        // transaction type
    {96, 97, 0},                                                        // referral result
    {98, 133, 0},                                                       // display text
    {186, 189, 0},                                                      // terminal-setting status
    {196, 196, 0},  {200, 200, 1}, {202, 202, 2}, {197, 197, 3},        // card wait mode
};

constexpr EnumRun kDiviRodRuns[] = {
    {0, 3, 0},                                                          // passed through
    {31, 32, 0},                                                        // battery status
    {33, 34, 0},                                                        // EMV start option
    {35, 42, 0},                                                        // check-card result
    {46, 51, 0},    {58, 58, 6},   {56, 56, 7},   {55, 55, 8},          // error type
    {57, 57, 9},    {53, 53, 10},  {61, 62, 11},  {64, 65, 13},         //
    {54, 54, 15},   {66, 66, 16},  {63, 63, 18},  {67, 67, 19},         //
    {59, 59, 20},                                                       //
    {72, 80, 0},    {88, 88, 9},                                        // transaction result
    {89, 95, 0},                                                        // transaction type
    {96, 97, 0},                                                        // referral result
    {99, 104, 0},   {106, 126, 6},                                      // display text
    {134, 172, 0},                                                      // currency character
    {173, 180, 0},                                                      // PIN entry result
    {181, 183, 0},                                                      // printer result
    {186, 190, 0},                                                      // terminal-setting status
    {191, 195, 0},                                                      // phone-number result
    {196, 196, 0},  {200, 200, 1}, {197, 197, 3},                       // card wait mode
    {206, 207, 0},                                                      // PIN entry source
};

template <size_t N>
std::optional<int> convertByRuns(const EnumRun (&runs)[N], int global) {
  for (const EnumRun& r : runs)
    if (global >= r.first && global <= r.last) return r.to + (global - r.first);
  return std::nullopt;
}

}  // namespace

int convertGlobalEnumToZedAveriEnum(int global) {
  if (const auto value = convertByRuns(kZedAveriRuns, global)) return *value;
  LOG_ERROR(kFacadeEnumLogTag, "ERROR - API Enum Mapping Error C05 ({})", global);
  // Not 0: 0 is a real value of every family; transaction results 78 and 79 would pass for result 72.
  return kFacadeEnumUnmapped;
}

int convertGlobalEnumToDiviRodEnum(int global) {
  if (const auto value = convertByRuns(kDiviRodRuns, global)) return *value;
  // The keypad facade's line names no value.
  LOG_ERROR(kFacadeEnumLogTag, "ERROR - API Enum Mapping Error 05");
  // Not 0: 0 is a real value of every family; transaction results 81-87 would pass for result 72.
  return kFacadeEnumUnmapped;
}

}  // namespace lumo::rivar
