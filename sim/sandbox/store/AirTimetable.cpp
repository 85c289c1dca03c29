/*
 * Computes a flight schedule from nothing but the two airport codes. A hash of the pair sets the
 * duration, the base price and, off the busiest routes, the number of flights; a value mixed from
 * it for each flight picks number, aircraft, departure and seat classes. Nothing is stored and no
 * date enters, so flight() can rebuild a route and find again what flights() listed.
 */
#include "sim/sandbox/store/AirTimetable.h"

#include <fmt/format.h>

#include <set>

namespace lumo::sandbox {

namespace {

// Airports with the most routes get more flights a day.
const std::set<std::string>& hubAirports() {
  static const std::set<std::string> hubs = {"PEK", "PKX", "SHA", "PVG", "CAN", "SZX", "CTU"};
  return hubs;
}

// A stable number of an airport pair (FNV-1a), so every run of the sandbox has the same schedule.
uint32_t routeHash(const std::string& dep, const std::string& arr) {
  // Direction counts: PEK>SHA and SHA>PEK hash differently and get separate schedules. The
  // multiplication is meant to wrap at 32 bits.
  uint32_t h = 2166136261u;
  for (char ch : dep + ">" + arr) {
    h ^= static_cast<unsigned char>(ch);
    h *= 16777619u;
  }
  return h;
}

// Rounds to the nearest 1000 fen, halves upwards: 85500 becomes 86000. The cast truncates, so this
// holds for amounts of zero or more.
int64_t roundTenYuan(double fen) { return static_cast<int64_t>(fen / 1000.0 + 0.5) * 1000; }

std::string clockText(int minutes) {
  minutes %= 24 * 60;
  return fmt::format("{:02d}:{:02d}", minutes / 60, minutes % 60);
}

std::vector<AirSeatClass> classesFor(uint32_t h, int64_t economyFen) {
  struct Kind {
    const char* seat;
    int zk;
    double ofEconomy;  // standard price against the economy one
    int64_t seats;
  };
  static const Kind kinds[] = {{"F", 100, 2.5, 8}, {"Y", 100, 1.0, 80}, {"B", 85, 1.0, 30}, {"M", 70, 1.0, 20},
                               {"K", 50, 1.0, 6}};
  // F and Y always; then one to three of the discount classes.
  const size_t count = 3 + h % 3;
  std::vector<AirSeatClass> out;
  for (size_t i = 0; i < count; ++i) {
    const Kind& k = kinds[i];
    AirSeatClass c;
    c.seat = k.seat;
    c.zk = std::to_string(k.zk);
    c.standFen = roundTenYuan(economyFen * k.ofEconomy);
    c.saleFen = roundTenYuan(c.standFen * k.zk / 100.0);
    // For an economy price of 114000 fen, class B sells at 96900 rounded to 97000; 3 % is 2910,
    // cut to 2900, so the cost is 94100. The integer divisions must run left to right.
    c.costFen = c.saleFen - c.saleFen * 3 / 100 / 100 * 100;  // the agent's 3 %, whole yuan
    c.seatsPerDay = k.seats;
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace

const std::vector<Airport>& AirTimetable::airports() {
  static const std::vector<Airport> list = {
      {"北京首都", "PEK", "BEIJING"},       {"北京大兴", "PKX", "BEIJINGDAXING"},    {"上海虹桥", "SHA", "SHANGHAIHONGQIAO"},
      {"上海浦东", "PVG", "SHANGHAIPUDONG"}, {"广州白云", "CAN", "GUANGZHOU"},        {"深圳宝安", "SZX", "SHENZHEN"},
      {"成都双流", "CTU", "CHENGDU"},       {"重庆江北", "CKG", "CHONGQING"},        {"杭州萧山", "HGH", "HANGZHOU"},
      {"西安咸阳", "XIY", "XIAN"},          {"昆明长水", "KMG", "KUNMING"},          {"南京禄口", "NKG", "NANJING"},
      {"武汉天河", "WUH", "WUHAN"},         {"长沙黄花", "CSX", "CHANGSHA"},         {"厦门高崎", "XMN", "XIAMEN"},
      {"青岛胶东", "TAO", "QINGDAO"},       {"大连周水子", "DLC", "DALIAN"},         {"沈阳桃仙", "SHE", "SHENYANG"},
      {"哈尔滨太平", "HRB", "HAERBIN"},     {"乌鲁木齐地窝堡", "URC", "WULUMUQI"},   {"三亚凤凰", "SYX", "SANYA"},
      {"海口美兰", "HAK", "HAIKOU"},        {"郑州新郑", "CGO", "ZHENGZHOU"},        {"天津滨海", "TSN", "TIANJIN"},
      {"贵阳龙洞堡", "KWE", "GUIYANG"},     {"南宁吴圩", "NNG", "NANNING"},          {"福州长乐", "FOC", "FUZHOU"},
      {"济南遥墙", "TNA", "JINAN"},         {"兰州中川", "LHW", "LANZHOU"},          {"拉萨贡嘎", "LXA", "LASA"},
  };
  return list;
}

const std::vector<Airline>& AirTimetable::airlines() {
  static const std::vector<Airline> list = {
      {"CA", "国航"}, {"MU", "东航"}, {"CZ", "南航"}, {"HU", "海航"}, {"3U", "川航"},
      {"ZH", "深航"}, {"MF", "厦航"}, {"FM", "上航"}, {"SC", "山航"}, {"9C", "春秋"},
  };
  return list;
}

// The pointer goes into a static list, so it stays valid; an unknown code gives null.
const Airport* AirTimetable::airport(const std::string& code) {
  for (const auto& a : airports())
    if (code == a.code) return &a;
  return nullptr;
}

const AirInsurance& AirTimetable::insurance() {
  static const AirInsurance offer{"航空意外险", 2000, 2000};
  return offer;
}

std::vector<AirFlight> AirTimetable::flights(const std::string& dep, const std::string& arr) {
  std::vector<AirFlight> out;
  if (dep == arr || !airport(dep) || !airport(arr)) return out;
  const uint32_t h = routeHash(dep, arr);
  const bool busy = hubAirports().count(dep) && hubAirports().count(arr);
  // Seven flights need a hub at both ends; other routes get three to five.
  const int count = busy ? 7 : 3 + static_cast<int>(h % 3);
  const int minutes = 90 + static_cast<int>((h >> 4) % 31) * 5;  // 1:30 to 4:00
  const int64_t economyFen = roundTenYuan(minutes * 950.0);
  static const char* kTypes[] = {"320", "738", "321", "333", "789"};
  std::set<std::string> numbers;
  for (int i = 0; i < count; ++i) {
    // Unsigned wrap-around is intended. The first flight uses the route hash itself.
    const uint32_t hi = h + static_cast<uint32_t>(i) * 2654435761u;
    AirFlight f;
    // Steps of 7 through ten airlines don't repeat within a route, unless the sum wraps: from
    // index 3 they go 3, 0, 7, 4.
    const Airline& line = airlines()[(h + i * 7) % airlines().size()];
    // Starts between 1000 and 9999. If the full flight number is already used on this route, the
    // loop tries the next one, going from 9999 to 1.
    uint32_t number = 1000 + (hi >> 8) % 9000;
    while (!numbers.insert(fmt::format("{}{}", line.code, number)).second) number = number % 9999 + 1;
    f.flightNo = fmt::format("{}{}", line.code, number);
    f.dep = dep;
    f.arr = arr;
    f.ptype = kTypes[(hi >> 3) % 5];
    // Spreads departures over 14 hours from 07:00, plus up to 15 minutes. With four flights the
    // step is 210 minutes, so the third leaves between 14:00 and 14:15.
    const int go = 7 * 60 + i * (14 * 60 / count) + static_cast<int>(hi % 4) * 5;
    f.goTime = clockText(go);
    // Only the second and fifth flights of a route longer than 200 minutes stop, which adds 50
    // minutes.
    f.stops = minutes > 200 && i % 3 == 1;
    f.toTime = clockText(go + minutes + (f.stops ? 50 : 0));
    f.jjFen = 5000;
    f.ryFen = minutes <= 120 ? 3000 : 6000;
    f.classes = classesFor(hi, economyFen);
    out.push_back(std::move(f));
  }
  return out;
}

std::optional<AirFlight> AirTimetable::flight(const std::string& dep, const std::string& arr,
                                              const std::string& flightNo) {
  // Rebuilds the whole route and returns a copy, as the list is temporary.
  for (auto& f : flights(dep, arr))
    if (f.flightNo == flightNo) return f;
  return std::nullopt;
}

}  // namespace lumo::sandbox
