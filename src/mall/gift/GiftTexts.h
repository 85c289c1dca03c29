#pragma once
// The gift packets' shared texts and the small rules their screens share: a text cut to a number
// of UTF-16 units, and the masking of other people's phone numbers.
#include <cstddef>
#include <string>
#include <string_view>

namespace lumo::gift {

inline constexpr const char* kGiftMenuTitle = "礼包";
inline constexpr const char* kSendTitle = "免费送礼包";
inline constexpr const char* kSentTitle = "我送的礼包";
inline constexpr const char* kReceivedTitle = "收到的礼包";
inline constexpr const char* kGiftMerchant = "0002000007";
inline constexpr const char* kGiftProduct = "0000000005";
// The bless type until a picture is chosen, and picture 9 shown for it.
inline constexpr const char* kDefaultBlessType = "9";
inline constexpr int kDefaultPicture = 9;
inline constexpr int kPictureCount = 12;
// The greeting's length at most, in UTF-16 units.
inline constexpr size_t kGreetingUnits = 70;

// The gift pictures by index (0 to kPictureCount - 1): the package picture and its caption
// (the caption also names the picture to whoever cannot see it); "" outside the range.
std::string pictureFile(int index);
std::string pictureCaption(int index);

// The text cut to at most `units` UTF-16 units; a character that would not fit whole (a pair
// of units) is left out rather than split.
std::string cutToUtf16Units(std::string_view utf8, size_t units);

// A phone number as the packet lists and details show it: the four characters from the fourth
// are replaced by "****" wherever they stand in the number; a number too short to have them
// shows "****" alone.
std::string maskPhone(const std::string& number);

}  // namespace lumo::gift
