/*
 * Turns a filled-in train order into the fields of a save request, and reads the amount out of the
 * reply. checkSubmission comes first, since requestFields looks only for separators and would
 * build a request even with no travellers. requestFields tests the raw values before the three
 * text builders join them, because a stray separator can't be told from a real one afterwards. The
 * functions keep no state between calls.
 */
#include "travel/train/TrainOrderTexts.h"

#include <initializer_list>
#include <vector>

#include "foundation/services/DateText.h"
#include "foundation/services/Money.h"
#include "platform/ui/Text.h"

namespace lumo {

namespace {

// An empty field keeps its place: "a", "" and "b" give "a||b". The flag is needed because testing
// whether the output is still empty would drop the separator after an empty first field.
std::string orderJoined(std::initializer_list<std::string> fields) {
  std::string out;
  bool first = true;
  for (const auto& f : fields) {
    if (!first) out += '|';
    out += f;
    first = false;
  }
  return out;
}

bool orderFieldHasSeparator(const std::string& text) {
  return text.find_first_of("|^") != std::string::npos;
}

// An index past the end reads as empty text, so a short contact list still yields both contact
// fields.
std::string contactEntry(const platform::Value::Array& contactList, size_t index) {
  return index < contactList.size() ? contactList[index].asString() : std::string();
}

}  // namespace

std::optional<std::string> TrainOrderTexts::checkSubmission(size_t travellerCount,
                                                            const platform::Value::Array& contactList) {
  if (travellerCount == 0) return "请添加乘客!";
  // A list with fewer than two entries gets the same message as a blank name or number.
  if (contactList.size() < 2) return "请完善联系人信息!";
  const std::string name = contactEntry(contactList, 0);
  const std::string mobile = contactEntry(contactList, 1);
  if (name.empty() || mobile.empty()) return "请完善联系人信息!";
  // Counted in characters as typed (UTF-16 units): any 11 characters pass.
  if (platform::utf::utf16Length(mobile) != 11) return "输入的手机号码格式错误。";
  return std::nullopt;
}

std::string TrainOrderTexts::trainText(const platform::Value& train, platform::WallTime outDate) {
  return orderJoined({train.getString("TRAIN_NO"), DateText::format(outDate, "yyyy-MM-dd"),
                      train.getString("DEP_STATION"), train.getString("ARR_STATION"),
                      train.getString("GO_TIME"), train.getString("TO_TIME")});
}

std::string TrainOrderTexts::passengerText(const platform::Value::Array& travellers,
                                           const platform::Value& seat, const std::string& insureCost) {
  std::string out;
  for (const auto& t : travellers) {
    // Every record holds nine "|", so the output is empty only before the first traveller, and no
    // "^" leads or trails.
    if (!out.empty()) out += '^';
    // Five fields come from the traveller; the seat's name and price, the two "5" and the
    // insurance cost repeat in each record.
    out += orderJoined({t.getString("CTYPE"), t.getString("CNAME"), t.getString("PIDTYPE"),
                        t.getString("PID"), t.getString("MOBILENO"), seat.getString("NAME"),
                        seat.getString("PRICE"), "5", "5", insureCost});
  }
  return out;
}

std::string TrainOrderTexts::contactText(const platform::Value::Array& contactList) {
  return orderJoined({contactEntry(contactList, 0), contactEntry(contactList, 1)});
}

std::variant<platform::Value, std::string> TrainOrderTexts::requestFields(
    const std::string& mobileNo, const platform::Value& train, platform::WallTime outDate,
    const platform::Value::Array& travellers, const platform::Value& seat, const std::string& insureCost,
    const platform::Value::Array& contactList) {
  // Lists the outside values that the three texts join, ten for the order plus five per traveller,
  // so two travellers give 20. A field added to one of those texts must be added here too, or its
  // separators go unnoticed. The date is left out because its format yields only digits and
  // hyphens, and mobileNo because it travels as a field of its own.
  std::vector<std::string> parts = {train.getString("TRAIN_NO"),    train.getString("DEP_STATION"),
                                    train.getString("ARR_STATION"), train.getString("GO_TIME"),
                                    train.getString("TO_TIME"),     seat.getString("NAME"),
                                    seat.getString("PRICE"),        insureCost,
                                    contactEntry(contactList, 0),   contactEntry(contactList, 1)};
  for (const auto& t : travellers) {
    for (const char* key : {"CTYPE", "CNAME", "PIDTYPE", "PID", "MOBILENO"})
      parts.push_back(t.getString(key));
  }
  // A "|" or "^" inside a field would shift every later field of the order texts the server reads.
  for (const auto& p : parts) {
    if (orderFieldHasSeparator(p)) return std::string(kSeparatorMessage);
  }
  return platform::Value::dict({
      {"application", "SaveTrainOrderInfo"},
      {"mobileNo", mobileNo},
      {"trainInfo", trainText(train, outDate)},
      {"passenageInfo", passengerText(travellers, seat, insureCost)},
      {"contactInfo", contactText(contactList)},
      {"expInfo", "0|||||"},
      {"obj_loading", "操作中,请稍等"},
  });
}

std::optional<int64_t> TrainOrderTexts::amountFen(const std::string& amountText) {
  // Decimals past the fen round to the nearest fen (half up): 1.005 is 101 fen.
  auto fen = fenOfYuanTextRounded(amountText);
  // The sign is tested after rounding, so "0.004" becomes 0 fen and is refused, while "0.005"
  // becomes 1 and passes.
  if (!fen || *fen <= 0) return std::nullopt;
  return fen;
}

}  // namespace lumo
