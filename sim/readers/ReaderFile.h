#pragma once
// The reader file the sandbox writes beside its deployment file: the test cards and every
// simulated reader's identity and keys. Simulated readers of every family load it through this
// one reader; fields a family does not know are kept in `raw` and otherwise ignored.
//
// {"version": 1,
//  "cards":   [{"id", "pan", "expiry" (YYMM), "name", "serviceCode", "pin", "outcome"}, ...],
//  "readers": [{"name", "family", "typeCode", "serial", "ksn" or "psam", keys ...}, ...]}
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Value.h"

namespace lumo::sim {

struct TestCard {
  std::string id;
  std::string pan;
  std::string expiry;  // YYMM
  std::string name;
  std::string serviceCode;
  std::string pin;
  std::string outcome;
  platform::Value raw;
};

struct ReaderEntry {
  std::string name;
  std::string family;
  int typeCode = 0;
  std::string serial;
  std::string ksn;
  std::string psam;
  platform::Value raw;  // the whole entry, keys included
};

class ReaderFile {
 public:
  // Reads and checks the file; nullopt (with a reason) when it cannot be used.
  static std::optional<ReaderFile> load(const std::string& path, std::string* error = nullptr);
  static std::optional<ReaderFile> parse(std::string_view json, std::string* error = nullptr);
  // The "readerFile" named by a deployment settings file, or nullopt.
  static std::optional<std::string> pathFromDeployment(const std::string& deploymentPath);
  // The reader file a deployment settings file names, read and checked.
  static std::optional<ReaderFile> fromDeployment(const std::string& deploymentPath,
                                                  std::string* error = nullptr);

  const TestCard* card(const std::string& id) const;
  const ReaderEntry* reader(const std::string& name) const;

  std::vector<TestCard> cards;
  std::vector<ReaderEntry> readers;
};

}  // namespace lumo::sim
