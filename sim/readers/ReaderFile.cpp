/*
 * Turns the reader file's JSON text into lists of cards and readers, checking the fields as it
 * goes. Loading from a deployment file first finds the path named there, then reads and parses
 * that file. Parsing is all or nothing: the first bad entry ends it with a reason, and no partly
 * filled object is returned.
 */
#include "sim/readers/ReaderFile.h"

#include <algorithm>
#include <cctype>

#include "platform/core/UserDefaults.h"

namespace lumo::sim {

using platform::Value;

namespace {

bool digits(const std::string& s, size_t min, size_t max) {
  // The cast matters because isdigit is undefined for a negative char, which a non-ASCII byte can
  // be.
  return s.size() >= min && s.size() <= max &&
         std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Returning nullopt_t lets a caller report the reason and return an empty optional in one
// statement.
std::nullopt_t fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return std::nullopt;
}

}  // namespace

std::optional<ReaderFile> ReaderFile::parse(std::string_view json, std::string* error) {
  const auto root = Value::parseJson(json);
  if (!root || !root->isDict()) return fail(error, "the reader file is not a JSON object");
  if (root->getInt("version") != 1) return fail(error, "unknown reader file version");
  ReaderFile file;
  for (const Value& c : (*root)["cards"].asArray()) {
    // Aggregate initialisation follows the declaration order of TestCard, so a field added there
    // must be added at the same place here. The last element copies the whole entry into raw.
    TestCard card{c.getString("id"),          c.getString("pan"), c.getString("expiry"),  c.getString("name"),
                  c.getString("serviceCode"), c.getString("pin"), c.getString("outcome"), c};
    if (card.id.empty() || !digits(card.pan, 12, 19) || !digits(card.expiry, 4, 4) ||
        !(card.serviceCode.empty() || digits(card.serviceCode, 3, 3)))
      return fail(error, "card \"" + card.id + "\" is incomplete");
    file.cards.push_back(std::move(card));
  }
  for (const Value& r : (*root)["readers"].asArray()) {
    ReaderEntry entry{r.getString("name"),
                      r.getString("family"),
                      static_cast<int>(r.getInt("typeCode")),
                      r.getString("serial"),
                      r.getString("ksn"),
                      r.getString("psam"),
                      r};
    if (entry.name.empty() || entry.family.empty())
      return fail(error, "a reader entry has no name or family");
    file.readers.push_back(std::move(entry));
  }
  return file;
}

std::optional<ReaderFile> ReaderFile::load(const std::string& path, std::string* error) {
  const auto text = platform::readFile(path);
  if (!text) return fail(error, "cannot read " + path);
  return parse(*text, error);
}

// An unreadable file, invalid JSON and an empty path all give nullopt, so fromDeployment reports
// the same reason for each.
std::optional<std::string> ReaderFile::pathFromDeployment(const std::string& deploymentPath) {
  const auto text = platform::readFile(deploymentPath);
  if (!text) return std::nullopt;
  const auto root = Value::parseJson(*text);
  if (!root) return std::nullopt;
  const std::string path = root->getString("readerFile");
  if (path.empty()) return std::nullopt;
  return path;
}

std::optional<ReaderFile> ReaderFile::fromDeployment(const std::string& deploymentPath, std::string* error) {
  const auto path = pathFromDeployment(deploymentPath);
  if (!path) return fail(error, "no reader file: the deployment names none");
  return load(*path, error);
}

// Returns the first match, as parsing does not reject duplicate ids. The pointer refers into the
// vector and is invalid once cards is reallocated or the ReaderFile is destroyed.
const TestCard* ReaderFile::card(const std::string& id) const {
  for (const auto& c : cards)
    if (c.id == id) return &c;
  return nullptr;
}

const ReaderEntry* ReaderFile::reader(const std::string& name) const {
  for (const auto& r : readers)
    if (r.name == name) return &r;
  return nullptr;
}

}  // namespace lumo::sim
