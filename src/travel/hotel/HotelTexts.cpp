/*
 * Converts server strings and amounts into the texts the hotel screens show, and checks input
 * before it is passed on. The functions hold no state. Money is counted as whole fen in integers:
 * fenOfYuan reads it, roomTotalFen multiplies it, and priceLabel writes it through yuanOfFen, so
 * no binary fractions come in.
 */
#include "travel/hotel/HotelTexts.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "foundation/services/DateText.h"

namespace lumo::HotelTexts {

// Codes are compared as exact text; every other non-empty code falls into the last class.
std::string starMsg(const std::string& code) {
  if (code.empty()) return {};
  if (code == "3") return "三星级";
  if (code == "4") return "四星级";
  if (code == "5") return "五星级";
  return "三星以下";
}

// Reads digits with an optional fraction and refuses signs, spaces and a missing whole part.
// "12.5" gives 1250, "12.500" also 1250, "12.505" and ".5" nothing.
std::optional<int64_t> fenOfYuan(const std::string& yuan) {
  size_t i = 0;
  int64_t whole = 0;
  size_t digits = 0;
  for (; i < yuan.size() && yuan[i] >= '0' && yuan[i] <= '9'; ++i, ++digits) {
    // Nine digits of yuan at most, so price x rooms x nights cannot overflow the fen count.
    if (digits >= 9) return std::nullopt;
    whole = whole * 10 + (yuan[i] - '0');
  }
  if (digits == 0) return std::nullopt;
  int64_t cents = 0;
  if (i < yuan.size()) {
    if (yuan[i] != '.') return std::nullopt;
    ++i;
    int places = 0;
    for (; i < yuan.size(); ++i, ++places) {
      if (yuan[i] < '0' || yuan[i] > '9') return std::nullopt;
      // Beyond the fen only zeros are an amount.
      if (places >= 2) {
        if (yuan[i] != '0') return std::nullopt;
        continue;
      }
      cents = cents * 10 + (yuan[i] - '0');
    }
    // A single place means tenths: the 5 of "12.5" is 50 fen.
    if (places == 1) cents *= 10;
  }
  return whole * 100 + cents;
}

std::string yuanOfFen(int64_t fen) {
  char buf[32];
  // The sign is written apart, because -50 / 100 is 0 and would lose it: -50 becomes "-0.50".
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", fen < 0 ? "-" : "", static_cast<long long>(std::llabs(fen) / 100),
                static_cast<long long>(std::llabs(fen) % 100));
  return buf;
}

std::optional<int64_t> roomTotalFen(const std::string& roomPrice, int rooms, int nights) {
  auto price = fenOfYuan(roomPrice);
  if (!price || rooms < 0 || nights < 0) return std::nullopt;
  return *price * rooms * nights;
}

std::string priceLabel(int64_t totalFen, int rooms) {
  return "总价：" + yuanOfFen(totalFen) + "元 共" + std::to_string(rooms) + "间";
}

// Nights between two dates: 2024-05-01 to 2024-05-04 is 259200 seconds, so 3. An unreadable date
// gives 0.
int dayCount(const std::string& startDate, const std::string& endDate) {
  auto start = DateText::parse(startDate, "yyyy-MM-dd");
  auto end = DateText::parse(endDate, "yyyy-MM-dd");
  if (!start || !end) return 0;
  const double seconds = std::chrono::duration<double>(*end - *start).count();
  if (seconds <= 0) return 0;  // a leave date before check-in would make the total negative
  return static_cast<int>(std::ceil(seconds / 86400.0));
}

// Escapes in one pass; a second call would escape the "&" of its own output. Bytes of UTF-8
// Chinese text never match these ASCII cases.
std::string textBody(const std::string& text) {
  std::string body;
  for (char ch : text) {
    switch (ch) {
      case '&': body += "&amp;"; break;
      case '<': body += "&lt;"; break;
      case '>': body += "&gt;"; break;
      case '"': body += "&quot;"; break;
      case '\'': body += "&#39;"; break;
      case '\n': body += "<br>"; break;
      default: body += ch;
    }
  }
  return body;
}

std::string textPage(const std::string& body) {
  return "<html><body><font size=\"8\" face=\"Verdana\">" + body + "</font></body></html>";
}

// Needs at least one digit, so "" and "+-" are refused, as is any letter.
std::optional<std::string> telephoneUrl(const std::string& phone) {
  bool digit = false;
  for (char ch : phone) {
    if (ch >= '0' && ch <= '9') digit = true;
    else if (ch != '-' && ch != '+' && ch != ' ') return std::nullopt;
  }
  if (!digit) return std::nullopt;
  return "telprompt:" + phone;
}

// "20240105" and "093000" give "2024-01-05 09:30:00"; a part of another shape is shown unchanged.
std::string orderDateText(const std::string& yyyymmdd, const std::string& hhmmss) {
  auto allDigits = [](const std::string& s, size_t n) {
    if (s.size() != n) return false;
    for (char ch : s)
      if (ch < '0' || ch > '9') return false;
    return true;
  };
  const std::string date = allDigits(yyyymmdd, 8)
                               ? yyyymmdd.substr(0, 4) + "-" + yyyymmdd.substr(4, 2) + "-" + yyyymmdd.substr(6, 2)
                               : yyyymmdd;
  const std::string time =
      allDigits(hhmmss, 6) ? hhmmss.substr(0, 2) + ":" + hhmmss.substr(2, 2) + ":" + hhmmss.substr(4, 2) : hhmmss;
  return date + " " + time;
}

// An empty result means no objection; an empty name passes too.
std::optional<std::string> guestNameProblem(const std::string& name) {
  if (name.find('|') == std::string::npos) return std::nullopt;
  return std::string("房客姓名不能包含“|”");
}

std::optional<std::string> contactNameProblem(const std::string& name) {
  if (name.find('|') == std::string::npos) return std::nullopt;
  return std::string("联系人姓名不能包含“|”");
}

}  // namespace lumo::HotelTexts
