/*
 * Turns the replacement text offered to an amount field into either a new field text or a refusal
 * message. apply lets a deletion through and hands everything else to type, which strips the
 * currency marks with amountPart, classifies the characters one by one with readKey and appends
 * them to a working copy. The field is set only once the whole replacement has passed. Between
 * calls the object keeps just held_, which is matched by text alone, so fields sharing one object
 * would share the hold too.
 */
#include "shell/lists/AmountKeys.h"

#include <fmt/format.h>

#include <algorithm>

#include "foundation/protocol/GlobalInfo.h"
#include "foundation/services/Money.h"
#include "platform/ui/ProgressOverlay.h"
#include "platform/ui/Text.h"

namespace lumo {

using namespace lumo::platform;

namespace {

// The largest amount an amount text can hold (100 million yuan), in fen.
constexpr int64_t kAmountLargestFen = 10000000000;
constexpr std::string_view kAmountFullWidthSign = "￥", kAmountHalfWidthSign = "¥", kAmountUnit = "元";

// The amount in fen of a text of digits and at most one point ("12." is 12 yuan); none when it
// is too large to be an amount.
std::optional<int64_t> fenOfTyped(std::string typed) {
  if (!typed.empty() && typed.back() == '.') typed.pop_back();
  if (typed.empty()) return 0;
  return fenOfYuanText(typed);
}

// An empty text passes, so typing can start in an empty field.
bool isPlainAmount(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }) &&
         std::count(text.begin(), text.end(), '.') <= 1;
}

}  // namespace

namespace amountkeys {

// Looks at the first code point only; an empty string becomes U+FFFD and ends as Other. A
// full-width digit is mapped by its distance from U+FF10: U+FF15 gives '0' + 5, the character '5'.
Key readKey(std::string_view character) {
  const std::u32string cps = utf::decode(character);
  const char32_t c = cps.empty() ? U'\uFFFD' : cps.front();
  if (c >= U'0' && c <= U'9') return {KeyKind::Digit, static_cast<char>(c)};
  if (c >= U'\uFF10' && c <= U'\uFF19') return {KeyKind::Digit, static_cast<char>('0' + (c - U'\uFF10'))};
  // ".", the full-width full stop and the ideographic full stop of Chinese input.
  if (c == U'.' || c == U'\uFF0E' || c == U'\u3002') return {KeyKind::Point, '.'};
  if (c == U' ' || c == U'\u3000' || c == U'\u00A0') return {KeyKind::Space};
  // ",", the full-width comma and the ideographic comma.
  if (c == U',' || c == U'\uFF0C' || c == U'\u3001') return {KeyKind::Separator};
  return {KeyKind::Other};
}

std::string noSeparator(std::string_view typed) {
  return fmt::format("金额中不能有“{}”，小数点请输入“.”", typed);
}

std::string aboveMaximum(int64_t maxFen) {
  const std::string yuan = maxFen % 100 == 0 ? std::to_string(maxFen / 100) : yuanTextOfFen(maxFen);
  return "金额不能超过" + yuan + "元";
}

}  // namespace amountkeys

// Signs and spaces are dropped wherever they stand, the unit only at the very end and after the
// spaces are gone: "￥1 200 元" becomes "1200元", then "1200". A unit in the middle stays, and type
// then refuses the text.
std::string AmountKeys::amountPart(std::string_view shown) {
  std::string out;
  out.reserve(shown.size());
  for (size_t i = 0; i < shown.size();) {
    std::string_view rest = shown.substr(i);
    if (rest.substr(0, kAmountFullWidthSign.size()) == kAmountFullWidthSign) {
      i += kAmountFullWidthSign.size();
    } else if (rest.substr(0, kAmountHalfWidthSign.size()) == kAmountHalfWidthSign) {
      i += kAmountHalfWidthSign.size();
    } else if (rest.front() == ' ') {
      ++i;
    } else {
      out += shown[i++];
    }
  }
  if (out.size() >= kAmountUnit.size() &&
      std::string_view(out).substr(out.size() - kAmountUnit.size()) == kAmountUnit)
    out.erase(out.size() - kAmountUnit.size());
  return out;
}

AmountKeys::Typed AmountKeys::type(std::string_view shown, std::string_view replacement,
                                   std::optional<int64_t> maxFen, bool wholeYuan) {
  // The comparison uses the raw field text, signs included, because that is what the hold stored.
  if (held_ && held_->at != shown) held_.reset();
  const int64_t largest = std::min(maxFen.value_or(kAmountLargestFen), kAmountLargestFen);
  std::string amount = amountPart(shown);
  const std::vector<std::string> keys = utf::characters(replacement);
  // More than one character at once is a paste: all of it goes in, or none of it.
  const bool paste = keys.size() > 1;
  auto refuse = [&](std::string reason) {
    // Digits typed after a refused key would take its place: they wait until the text changes. A
    // refused paste leaves nothing behind for them to follow.
    if (!amount.empty() && !paste) held_ = Hold{std::string(shown), reason};
    return Typed{std::nullopt, std::move(reason)};
  };
  // This tests what the field already holds: if that is no plain amount, even a valid digit is
  // refused.
  if (!isPlainAmount(amount)) return refuse(amountkeys::kOnlyDigits);
  for (const std::string& ch : keys) {
    const amountkeys::Key key = amountkeys::readKey(ch);
    switch (key.kind) {
      case amountkeys::KeyKind::Space:
        return refuse(amountkeys::kNoSpaces);
      case amountkeys::KeyKind::Separator:
        return refuse(amountkeys::noSeparator(ch));
      case amountkeys::KeyKind::Other:
        return refuse(amountkeys::kOnlyDigits);
      case amountkeys::KeyKind::Point:
        if (wholeYuan) return refuse(amountkeys::kWholeYuan);
        // held_ is not consulted for a point: with "12" held after a comma, "." gives "12.", and
        // the next call finds the text changed and drops the hold.
        if (amount.find('.') != std::string::npos) return refuse(amountkeys::kOnePoint);
        amount += '.';
        break;
      case amountkeys::KeyKind::Digit: {
        if (held_) return Typed{std::nullopt, held_->reason};
        const size_t point = amount.find('.');
        // In "12.34" the point is at 2, so 5 - 2 - 1 = 2 decimals are present and another digit is
        // refused.
        if (point != std::string::npos && amount.size() - point - 1 >= 2)
          return refuse(amountkeys::kTwoDecimals);
        // The limit is tested with the new digit included, and reaching it exactly is allowed: at
        // 5000000 fen, "5000" takes "0" but refuses "1", which would make 5000100.
        const auto fen = fenOfTyped(amount + key.ascii);
        if (!fen || *fen > largest) return refuse(amountkeys::aboveMaximum(largest));
        amount += key.ascii;
        break;
      }
    }
  }
  // This is the bare amount, so a sign or unit shown in the field disappears with the first
  // accepted key.
  return Typed{std::move(amount), {}};
}

bool AmountKeys::apply(TextField& field, const std::string& replacement, std::optional<int64_t> maxFen,
                       bool wholeYuan) {
  if (replacement.empty()) {
    release();
    return true;
  }
  Typed typed = type(field.text(), replacement, maxFen, wholeYuan);
  if (typed.text)
    field.setText(std::move(*typed.text));
  else
    showRefusal(typed.refusal, utf::characters(replacement).size() > 1);
  // The text is already set; letting the field insert the replacement as well would enter it
  // twice.
  return false;
}

bool AmountKeys::apply(TextView& view, const std::string& replacement, std::optional<int64_t> maxFen) {
  if (replacement.empty()) {
    release();
    return true;
  }
  Typed typed = type(view.text(), replacement, maxFen);
  if (typed.text)
    view.setText(std::move(*typed.text));
  else
    showRefusal(typed.refusal, utf::characters(replacement).size() > 1);
  return false;
}

void AmountKeys::showRefusal(const std::string& message, bool again) {
  // Matching overlays are collected first and hidden afterwards, so none is hidden while the shown
  // list is being walked, and the shared pointers keep them alive meanwhile.
  std::vector<std::shared_ptr<View>> showing;
  for (auto* overlay : ProgressOverlay::shownOverlays())
    if (overlay->displayText() == message) showing.push_back(overlay->shared_from_this());
  if (!showing.empty() && !again) return;
  for (auto& overlay : showing) static_cast<ProgressOverlay&>(*overlay).hide(false);
  GlobalInfo::showErrorMsg(message);
}

}  // namespace lumo
