/*
 * Turns picture indexes into file names and captions, cuts text by UTF-16 length and masks phone
 * numbers, keeping no state between calls.
 */
#include "mall/gift/GiftTexts.h"

#include "platform/ui/Text.h"

namespace lumo::gift {

namespace {

constexpr const char* kGiftPictureCaptions[kPictureCount] = {"双子", "双鱼", "处女", "天秤", "天蝎", "射手",
                                                             "巨蟹", "水瓶", "狮子", "白羊", "金牛", "摩羯"};

bool isPicture(int index) {
  return index >= 0 && index < kPictureCount;
}

}  // namespace

std::string pictureFile(int index) {
  return isPicture(index) ? "image" + std::to_string(index) + ".png" : "";
}

std::string pictureCaption(int index) {
  return isPicture(index) ? kGiftPictureCaptions[index] : "";
}

std::string cutToUtf16Units(std::string_view utf8, size_t units) {
  if (platform::utf::utf16Length(utf8) <= units) return std::string(utf8);
  std::string out;
  size_t used = 0;
  for (const std::string& ch : platform::utf::characters(utf8)) {
    const size_t width = platform::utf::utf16Length(ch);
    // Stops rather than skips, so the result is always a beginning of the text. With 3 units, "ab"
    // uses 2 and a following pair would make 4, so "ab" is returned.
    if (used + width > units) break;
    used += width;
    out += ch;
  }
  return out;
}

std::string maskPhone(const std::string& number) {
  const auto characters = platform::utf::characters(number);
  if (characters.size() < 7) return "****";  // no middle to hide: shown at all it would be unmasked
  std::string middle;
  for (size_t i = 3; i < 7; ++i) middle += characters[i];
  std::string out;
  size_t from = 0;
  // "12345678" has the middle "4567" and becomes "123****8". The search resumes after each match,
  // and the middle is never empty here, so the loop ends.
  for (size_t at = number.find(middle); at != std::string::npos; at = number.find(middle, from)) {
    out.append(number, from, at - from);
    out += "****";
    from = at + middle.size();
  }
  out.append(number, from, std::string::npos);
  return out;
}

}  // namespace lumo::gift
