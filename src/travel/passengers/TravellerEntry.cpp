/*
 * Checks a traveller's details, builds the request fields that save or update the traveller, and
 * masks an ID number for display. Text is decoded from UTF-8 so that limits count characters, not
 * bytes. requestFields sends the details as they stand without calling check, so a caller has to
 * run check first.
 */
#include "travel/passengers/TravellerEntry.h"

#include <vector>

namespace lumo {

namespace {

// The code points of a UTF-8 text; nullopt for a malformed one.
std::optional<std::vector<char32_t>> travellerCodePoints(const std::string& text) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    int extra = 0;
    char32_t cp = 0;
    if (lead < 0x80) {
      cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, cp = lead & 0x07;
    } else {
      return std::nullopt;
    }
    // Keeps the loop below inside the text: for the two bytes E5 BC the lead wants two more, and 0
    // + 2 >= 2 refuses it.
    if (i + extra >= text.size() && extra > 0) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (c & 0x3F);
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

// Malformed UTF-8 has no character count, so its bytes are counted instead.
size_t travellerLength(const std::string& text) {
  auto cps = travellerCodePoints(text);
  return cps ? cps->size() : text.size();
}

bool travellerHasSeparator(const std::string& text) {
  return text.find_first_of("|^") != std::string::npos;
}

}  // namespace

bool TravellerEntry::nameRefused(const std::string& name) {
  const auto cps = travellerCodePoints(name);
  bool nameOk = cps && cps->size() >= 2 && cps->size() <= 4;
  if (nameOk) {
    // Latin letters, spaces and the middle dot fall outside the range, so "阿·李" is refused
    // although its length of 3 fits.
    for (char32_t cp : *cps) nameOk = nameOk && cp >= 0x4E00 && cp <= 0x9FA5;
  }
  return !nameOk;
}

// With several bad fields only the first is told, in the order name, mobile number, ID number.
// Empty fields fail the length tests too.
std::optional<TravellerEntry::Refusal> TravellerEntry::check() const {
  if (nameRefused(name)) return Refusal{Shown::Toast, "请输入正确的姓名"};
  // A "|" or "^" in either number would split the train and air order texts that carry it, so
  // the server would read every later field of the order shifted.
  if (travellerLength(mobileNo) != 11 || travellerHasSeparator(mobileNo)) {
    return Refusal{Shown::Alert, "输入的手机号码格式错误。"};
  }
  if (travellerLength(pid) != 18 || travellerHasSeparator(pid)) {
    return Refusal{Shown::Alert, "输入的证件号码格式错误。"};
  }
  return std::nullopt;
}

platform::Value TravellerEntry::requestFields(const std::string& callerMobileNo,
                                              const std::optional<std::string>& linkManNum) const {
  auto fields = platform::Value::dict({
      {"application", linkManNum ? "UpdateLinkManInfo" : "SaveLinkManInfo"},
      {"mobileNo", callerMobileNo},
      {"linkManName", name},
      {"linkManSex", isMale ? "男" : "女"},
      {"cardType", "二代身份证"},
      {"cardNum", pid},
      {"linkManType", "成人"},
      {"linkManPhone", mobileNo},
      {"sequenceNum", "888"},
      {"obj_loading", "操作中,请稍等"},
  });
  // Present only for an update, matching the application chosen above.
  if (linkManNum) fields["linkManNum"] = *linkManNum;
  return fields;
}

std::string TravellerEntry::maskedPid(const std::string& pid) {
  // Counted in characters, so a number holding a non-ASCII character is never cut inside one.
  const auto cps = travellerCodePoints(pid);
  if (!cps) return pid.size() <= 14 ? pid : pid.substr(0, 6) + "********" + pid.substr(14);
  if (cps->size() <= 14) return pid;
  // Byte offsets of the characters at index 6 and 14, found by skipping continuation bytes. Both
  // exist because more than 14 characters remain here; an 18-character ID keeps its first 6 and
  // last 4.
  size_t sixth = 0, fourteenth = 0, seen = 0;
  for (size_t i = 0; i < pid.size(); ++i) {
    if ((static_cast<unsigned char>(pid[i]) & 0xC0) == 0x80) continue;
    if (seen == 6) sixth = i;
    if (seen == 14) fourteenth = i;
    ++seen;
  }
  return pid.substr(0, sixth) + "********" + pid.substr(fourteenth);
}

}  // namespace lumo
