#pragma once
// The facades' own numbering of the global reader enum (readers/rivar/common/GlobalEmvEnum.h).
// Each facade maps every global family it knows onto small values (battery status, check-card
// result, error type, ...). A global value the facade has no value for converts to
// kFacadeEnumUnmapped and is logged: it never arrives as 0, which is a real value of every family
// (no card, approved, printed, ...), so a listener can tell an unknown result from a known one.

namespace lumo::rivar {

inline constexpr int kFacadeEnumUnmapped = -1;

// ZedAveri (the audio-jack facade): 0-2 themselves; battery 31-32; EMV option 33-34; check-card
// result 35-45 -> 0-10; error types (17 values, two merges); transaction results (15 values, 78
// and 79 have none); transaction type 89-95; referral 96-97; display text 98-133 -> 0-35;
// terminal-setting status 186-189; card wait mode 196, 200, 202, 197 -> 0-3.
int convertGlobalEnumToZedAveriEnum(int global);

// DiviRod (the keypad facade): 0-3 themselves; battery; EMV option; check-card result 35-42 ->
// 0-7; error types (no 17); transaction results 72-80 -> 0-8 and 88 -> 9; transaction type;
// referral; display text 99-104 -> 0-5 and 106-126 -> 6-26; currency character 134-172; PIN
// entry result 173-180; printer result 181-183; terminal-setting status 186-190; phone-number
// result 191-195; card wait mode 196, 200, 197 -> 0, 1, 3; PIN entry source 206-207.
int convertGlobalEnumToDiviRodEnum(int global);

}  // namespace lumo::rivar
