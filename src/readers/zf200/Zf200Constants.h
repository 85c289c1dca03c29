#pragma once
// Values fixed by the ZF200 reader's firmware. The transport key below is the reader's own (it
// decrypts a main key with it on import); it is never logged.
namespace lumo::zf200::constants {

// The only advertised-name prefix of a ZF200 reader (case-sensitive).
inline constexpr const char* kNamePrefix = "ZF200M";
// The 8-byte DES key a main key is encrypted with before it is imported (16 hexadecimal digits).
inline constexpr const char* kMainKeyTransportKey = "5c3e9a17d2b40f68";
// The key file and group that are cleared, loaded and selected.
inline constexpr int kKeyFile = 0;
inline constexpr int kKeyGroup = 0;
// Reference versions: dialog screens from this one on; the firmware-update test.
inline constexpr const char* kDialogVersion = "1.5.8";
inline constexpr const char* kUpdateVersion = "1.5.11";
inline constexpr const char* kApiVersion = "0.8";
// Code of a Bluetooth error report.
inline constexpr int kBluetoothError = -101;

}  // namespace lumo::zf200::constants
