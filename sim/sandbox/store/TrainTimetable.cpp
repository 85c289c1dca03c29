/*
 * Builds the sandbox's fixed railway data in memory and renders its station list as JSON. A few
 * route lines are expanded into one train per departure, with arrival time, seat classes and
 * prices worked out from the line's journey minutes and base price. Both lists are function-local
 * statics: built at the first call, then shared by const reference. stationFileJson groups that
 * same station list, so an added station reaches the file by itself.
 */
#include "sim/sandbox/store/TrainTimetable.h"

#include <fmt/format.h>

#include <map>
#include <nlohmann/json.hpp>

namespace lumo::sandbox {

namespace {

// One line of the timetable: every train of it runs the same journey.
struct RouteLine {
  const char* dep;
  const char* arr;
  int minutes;
  int64_t baseFen;  // second class of a G train
  struct Run {
    const char* trainNo;
    const char* goTime;
  };
  std::vector<Run> runs;
};

// Prices are rounded to half a yuan, as the railway sells them.
int64_t halfYuan(double fen) { return static_cast<int64_t>(fen / 50.0 + 0.5) * 50; }

// Everything is priced from the line's G second class fare. The order of the vector matters,
// because TravelStore saves each index as the class's rank, with second class at 0. A base of
// 55300 gives a G train 55300, 88500 and 174200, and gives a D train 41500 and 66350 before any
// berths.
std::vector<TimetableClass> classesOf(const std::string& trainNo, int64_t base) {
  if (trainNo[0] == 'G')
    return {{"二等座", base, 300}, {"一等座", halfYuan(base * 1.6), 60}, {"商务座", halfYuan(base * 3.15), 10}};
  // D trains leaving in the evening are sleepers (numbers D7xx and D9xx on the long lines).
  const bool sleeper = trainNo.size() == 4 && (trainNo[1] == '7' || trainNo[1] == '9');
  std::vector<TimetableClass> c = {{"二等座", halfYuan(base * 0.75), 300}, {"一等座", halfYuan(base * 1.2), 60}};
  // D701 has four characters with a 7 in second place, so it gets berths; D7001 has five
  // characters and D311 has a 3 there, so both keep two classes.
  if (sleeper) {
    c.push_back({"动卧上铺", halfYuan(base * 1.4), 40});
    c.push_back({"动卧下铺", halfYuan(base * 1.55), 40});
  }
  return c;
}

std::string clockAfter(const std::string& hhmm, int minutes) {
  const int start = std::stoi(hhmm.substr(0, 2)) * 60 + std::stoi(hhmm.substr(3, 2));
  // The remainder wraps arrivals past midnight and drops the change of day: 19:30 plus 707 minutes
  // is 1877, less 1440 is 437, so 07:17.
  const int end = (start + minutes) % (24 * 60);
  return fmt::format("{:02d}:{:02d}", end / 60, end % 60);
}

}  // namespace

const std::vector<TimetableStation>& TrainTimetable::stations() {
  static const std::vector<TimetableStation> list = {
      {"安庆", "AQH", "aq", false},      {"鞍山", "AST", "as", false},      {"北京", "BJP", "bj", true},
      {"北京南", "VNP", "bjn", false},   {"北京西", "BXP", "bjx", false},   {"包头", "BTC", "bt", false},
      {"成都东", "ICW", "cdd", true},    {"长沙南", "CWQ", "csn", false},   {"重庆北", "CUW", "cqb", false},
      {"长春", "CCT", "cc", false},      {"大连", "DLT", "dl", false},      {"东莞", "DAQ", "dg", false},
      {"福州", "FZS", "fz", false},      {"广州南", "IZQ", "gzn", true},    {"贵阳北", "KQW", "gyb", false},
      {"杭州东", "HGH", "hzd", true},    {"哈尔滨西", "VAB", "hebx", false}, {"合肥南", "ENH", "hfn", false},
      {"济南西", "JGK", "jnx", false},   {"昆明南", "KOM", "kmn", false},   {"兰州西", "LAJ", "lzx", false},
      {"洛阳龙门", "LLF", "lylm", false}, {"南京南", "NKH", "njn", true},    {"南昌西", "NXG", "ncx", false},
      {"宁波", "NGH", "nb", false},      {"南宁东", "NFZ", "nnd", false},   {"青岛", "QDK", "qd", false},
      {"上海虹桥", "AOH", "shhq", true}, {"深圳北", "IOQ", "szb", true},    {"沈阳北", "SBT", "syb", false},
      {"苏州", "SZH", "sz", false},      {"石家庄", "SJP", "sjz", false},   {"三亚", "SEQ", "sy", false},
      {"天津", "TJP", "tj", false},      {"太原南", "TNV", "tyn", false},   {"武汉", "WHN", "wh", true},
      {"无锡东", "WGH", "wxd", false},   {"西安北", "EAY", "xab", false},   {"厦门北", "XKS", "xmb", false},
      {"徐州东", "UUH", "xzd", false},   {"郑州东", "ZAF", "zzd", false},   {"珠海", "ZHQ", "zh", false},
  };
  return list;
}

const std::vector<TimetableTrain>& TrainTimetable::trains() {
  static const std::vector<TimetableTrain> list = [] {
    // Train numbers must be unique over all lines, since TravelStore inserts them under a primary
    // key and a repeat would make the seeding fail.
    const std::vector<RouteLine> lines = {
        {"北京", "上海虹桥", 707, 55300, {{"D701", "19:30"}, {"D705", "20:05"}, {"D709", "21:17"}, {"D311", "08:15"}, {"D313", "13:40"}}},
        {"上海虹桥", "北京", 712, 55300, {{"D702", "19:25"}, {"D706", "20:10"}, {"D312", "09:00"}, {"D314", "14:30"}}},
        {"北京南", "上海虹桥", 268, 55300, {{"G1", "07:00"}, {"G3", "09:00"}, {"G5", "12:00"}, {"G7", "14:00"}, {"G11", "17:00"}}},
        {"上海虹桥", "北京南", 272, 55300, {{"G2", "07:00"}, {"G4", "10:00"}, {"G6", "13:00"}, {"G8", "16:00"}}},
        {"北京西", "广州南", 486, 86250, {{"G79", "10:00"}, {"G81", "13:00"}, {"D901", "20:00"}}},
        {"广州南", "北京西", 492, 86250, {{"G80", "10:00"}, {"D902", "19:45"}}},
        {"上海虹桥", "杭州东", 45, 7300, {{"G7301", "06:50"}, {"G7303", "09:30"}, {"D3101", "11:05"}, {"D3103", "15:20"}}},
        {"杭州东", "上海虹桥", 47, 7300, {{"G7302", "08:10"}, {"D3102", "16:40"}}},
        {"广州南", "深圳北", 36, 7450, {{"G6001", "08:00"}, {"G6003", "12:30"}, {"D7001", "10:10"}, {"D7003", "18:40"}}},
        {"深圳北", "广州南", 38, 7450, {{"G6002", "09:20"}, {"D7002", "17:05"}}},
        {"南京南", "武汉", 200, 23650, {{"G581", "08:30"}, {"D3051", "14:15"}}},
        {"武汉", "南京南", 205, 23650, {{"G582", "09:45"}, {"D3052", "15:30"}}},
        {"成都东", "重庆北", 90, 15400, {{"G8501", "07:40"}, {"D5101", "16:20"}}},
    };
    std::vector<TimetableTrain> out;
    for (const auto& line : lines)
      for (const auto& run : line.runs) {
        TimetableTrain t;
        t.trainNo = run.trainNo;
        t.dep = line.dep;
        t.arr = line.arr;
        t.goTime = run.goTime;
        t.toTime = clockAfter(run.goTime, line.minutes);
        t.minutes = line.minutes;
        t.classes = classesOf(t.trainNo, line.baseFen);
        // The late sleeper to Shanghai is always full.
        t.soldOut = t.trainNo == "D709";
        out.push_back(std::move(t));
      }
    return out;
  }();
  return list;
}

std::string TrainTimetable::stationFileJson() {
  nlohmann::ordered_json groups = nlohmann::ordered_json::object();
  groups["热门"] = nlohmann::ordered_json::array();
  std::map<std::string, nlohmann::ordered_json> letters;
  for (const auto& s : stations()) {
    nlohmann::ordered_json entry = {{"STATIONNAME", s.name}, {"STATIONCODE", s.code}, {"FULLCODE", s.fullCode}};
    // A hot station is listed twice, here and under its letter, while the summary count takes it
    // once.
    if (s.hot) groups["热门"].push_back(entry);
    // fullCode must start with a lower-case ASCII letter for this to give a capital: "shhq" goes
    // to S.
    std::string letter(1, static_cast<char>(s.fullCode[0] - 'a' + 'A'));
    letters[letter].push_back(entry);
  }
  // std::map hands the letters over in alphabetical order and ordered_json keeps insertion order,
  // so the hot group stays first. A letter without stations gets no group.
  for (auto& [letter, list] : letters) groups[letter] = list;
  nlohmann::ordered_json file = {{"summary", {{"version", kStationVersion}, {"count", stations().size()}}},
                                 {"resultBean", groups}};
  return file.dump();
}

std::string TrainTimetable::durationText(int minutes) {
  // Neither part is padded or left out: 45 minutes gives 0小时45分 and 605 gives 10小时5分.
  return std::to_string(minutes / 60) + "小时" + std::to_string(minutes % 60) + "分";
}

}  // namespace lumo::sandbox
