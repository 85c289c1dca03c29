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

}  // namespace

std::string newReaderFileJson() {
  using json = nlohmann::json;
  json cards = json::array();
  cards.push_back({{"id", "good"}, {"pan", "6222600110012345678"}, {"expiry", "3012"}, {"name", "ZHANG/SAN"},
                   {"serviceCode", "101"}, {"pin", "123456"}, {"outcome", "approve"}});
  cards.push_back({{"id", "decline"}, {"pan", "6222600110087654321"}, {"expiry", "3012"}, {"name", "LI/SI"},
                   {"serviceCode", "101"}, {"pin", "123456"}, {"outcome", "decline"}});
  // The audio-jack swipe reader: its serial is the part of its KSN the reader reports as one.
  const std::string ksn = newKsn();
  json readers = json::array();
  readers.push_back({{"name", "swipe"}, {"family", "rivar-swipe"}, {"typeCode", 4}, {"serial", ksn.substr(4, 16)},
                     {"ksn", ksn}, {"bdk", randomHex(16, true)}});
  // The RuiYu audio-jack reader: its PSAM number is the KSN it reports; its track and MAC keys.
  readers.push_back({{"name", "ruiyu"}, {"family", "ruiyu"}, {"typeCode", 5}, {"psam", randomHex(8, true)},
                     {"trackKey", randomHex(16, true)}, {"macKey", randomHex(16, true)}});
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
