#include "sim/sandbox/cards/NewReaderFile.h"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"

namespace lumo::sandbox {

namespace {

// A KSN with a random device part and its 21-bit transaction counter at 0.
std::string newKsn() {
  Bytes ksn = randomBytes(10);
  ksn[0] = 0xFF;
  ksn[1] = 0xFF;
  ksn[7] &= 0xE0;
  ksn[8] = 0;
  ksn[9] = 0;
  return toHex(ksn);
}

// n random decimal digits.
std::string decimalDigits(size_t n) {
  std::string out;
  for (uint8_t b : randomBytes(n)) out.push_back(static_cast<char>('0' + b % 10));
  return out;
}

}  // namespace

std::string newReaderFileJson() {
  using json = nlohmann::json;
  json cards = json::array();
  cards.push_back({{"id", "good"},
                   {"pan", "6222600110012345678"},
                   {"expiry", "3012"},
                   {"name", "ZHANG/SAN"},
                   {"serviceCode", "101"},
                   {"pin", "123456"},
                   {"outcome", "approve"},
                   {"balance", "1234567"},  // fen: what a balance enquiry answers
                   {"emvKey", randomHex(16, true)}});
  cards.push_back({{"id", "decline"},
                   {"pan", "6222600110087654321"},
                   {"expiry", "3012"},
                   {"name", "LI/SI"},
                   {"serviceCode", "101"},
                   {"pin", "123456"},
                   {"outcome", "decline"},
                   {"emvKey", randomHex(16, true)}});
  // Chip cards of the old-firmware EMV reader: ATR, applications (AID and label), and the answers
  // of the card to the APDUs a test sends.
  json apdus = {{"00A404000E315041592E5359532E4444463031", "6F1A840E315041592E5359532E4444463031A5088801025F2D027A689000"},
                {"00B2010C00", "70124F07A0000003330101500A556E696F6E5061799000"},
                {"0084000008", "1122334455667788" "9000"}};
  // Each chip card holds its own key ("cardKey"), under which it makes its cryptograms.
  cards.push_back({{"id", "chip"}, {"pan", "6222600110023456789"}, {"expiry", "3012"}, {"name", "WANG/WU"},
                   {"serviceCode", "201"}, {"pin", "123456"}, {"outcome", "approve"},
                   {"atr", "3B6800000073C84013009000"},
                   {"applications", json::array({{{"aid", "A000000333010101"}, {"label", "UNIONPAY DEBIT"}},
                                                 {{"aid", "A000000333010102"}, {"label", "UNIONPAY CREDIT"}}})},
                   {"apdu", apdus}, {"cardKey", randomHex(16, true)}});
  cards.push_back({{"id", "chip-one"}, {"pan", "6222600110034567890"}, {"expiry", "3012"}, {"name", "ZHAO/LIU"},
                   {"serviceCode", "201"}, {"pin", "654321"}, {"outcome", "approve"},
                   {"atr", "3B6800000073C84013009000"},
                   {"applications", json::array({{{"aid", "A000000333010101"}, {"label", "UNIONPAY DEBIT"}}})},
                   {"apdu", apdus}, {"cardKey", randomHex(16, true)}});
  // Credit cards to repay: how fast each may be repaid ("payMode" "01" real time, "02" ordinary
  // only, none when the card does not say).
  cards.push_back({{"id", "credit"}, {"pan", "6225880012345675"}, {"expiry", "3012"}, {"name", "CHEN/QI"},
                   {"serviceCode", "101"}, {"pin", "123456"}, {"outcome", "approve"}, {"kind", "credit"},
                   {"payMode", "01"}});
  cards.push_back({{"id", "credit-slow"}, {"pan", "6225880076543215"}, {"expiry", "3012"}, {"name", "ZHOU/BA"},
                   {"serviceCode", "101"}, {"pin", "123456"}, {"outcome", "approve"}, {"kind", "credit"},
                   {"payMode", "02"}});
  cards.push_back({{"id", "credit-unsure"}, {"pan", "6225880055555552"}, {"expiry", "3012"}, {"name", "WU/JIU"},
                   {"serviceCode", "101"}, {"pin", "123456"}, {"outcome", "approve"}, {"kind", "credit"}});
  // A chip card the issuer declines.
  cards.push_back({{"id", "chip-decline"}, {"pan", "6222600110045678901"}, {"expiry", "3012"}, {"name", "SUN/QI"},
                   {"serviceCode", "201"}, {"pin", "123456"}, {"outcome", "decline"},
                   {"atr", "3B6800000073C84013009000"},
                   {"applications", json::array({{{"aid", "A000000333010101"}, {"label", "UNIONPAY DEBIT"}}})},
                   {"apdu", apdus}, {"cardKey", randomHex(16, true)}});
  // The audio-jack swipe reader: its serial is the part of its KSN the reader reports as one.
  const std::string ksn = newKsn();
  json readers = json::array();
  readers.push_back({{"name", "swipe"}, {"family", "rivar-swipe"}, {"typeCode", 4}, {"serial", ksn.substr(4, 16)},
                     {"ksn", ksn}, {"bdk", randomHex(16, true)}});
  // The old-firmware audio-jack EMV reader: its DUKPT initial key from "bdk" and "ksn".
  const std::string emvKsn = newKsn();
  readers.push_back({{"name", "rovadari0"}, {"family", "rivar-rovadari0"}, {"serial", emvKsn.substr(4, 16)},
                     {"ksn", emvKsn}, {"bdk", randomHex(16, true)}});
  // The old-firmware radio keypad reader: the same kind of keys, its own.
  const std::string radioKsn = newKsn();
  readers.push_back({{"name", "divirod0"},
                     {"family", "rivar-divirod0"},
                     {"serial", radioKsn.substr(4, 16)},
                     {"ksn", radioKsn},
                     {"bdk", randomHex(16, true)}});
  // The RuiYu audio-jack reader: its PSAM number is the KSN it reports; its track and MAC keys.
  readers.push_back({{"name", "ruiyu"}, {"family", "ruiyu"}, {"typeCode", 5}, {"psam", randomHex(8, true)},
                     {"trackKey", randomHex(16, true)}, {"macKey", randomHex(16, true)}});
  // The Ovrin audio-jack readers: type 1 reports a serial and puts its KSN in its card blocks;
  // types 2 and 3 report their PSAM number and a hardware serial (01 02 17 ... marks the printing
  // type 3); each with its track, PIN and MAC keys.
  const std::string ovrinKsn = newKsn();
  readers.push_back({{"name", "ovrin1"}, {"family", "ovrin"}, {"typeCode", 1}, {"serial", randomHex(8, true)},
                     {"ksn", ovrinKsn}, {"trackKey", randomHex(16, true)}, {"macKey", randomHex(16, true)}});
  for (int type : {2, 3}) {
    readers.push_back({{"name", "ovrin" + std::to_string(type)}, {"family", "ovrin"}, {"typeCode", type},
                       {"psam", randomHex(8, true)},
                       {"hardwareSerial", (type == 3 ? "010217" : "010216") + randomHex(7, true)},
                       {"trackKey", randomHex(16, true)}, {"pinKey", randomHex(16, true)},
                       {"macKey", randomHex(16, true)}});
  }
  // The ZF200 Bluetooth reader: it reports its PSAM number as its serial; its key group 1 of file 1
  // holds "mainKey" as if injected.
  const std::string psam = "8" + decimalDigits(15);
  readers.push_back({{"name", "zf200"}, {"family", "zf200"}, {"typeCode", 23}, {"serial", psam}, {"psam", psam},
                     {"terminalId", decimalDigits(8)}, {"mainKey", randomHex(16, true)}});
  // The R70 Bluetooth reader: terminal and PSAM numbers, and its terminal master key (it sends it
  // to the phone under the firmware's transport key).
  readers.push_back({{"name", "r70"}, {"family", "r70"}, {"typeCode", 25}, {"psam", "8" + decimalDigits(15)},
                     {"terminalId", decimalDigits(8)}, {"mainKey", randomHex(16, true)}});
  // The Ovrin Bluetooth reader: its PSAM number and hardware serial travel in its card data (and
  // tell it from an R70); its master key makes the session keys of each card read.
  readers.push_back({{"name", "ovrinbt"}, {"family", "ovrin-bt"}, {"typeCode", 24}, {"psam", randomHex(8, true)},
                     {"hardwareSerial", "010224" + randomHex(7, true)}, {"mainKey", randomHex(16, true)}});
  // The integrated EMV readers: the audio IC reader (type 6), the M360 and M361 with their own
  // keypads (type 21) and the M188 (type 22); each reports the last 16 digits of its KSN as its
  // serial, and its DUKPT initial key comes from "bdk" and "ksn".
  for (const auto& [model, type] : {std::pair{"ic", 6}, {"m360", 21}, {"m361", 21}, {"m188", 22}}) {
    const std::string integratedKsn = newKsn();
    readers.push_back({{"name", model}, {"family", "rivar-integrated"}, {"model", model}, {"typeCode", type},
                       {"serial", integratedKsn.substr(4, 16)}, {"ksn", integratedKsn}, {"bdk", randomHex(16, true)}});
  }
  return json{{"version", 1}, {"cards", cards}, {"readers", readers}}.dump(2) + "\n";
}

std::optional<sim::ReaderFile> loadOrCreateReaderFile(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && !files::writeAtomic(path, newReaderFileJson())) {
    if (error) *error = "cannot write " + path;
    return std::nullopt;
  }
  std::string why;
  auto file = sim::ReaderFile::load(path, &why);
  if (!file && error) *error = path + ": " + why;
  return file;
}

const sim::TestCard* cardWithPan(const sim::ReaderFile& file, const std::string& pan) {
  for (const auto& c : file.cards)
    if (c.pan == pan) return &c;
  return nullptr;
}

}  // namespace lumo::sandbox
