#pragma once
// The reader file: the test cards and every simulated reader's identity and keys, written by the
// sandbox on its first start (readers.json beside deployment.json, mode 0600, never overwritten)
// and named in the deployment file as "readerFile", so that simulated readers and tests use the
// same cards and keys the sandbox checks payments against. Unknown fields are ignored.
//
// {"version": 1,
//  "cards":   [{"id", "pan", "expiry" (YYMM), "name", "serviceCode", "pin", "outcome"}, ...],
//  "readers": [{"name", "family", "typeCode", "serial", "ksn" or "psam", keys ...}, ...]}
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::sandbox {

struct TestCard {
  std::string id;
  std::string pan;
  std::string expiry;  // YYMM
  std::string name;
  std::string serviceCode;
  std::string pin;
  std::string outcome;  // "approve" or "decline"
};

struct ReaderEntry {
  std::string name;
  std::string family;  // e.g. "rivar-swipe"
  int typeCode = 0;
  std::string serial;
  std::string ksn;   // initial KSN, 20 hex digits (DUKPT readers)
  std::string psam;  // PSAM number (readers identified by one)
  nlohmann::json raw;  // the whole entry: the keys a family needs
};

struct ReaderFile {
  std::vector<TestCard> cards;
  std::vector<ReaderEntry> readers;

  static std::optional<ReaderFile> parse(std::string_view json, std::string* error = nullptr);
  // The test cards and one reader per family, with fresh random keys and identities.
  static ReaderFile makeNew();
  std::string toJson() const;
  // Reads `path`, or writes a new file there first when there is none.
  static std::optional<ReaderFile> loadOrCreate(const std::string& path, std::string* error = nullptr);

  const TestCard* cardWithPan(std::string_view pan) const;
};

}  // namespace lumo::sandbox
