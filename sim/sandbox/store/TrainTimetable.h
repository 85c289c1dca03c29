#pragma once
// The sandbox's own railway: its station list (a newer version than the one the client ships,
// with more stations) and its timetable of G and D trains between those stations, with the seat
// classes, prices and seats each class offers a day. Seeded into the database when the travel
// tables are first made.
#include <cstdint>
#include <string>
#include <vector>

namespace lumo::sandbox {

struct TimetableStation {
  const char* name;
  const char* code;      // telegraph code
  const char* fullCode;  // letter code the picker searches
  bool hot;
};

struct TimetableClass {
  std::string name;
  int64_t priceFen = 0;
  int seatsPerDay = 0;
};

struct TimetableTrain {
  std::string trainNo;
  std::string dep, arr;
  std::string goTime, toTime;  // "HH:MM"
  int minutes = 0;             // journey time
  std::vector<TimetableClass> classes;
  bool soldOut = false;  // every class sold out on every day
};

class TrainTimetable {
 public:
  // The version of the station list below.
  static constexpr const char* kStationVersion = "20260601";
  static const std::vector<TimetableStation>& stations();
  static const std::vector<TimetableTrain>& trains();
  // The station file ("summary"."version", "resultBean" with "热门" and letter groups).
  static std::string stationFileJson();
  // "4小时28分".
  static std::string durationText(int minutes);
};

}  // namespace lumo::sandbox
