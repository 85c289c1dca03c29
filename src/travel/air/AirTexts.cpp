/*
 * Holds the air ticket rules that need no screen, as static functions that keep no state: they
 * work on the values handed in and on two package lists. A chosen flight and seat class become one
 * flat dict in flightRecord, and orderFields later reads such a dict together with the passengers
 * gathered through addPassenger. The result is either a request of separator-joined texts or a
 * message that refuses the order, so a caller has to test which of the two it got.
 */
#include "travel/air/AirTexts.h"

#include <algorithm>

#include "platform/core/Bundle.h"
#include "platform/core/TextFolding.h"
#include "travel/train/TrainOrderTexts.h"

namespace lumo {

using platform::Value;

namespace {

bool holdsSeparator(const std::string& s) { return s.find_first_of("|^") != std::string::npos; }

// An empty field keeps its place, which the positional texts built from this rely on: "a", "" and
// "b" joined by "|" give "a||b".
std::string joined(const std::vector<std::string>& fields, const char* sep) {
  std::string out;
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? sep : "") + fields[i];
  return out;
}

}  // namespace

// The first matching code in the dict's iteration order wins. With an entry that names CA as X,
// flight CA1234 becomes XCA1234: the name goes in front and the number keeps its code.
std::string AirTexts::airName(const std::string& flight) {
  const auto codes = platform::Bundle::plist("Air2Code");
  if (!codes || !codes->isDict()) return flight;
  for (const auto& [code, name] : codes->asDict())
    // Every flight number begins with an empty code: such an entry would name every flight after it.
    if (!code.empty() && flight.compare(0, code.size(), code) == 0) return name.asString() + flight;
  return flight;
}

Value::Array AirTexts::packageAirports() {
  const auto list = platform::Bundle::plist("detailAirports");
  Value::Array out;
  if (!list || !list->isArray()) return out;
  for (const auto& airport : list->asArray())
    if (airport.isDict()) out.push_back(airport);
  return out;
}

Value::Array AirTexts::filterAirports(const Value::Array& all, const std::string& text) {
  Value::Array shown;
  if (text.empty()) {
    shown = all;
  } else {
    // The typed text is a literal prefix, matched ignoring case and accents: quotes or pattern
    // characters in it match themselves.
    for (const char* key : {"APENAME", "APCODE", "APNAME"})
      for (const auto& airport : all) {
        if (!platform::beginsWithFolded(airport.getString(key), text)) continue;
        // With one pass per key, an airport can match up to three times; comparing whole records
        // keeps it to one row.
        if (std::find(shown.begin(), shown.end(), airport) == shown.end()) shown.push_back(airport);
      }
  }
  // Matches arrive grouped by key, so they still need sorting by name. The sort is stable:
  // airports with equal names stay in the order they were gathered.
  std::stable_sort(shown.begin(), shown.end(),
                   [](const Value& a, const Value& b) { return a.getString("APENAME") < b.getString("APENAME"); });
  return shown;
}

Value AirTexts::flightRecord(const Value& searchArgs, const Value& flight, const Value& seatClass,
                             const Value& otherInfo) {
  Value record = Value::dict();
  for (const char* key : {"startCity", "endCity"}) record[key] = searchArgs.getString(key);
  // Copied only when present, so an absent flight field leaves no key, while both city names are
  // written in every case. The seat class has to follow this step for its own entry to win when
  // both hold the same key.
  for (const char* key : {"FLIGHT", "GO_TIME", "TO_TIME", "IS_JT", "JJ", "RY", "PTYPE"})
    if (const Value* v = flight.find(key)) record[key] = *v;
  if (seatClass.isDict())
    for (const auto& [key, v] : seatClass.asDict()) record[key] = v;
  for (const char* key : {"DATE", "ARR", "DEP"})
    if (const Value* v = otherInfo.find(key)) record[key] = *v;
  // Without an offer the record simply has no insurance keys.
  const Value* offers = otherInfo.find("OTHER") ? otherInfo["OTHER"].find("INSURE") : nullptr;
  if (offers && offers->isArray() && !offers->empty() && (*offers)[0].isDict())
    for (const auto& [key, v] : (*offers)[0].asDict()) record[key] = v;
  return record;
}

AirTexts::Added AirTexts::addPassenger(Value::Array& passengers, const Value& traveller) {
  // Recognised by its CID: a traveller edited in the book since it was added is the same one.
  const std::string cid = traveller.getString("CID");
  // Travellers without a CID count as the same only when their whole records are equal. This runs
  // before the limit check, so choosing one of four listed passengers again gives AlreadyListed,
  // not TooMany.
  for (const auto& p : passengers)
    if (p.getString("CID") == cid && (!cid.empty() || p == traveller)) return Added::AlreadyListed;
  if (passengers.size() >= kMostPassengers) return Added::TooMany;
  passengers.push_back(traveller);
  return Added::Added;
}

// Each passenger becomes a record of 14 fields joined by "|", and the records are joined by "^":
// two passengers make 28 fields with one "^" after the 14th. Fares, charges and insurance come
// from the flight record, so they are the same for each passenger.
std::variant<Value, std::string> AirTexts::orderFields(const std::string& mobileNo, const Value& record,
                                                       const Value& contact, const Value::Array& passengers) {
  auto r = [&](const char* key) { return record.getString(key); };
  const std::vector<std::string> flight = {r("FLIGHT"), r("PTYPE"),   r("DATE"),    r("DEP"),    r("ARR"),
                                           r("startCity"), r("endCity"), r("GO_TIME"), r("TO_TIME")};
  const std::vector<std::string> seat = {r("SEAT"), r("ZK"), r("PRICE_STAND")};
  const std::vector<std::string> contactFields = {contact.getString("name"), contact.getString("phone")};
  const std::string insurance = r("TEXT") + "-" + r("INSURE") + "-" + r("INSURE_COST");
  std::vector<std::string> records;
  // Gathers the single fields before they are joined, since afterwards a stray separator could not
  // be told from a real one. The mobile number is not among them because it travels as an entry of
  // its own.
  std::vector<std::string> checked = contactFields;
  for (const auto& p : passengers) {
    const std::vector<std::string> fields = {"adu",          p.getString("CNAME"), p.getString("PIDTYPE"),
                                             p.getString("PID"), "",           r("PRICE_SALE"),
                                             r("PRICE_COST"), r("RY"),          r("JJ"),
                                             insurance,      "0",                 "0",
                                             "0",            "0"};
    checked.insert(checked.end(), fields.begin(), fields.end());
    records.push_back(joined(fields, "|"));
  }
  checked.insert(checked.end(), flight.begin(), flight.end());
  checked.insert(checked.end(), seat.begin(), seat.end());
  // A separator inside a field would shift every field after it.
  if (std::any_of(checked.begin(), checked.end(), holdsSeparator)) return std::string(TrainOrderTexts::kSeparatorMessage);
  return Value::dict({{"application", "ZERAMakeAirOrder"},
                      {"mobileNo", mobileNo},
                      {"flight_info", joined(flight, "|")},
                      {"seat_info", joined(seat, "|")},
                      {"contactInfo", joined(contactFields, "|")},
                      {"passenageInfo", joined(records, "^")},
                      {"expInfo", "0|||||"},
                      {"obj_loading", "加载中,请稍等"}});
}

}  // namespace lumo
