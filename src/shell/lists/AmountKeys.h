#pragma once
// The typing rule of every amount field: each key typed into an amount in yuan is read as the
// person meant it or refused with a message saying why.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ui/TextField.h"
#include "platform/ui/TextView.h"

namespace lumo {

// Amounts are yuan with at most two decimals; a typed key goes at the end of the amount,
// whatever the cursor. Digits and "." are taken as they are; full-width digits ("０"-"９") and
// the full stops of Chinese input ("．", "。") as the digit and the point they stand for. Every
// other key is refused with a short message: a comma or a space (an amount has no separators,
// and "12,50" may mean 12.50 or 1250), any other character, a second point, a third decimal, an
// amount above the field's largest. A refused key never lets the digits after it slide into its
// place: once a key is refused, digits wait until the text changes (a deletion or a "."), so
// "12,50" leaves 12 and the message, never 1250. A replacement of several characters is a paste
// (the terminal's `type`): it goes in whole, or, when any of its characters would be refused,
// not at all, the text as it was and the message saying why ("1,234.5" leaves the field as it
// was, never 1.5).
class AmountKeys {
 public:
  struct Typed {
    std::optional<std::string> text;  // the amount once the key is taken
    std::string refusal;              // otherwise why not, as shown to the person
  };

  // `shown`: the field's text (a "￥" or "¥" sign and a closing "元" are no part of the amount);
  // `maxFen`: the largest amount the field takes (none: the largest an amount can be);
  // `wholeYuan`: the field takes whole yuan only (a number pad has no point): the point is refused.
  Typed type(std::string_view shown, std::string_view replacement, std::optional<int64_t> maxFen,
             bool wholeYuan = false);
  // Editing begins or ends: held digits are free again.
  void release() { held_.reset(); }

  // The rule as a field's delegate applies it: a deletion passes (true, the field deletes);
  // another key sets the field's text or shows the refusal, and the field changes nothing itself
  // (false).
  bool apply(platform::TextField& field, const std::string& replacement, std::optional<int64_t> maxFen,
             bool wholeYuan = false);
  bool apply(platform::TextView& view, const std::string& replacement, std::optional<int64_t> maxFen);

  // The amount in a field's text: without "￥", "¥", spaces and a closing "元".
  static std::string amountPart(std::string_view shown);
  // A refusal as a short message. A refused key does not put the same message on screen again
  // while it shows (the digits held after it would stack it); a refused paste (`again`) is always
  // told: the message showing gives way to it.
  static void showRefusal(const std::string& message, bool again = false);

 private:
  struct Hold {
    std::string at;  // the field's text when a key was refused
    std::string reason;
  };
  std::optional<Hold> held_;
};

// The delegate of a plain text field that holds an amount in yuan.
class AmountFieldDelegate : public platform::TextFieldDelegate {
 public:
  explicit AmountFieldDelegate(std::optional<int64_t> maxFen = std::nullopt) : maxFen_(maxFen) {}
  bool textField(platform::TextField& field, platform::TextRange, const std::string& replacement) override {
    return keys_.apply(field, replacement, maxFen_);
  }
  void textFieldDidBeginEditing(platform::TextField&) override { keys_.release(); }
  void textFieldDidEndEditing(platform::TextField&) override { keys_.release(); }
  bool textFieldTakesTypingAsPaste(platform::TextField&) override { return true; }

 private:
  AmountKeys keys_;
  std::optional<int64_t> maxFen_;
};

namespace amountkeys {
// What a typed character reads as in a number: a digit (the full-width ones too), the point (".",
// "．" and "。" of Chinese input), a space, a separator (",", "，", "、") or anything else.
enum class KeyKind { Digit, Point, Space, Separator, Other };
struct Key {
  KeyKind kind;
  char ascii = 0;  // the digit or "." it reads as
};
Key readKey(std::string_view character);
inline constexpr const char* kOnlyDigits = "金额只能输入数字和小数点";
inline constexpr const char* kOnePoint = "金额中只能有一个小数点";
inline constexpr const char* kWholeYuan = "金额只能是整数";
inline constexpr const char* kTwoDecimals = "金额最多两位小数";
inline constexpr const char* kNoSpaces = "金额中不能有空格";
// "金额中不能有“，”，小数点请输入“.”" for the comma typed.
std::string noSeparator(std::string_view typed);
// "金额不能超过50000元".
std::string aboveMaximum(int64_t maxFen);
}  // namespace amountkeys

}  // namespace lumo
