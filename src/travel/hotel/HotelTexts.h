#pragma once
// What the hotel screens compute and write: star labels, the booking total in fen, nights between
// two dates, the text page's document, the hotel telephone's address, order dates and the checks
// of guest and contact names.
#include <cstdint>
#include <optional>
#include <string>

namespace lumo::HotelTexts {

// "三星级", "四星级", "五星级" for 3, 4, 5; "" for ""; "三星以下" for anything else.
std::string starMsg(const std::string& code);

// A yuan text ("100", "100.5", "100.00") as fen; nullopt when it is no amount.
std::optional<int64_t> fenOfYuan(const std::string& yuan);
// Fen as yuan with two decimals ("600.00").
std::string yuanOfFen(int64_t fen);
// The booking total: the room price x rooms x nights, in fen (nullopt for an unreadable price).
std::optional<int64_t> roomTotalFen(const std::string& roomPrice, int rooms, int nights);
// "总价：600.00元 共2间".
std::string priceLabel(int64_t totalFen, int rooms);

// Nights between two "yyyy-MM-dd" dates (a part of a day counts whole); 0 when unreadable.
int dayCount(const std::string& startDate, const std::string& endDate);

// A text for the text page: its markup characters escaped (so it shows as written), then its
// line breaks as "<br>".
std::string textBody(const std::string& text);
// The text page's document: a body of textBody inside html, body and one font element (size "8",
// face "Verdana").
std::string textPage(const std::string& body);

// "telprompt:" and the number when it holds only digits, "-", "+" and blanks (at least one digit);
// nullopt otherwise.
std::optional<std::string> telephoneUrl(const std::string& phone);

// "订单日期：2026-12-13 09:30:15" parts: "yyyyMMdd" as "yyyy-MM-dd" (as sent when it cannot be
// read) and six digits as "HH:mm:ss" (as sent when they are not six digits).
std::string orderDateText(const std::string& yyyymmdd, const std::string& hhmmss);

// The message refusing a guest or contact name holding "|" (the separator of the guest list and
// the contact text); nullopt for a name without it.
std::optional<std::string> guestNameProblem(const std::string& name);
std::optional<std::string> contactNameProblem(const std::string& name);

}  // namespace lumo::HotelTexts
