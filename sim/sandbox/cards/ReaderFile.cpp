/*
 * Reads the JSON text of test cards and simulated readers into a ReaderFile and writes it back.
 * Parsing stops at the first bad entry and gives no file at all, so a caller does not see a partly
 * filled one. The typed reader fields are a view for lookups, while toJson writes the raw entry,
 * so a change has to reach raw to be saved. loadOrCreate ends by parsing what is on disk, which
 * puts a new file through the same checks as an old one.
 */
#include "sim/sandbox/cards/ReaderFile.h"

#include <sys/stat.h>

#include "sim/sandbox/SandboxCrypto.h"
#include "sim/sandbox/SandboxKeys.h"

namespace lumo::sandbox {

using json = nlohmann::json;

namespace {

// Both bounds are inclusive, and only the ASCII characters 0 to 9 count.
bool digits(const std::string& s, size_t min, size_t max) {
  if (s.size() < min || s.size() > max) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A missing key and a value that is not a string both give an empty text, so a card number written
// as a bare JSON number later fails its digit check.
std::string text(const json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::nullopt_t fail(std::string* error, const std::string& why) {
  if (error) *error = why;
  return std::nullopt;
}

// A KSN with a random device part and its 21-bit transaction counter at 0.
std::string newKsn() {
  Bytes ksn = randomBytes(10);
  ksn[0] = 0xFF;
  ksn[1] = 0xFF;
  // The 21 counter bits are the low five of byte 7 and all of bytes 8 and 9; the mask keeps the
  // top three bits for the device, so 0xB7 becomes 0xA0.
  ksn[7] &= 0xE0;
  ksn[8] = 0;
  ksn[9] = 0;
  return toHex(ksn);
}

}  // namespace

std::optional<ReaderFile> ReaderFile::parse(std::string_view text_, std::string* error) {
  // With exceptions turned off, malformed text gives a discarded value, which the object test
  // below then refuses.
  json root = json::parse(text_, nullptr, false);
  if (!root.is_object()) return fail(error, "the reader file is not a JSON object");
  if (!root.contains("version") || root["version"] != 1) return fail(error, "unknown reader file version");
  ReaderFile file;
  if (root.contains("cards") && root["cards"].is_array()) {
    for (const auto& c : root["cards"]) {
      if (!c.is_object()) return fail(error, "a card is not an object");
      TestCard card{text(c, "id"),          text(c, "pan"), text(c, "expiry"), text(c, "name"),
                    text(c, "serviceCode"), text(c, "pin"), text(c, "outcome")};
      // The service code may be left out, but a PIN is required; name and outcome are taken as
      // they stand.
      if (card.id.empty() || !digits(card.pan, 12, 19) || !digits(card.expiry, 4, 4) ||
          !(card.serviceCode.empty() || digits(card.serviceCode, 3, 3)) || !digits(card.pin, 4, 12))
        return fail(error, "card \"" + card.id + "\" is incomplete");
      file.cards.push_back(std::move(card));
    }
  }
  if (root.contains("readers") && root["readers"].is_array()) {
    for (const auto& r : root["readers"]) {
      if (!r.is_object()) return fail(error, "a reader entry is not an object");
      ReaderEntry e{text(r, "name"), text(r, "family"), 0, text(r, "serial"), text(r, "ksn"), text(r, "psam"), r};
      if (r.contains("typeCode") && r["typeCode"].is_number_integer()) e.typeCode = r["typeCode"].get<int>();
      if (e.name.empty() || e.family.empty()) return fail(error, "a reader entry has no name or family");
      file.readers.push_back(std::move(e));
    }
  }
  return file;
}

ReaderFile ReaderFile::makeNew() {
  ReaderFile f;
  f.cards = {{"good", "6222600110012345678", "3012", "ZHANG/SAN", "101", "123456", "approve"},
             {"decline", "6222600110087654321", "3012", "LI/SI", "101", "123456", "decline"}};
  // The audio-jack swipe reader: its serial is the part of its KSN the reader reports as one.
  const std::string ksn = newKsn();
  // Skips the four hex digits FFFF and takes the other 16 of the KSN's 20.
  ReaderEntry swipe{"swipe", "rivar-swipe", 4, ksn.substr(4, 16), ksn, "", {}};
  // raw is filled by hand because toJson writes nothing else of a reader, and the bdk has no typed
  // field.
  swipe.raw = {{"name", swipe.name}, {"family", swipe.family}, {"typeCode", swipe.typeCode},
               {"serial", swipe.serial}, {"ksn", ksn}, {"bdk", randomHex(16, true)}};
  f.readers.push_back(std::move(swipe));
  return f;
}

std::string ReaderFile::toJson() const {
  json cardsJson = json::array();
  for (const auto& c : cards)
    cardsJson.push_back({{"id", c.id},
                         {"pan", c.pan},
                         {"expiry", c.expiry},
                         {"name", c.name},
                         {"serviceCode", c.serviceCode},
                         {"pin", c.pin},
                         {"outcome", c.outcome}});
  json readersJson = json::array();
  for (const auto& r : readers) readersJson.push_back(r.raw);
  return json{{"version", 1}, {"cards", cardsJson}, {"readers", readersJson}}.dump(2) + "\n";
}

std::optional<ReaderFile> ReaderFile::loadOrCreate(const std::string& path, std::string* error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    ReaderFile fresh = makeNew();
    if (!files::writeAtomic(path, fresh.toJson())) return fail(error, "cannot write " + path);
  }
  auto text_ = files::read(path);
  if (!text_) return fail(error, "cannot read " + path);
  std::string why;
  auto file = parse(*text_, &why);
  if (!file) return fail(error, path + ": " + why);
  return file;
}

const TestCard* ReaderFile::cardWithPan(std::string_view pan) const {
  // The first match wins, and the pointer is good only while the cards vector is unchanged.
  for (const auto& c : cards)
    if (c.pan == pan) return &c;
  return nullptr;
}

}  // namespace lumo::sandbox
