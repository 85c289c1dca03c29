#pragma once
// The Ovrin command packets, built as lower-case hexadecimal text: 00, CLASS, SUB, TIMEOUT,
// LEN (2 bytes, big-endian), DATA. One `OvrinRequests` holds a controller's kept request values
// (the ones the reply parser reads back), its print job and its CA key repair state; every
// builder returns its own text, nullopt when the packet would pass its work area.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "readers/ovrin/OvrinLink.h"

namespace lumo::ovrin {

class Transactioninfo;

inline constexpr size_t kBuilderWorkArea = 500;
inline constexpr size_t kPrintLineMax = 200;
inline constexpr size_t kPrintJobTextMax = 1500;

// What the reply parser reads back of the last requests.
struct KeptRequestValues {
  int mode0293 = 0;
  int modeA0 = 0;
  int randomLenA0 = 0;
  int controlMode = 0;  // of the last card read
  std::array<uint8_t, 8> expectedMac{};
  bool hasExpectedMac() const;
};

struct PrintJob {
  std::vector<Bytes> packages;
  int copies = 0;
};

enum class PrintResult { Started = 0, Refused = -1, TooLong = -4 };

class OvrinRequests {
 public:
  enum class Side { Audio, Bluetooth };
  explicit OvrinRequests(Side side) : side_(side) {}

  KeptRequestValues& kept() { return kept_; }
  const KeptRequestValues& kept() const { return kept_; }
  const PrintJob& printJob() const { return job_; }

  // Fixed packets.
  std::string Request_GetKsn() const;
  static std::string f2f_getksn() { return "000200000000"; }
  static std::string Request_GetExtKsn() { return "000280040000"; }
  static std::string Request_VT() { return "000212040000"; }
  static std::string Request_Exit() { return "000907040000"; }
  static std::string Request_BatLevel() { return "000908040000"; }
  static std::string Request_ReTrans() { return "000909040000"; }
  static std::string Request_PrtState() { return "000b00040000"; }
  static std::string getTerminalType() { return "00091b030000"; }
  static std::string Request_GetRandom(int count);
  static std::string Request_GetCardNo(int timeout);
  static std::string Request_GetTrackPlaintext(int timeout);
  static std::string cashboxControl(int arg);

  // Parameterised packets.
  std::optional<std::string> Request_ReNewKey(int mode, const Bytes& pinKey, const Bytes& macKey, const Bytes& desKey);
  std::optional<std::string> Request_ReNewVT(const Bytes& vendor, const Bytes& terid);
  std::optional<std::string> Request_GetDes(int mode, int keyIndex, const Bytes& random, int time);
  std::optional<std::string> Request_GetPin(int mode, int keyIndex, const Bytes& cash, const Bytes& random,
                                            const Bytes& panData, int time);
  std::optional<std::string> Request_GetMac(int mode, int keyIndex, const Bytes& random, const Bytes& data);
  std::optional<std::string> Request_CheckMac(int mode, int keyIndex, const Bytes& random, const Bytes& data);
  std::optional<std::string> Request_CheckMac2(int mode, int keyIndex, const Bytes& random, const Bytes& data,
                                               const Bytes& mac);
  std::optional<std::string> Request_CheckMacEx(int mode, int keyIndex, const Bytes& random, const Bytes& data,
                                                const Bytes& mac);
  std::optional<std::string> Get_Userinput(int mode, int timeout, int min, int max, int keyindex, const Bytes& random,
                                           const Bytes& title);
  std::optional<std::string> Request_ExtCtrlConOper(int mode, int PINKeyIndex, int DESKeyInex,
                                                    int MACKeyIndex, int CtrlMode,
                                                    const Bytes& ParameterRandom, const Bytes& cash,
                                                    const Bytes& appendData, int time);
  std::optional<std::string> Request_ConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash,
                                             const Bytes& appendData, int time);
  std::optional<std::string> Request_ExtConOper(int mode, const Bytes& ParameterRandom, const Bytes& cash,
                                                const Bytes& appendData, int time);
  std::optional<std::string> Request_DataEnc(int first, int TimeOut, int Mode, const Bytes& ParameterRandom,
                                             const Bytes& data);
  std::optional<std::string> Request_PrtData(int package, int totalPackage, int count, const Bytes& data);
  std::optional<std::string> display(const std::string& utf8Text, int timer);
  std::optional<std::string> startDetector(int ctrlMode, const Bytes& random, const Bytes& data, int time);
  std::optional<std::string> f2f_getMiWenCiKa(int ctrlMode, int tiemout, const Bytes& rand,
                                              const Bytes& fjData);
  std::optional<std::string> Request_ThroughOrders(int first, int OrdersIndex, const Bytes& OrdersData,
                                                   int TimeOut);
  std::optional<std::string> UpdateTerminalParameters(int first, int pageNum, const Bytes& page, int time);
  std::optional<std::string> secondIssuance(const std::array<uint8_t, 2>& head, const Bytes& data, int time);
  // `CtrlMode` is the 4-byte control mode; the date and time are the phone's local calendar now.
  std::optional<std::string> stat_ZedAverir(int mode, int PINKeyIndex, int DESKeyInex, int MACKeyIndex,
                                            const std::array<uint8_t, 4>& CtrlMode,
                                            const Bytes& ParameterRandom, const Bytes& cash,
                                            const Bytes& appendData, int time, const Transactioninfo& info);
  std::optional<std::string> Request_ReNewTMK(const Bytes& key, int time);
  std::optional<std::string> Request_ReNewTMK2(const std::vector<int>& indexes,
                                               const std::vector<std::string>& MainKeys, int time);

  // A print job of receipt lines (UTF-8; encoded for the reader's printer). Started: the first
  // package's text is in `firstPackage`. A line over 200 bytes or under 2, or an encoding failure,
  // refuses the job; more than 1500 bytes of text gives TooLong (reported to the listener).
  PrintResult rmPrint2(const std::vector<std::string>& lines, int copies, std::string& firstPackage);
  // The package the reader asks for (list position `position`), numbered `package` of `total`.
  std::optional<std::string> printPackage(size_t position, int package, int total);

  // The 8-byte exclusive-or fold of data padded with zeros.
  static std::array<uint8_t, 8> macFold(const uint8_t* data, size_t n);

 private:
  // Where the MAC argument goes: nowhere, after the fold (only when data is given), or always.
  enum class MacBytes { None, WithData, Always };
  std::optional<std::string> buildMacRequest(int mode, int kind, int keyIndex, const Bytes& random,
                                             const Bytes& data, const Bytes& mac, MacBytes macBytes);
  Side side_;
  KeptRequestValues kept_;
  PrintJob job_;
};

// GB 18030 bytes of UTF-8 text (the readers' display and printer encoding); nullopt when the text
// cannot be encoded.
std::optional<Bytes> toGb18030(const std::string& utf8);

}  // namespace lumo::ovrin
