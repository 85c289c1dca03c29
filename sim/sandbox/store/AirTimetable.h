#pragma once
// The sandbox's own airline network: about thirty airports (the same list the client ships as
// "detailAirports"), the airlines of "Air2Code", and a fixed schedule between every two airports
// (flight numbers, aircraft, times, stop flag, fees and three to five seat classes with their
// prices and seats a day). The schedule is worked out from the airport pair, so nothing but the
// seats taken and the orders is stored.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lumo::sandbox {

struct Airport {
  const char* name;   // "APNAME"
  const char* code;   // "APCODE", three letters
  const char* latin;  // "APENAME"
};

struct Airline {
  const char* code;  // the flight numbers' prefix
  const char* name;
};

struct AirSeatClass {
  std::string seat;  // "SEAT"
  std::string zk;    // "ZK": the sale price in percent of the standard price
  int64_t standFen = 0, saleFen = 0, costFen = 0;
  int64_t seatsPerDay = 0;
};

struct AirFlight {
  std::string flightNo, dep, arr, ptype, goTime, toTime;  // airport codes; "HH:MM"
  bool stops = false;
  int64_t jjFen = 0, ryFen = 0;  // airport construction and fuel fees
  std::vector<AirSeatClass> classes;
};

struct AirInsurance {
  const char* text;
  int64_t priceFen;  // "INSURE"
  int64_t costFen;   // "INSURE_COST"
};

class AirTimetable {
 public:
  static constexpr int kDaysOnSale = 61;  // today and the 60 days after it
  static const std::vector<Airport>& airports();
  static const std::vector<Airline>& airlines();
  static const Airport* airport(const std::string& code);
  // Every day's flights from `dep` to `arr` (airport codes), earliest first; none for an unknown
  // airport or the same one twice.
  static std::vector<AirFlight> flights(const std::string& dep, const std::string& arr);
  static std::optional<AirFlight> flight(const std::string& dep, const std::string& arr, const std::string& flightNo);
  static const AirInsurance& insurance();
};

}  // namespace lumo::sandbox
