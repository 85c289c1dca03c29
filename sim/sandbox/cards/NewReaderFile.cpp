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
  cards.push_back({{"id", "good"}, {"pan", "6222600110012345678"}, {"expiry", "3012"}, {"name", "ZHANG/SAN"},
                   {"serviceCode", "101"}, {"pin", "123456"}, {"outcome", "approve"}});
  cards.push_back({{"id", "decline"}, {"pan", "6222600110087654321"}, {"expiry", "3012"}, {"name", "LI/SI"},
                   {"serviceCode", "101"}, {"pin", "123456"}, {"outcome", "decline"}});
  // A chip card's stripe (service code 2xx): a swipe of it asks whether it is a stripe-only card.
  cards.push_back({{"id", "chip-stripe"}, {"pan", "6222600110055555555"}, {"expiry", "3012"}, {"name", "WANG/WU"},
                   {"serviceCode", "201"}, {"pin", "123456"}, {"outcome", "approve"}});
  // The audio-jack swipe reader: its serial is the part of its KSN the reader reports as one.
  const std::string ksn = newKsn();
  json readers = json::array();
  readers.push_back({{"name", "swipe"}, {"family", "rivar-swipe"}, {"typeCode", 4}, {"serial", ksn.substr(4, 16)},
                     {"ksn", ksn}, {"bdk", randomHex(16, true)}});
  // The RuiYu audio-jack reader: its PSAM number is the KSN it reports; its track and MAC keys.
  readers.push_back({{"name", "ruiyu"}, {"family", "ruiyu"}, {"typeCode", 5}, {"psam", randomHex(8, true)},
                     {"trackKey", randomHex(16, true)}, {"macKey", randomHex(16, true)}});
  // The ZF200 Bluetooth reader: it reports its PSAM number as its serial; its key group 1 of file 1
  // holds "mainKey" as if injected.
  const std::string psam = "8" + decimalDigits(15);
  readers.push_back({{"name", "zf200"}, {"family", "zf200"}, {"typeCode", 23}, {"serial", psam}, {"psam", psam},
                     {"terminalId", decimalDigits(8)}, {"mainKey", randomHex(16, true)}});
  // The R70 Bluetooth reader: terminal and PSAM numbers, and its terminal master key (it sends it
  // to the phone under the firmware's transport key).
  readers.push_back({{"name", "r70"}, {"family", "r70"}, {"typeCode", 25}, {"psam", "8" + decimalDigits(15)},
                     {"terminalId", decimalDigits(8)}, {"mainKey", randomHex(16, true)}});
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
