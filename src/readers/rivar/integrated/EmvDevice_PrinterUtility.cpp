/*
 * Builds printer commands, as upper-case hex text, from bar code settings or an RGBA image. A bar
 * code goes from characters to a string of modules, then through widening and padding to bytes,
 * and getBarCodeCommand() puts the header in front. Images skip the module step: each pixel is
 * judged black or white, then packed in bands of eight rows or as run lengths per row. An
 * unsupported bar code type, a code that is too long or an image that is too wide is reported in
 * the same return string, as text starting with ErrorType_, so callers must test for that before
 * using hexStringToBytes().
 */
#include "readers/rivar/integrated/EmvDevice_PrinterUtility.h"

#include <cstdio>

#include "readers/rivar/link/GA_DataUtility.h"

namespace lumo::rivar {

namespace {

constexpr int kPrinterMaxDots = 384;
constexpr const char* kCode39StartStop = "100101101101";
constexpr const char* kCode128StartB = "11010010000";
constexpr const char* kCode128StopAndFinalBar = "1100011101011";

// Code 39: each character's nine elements (bar, space, ... bar), 1 for a wide one.
struct Code39Char {
  const char* text;
  const char* wide;
};
constexpr Code39Char kCode39Wide[] = {
    {"0", "000110100"}, {"1", "100100001"}, {"2", "001100001"}, {"3", "101100000"}, {"4", "000110001"},
    {"5", "100110000"}, {"6", "001110000"}, {"7", "000100101"}, {"8", "100100100"}, {"9", "001100100"},
    {"A", "100001001"}, {"B", "001001001"}, {"C", "101001000"}, {"D", "000011001"}, {"E", "100011000"},
    {"F", "001011000"}, {"G", "000001101"}, {"H", "100001100"}, {"I", "001001100"}, {"J", "000011100"},
    {"K", "100000011"}, {"L", "001000011"}, {"M", "101000010"}, {"N", "000010011"}, {"O", "100010010"},
    {"P", "001010010"}, {"Q", "000000111"}, {"R", "100000110"}, {"S", "001000110"}, {"T", "000010110"},
    {"U", "110000001"}, {"V", "011000001"}, {"W", "111000000"}, {"X", "010010001"}, {"Y", "110010000"},
    {"Z", "011010000"}, {"-", "010000101"}, {".", "110000100"}, {" ", "011000100"}, {"$", "010101000"},
    {"/", "010100010"}, {"+", "010001010"}, {"%", "000101010"}, {"*", "010010100"}};

// Code 128: the widths of the bars and spaces of values 0 to 105.
constexpr const char* kCode128Widths[] = {
    "212222", "222122", "222221", "121223", "121322", "131222", "122213", "122312", "132212", "221213", "221312",
    "231212", "112232", "122132", "122231", "113222", "123122", "123221", "223211", "221132", "221231", "213212",
    "223112", "312131", "311222", "321122", "321221", "312212", "322112", "322211", "212123", "212321", "232121",
    "111323", "131123", "131321", "112313", "132113", "132311", "211313", "231113", "231311", "112133", "112331",
    "132131", "113123", "113321", "133121", "313121", "211331", "231131", "213113", "213311", "213131", "311123",
    "311321", "331121", "312113", "312311", "332111", "314111", "221411", "431111", "111224", "111422", "121124",
    "121421", "141122", "141221", "112214", "112412", "122114", "122411", "142112", "142211", "241211", "221114",
    "413111", "241112", "134111", "111242", "121142", "121241", "114212", "124112", "124211", "411212", "421112",
    "421211", "212141", "214121", "412121", "111143", "111341", "131141", "114113", "114311", "411113", "411311",
    "113141", "114131", "311141", "411131", "211412", "211214", "211232"};
// Values 95 to 105 in order. These keys are longer than one character, so no single character of a
// text can select them, but the check value can.
constexpr const char* kCode128Names[] = {"DEL",    "FNC3", "FNC2",   "SHIFT", "Code C",  "FNC4",
                                         "Code A", "FNC1", "START A", "START B", "START C"};

// Alternating bars and spaces of the given widths as modules ("1" bar, "0" space).
std::string modulesOf(const std::string& widths) {
  // Widths must be decimal digits. Even positions are bars, so 212222 becomes 11011001100.
  std::string out;
  for (size_t i = 0; i < widths.size(); ++i) out.append(static_cast<size_t>(widths[i] - '0'), i % 2 ? '0' : '1');
  return out;
}

std::string code128KeyOf(int value) {
  return value < 95 ? std::string(1, static_cast<char>(' ' + value)) : kCode128Names[value - 95];
}

// Keeps the low byte only, which lets callers write a two-byte number low byte first: 384 gives
// 80, then 384 >> 8 gives 01.
std::string hex2(unsigned value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
  return text;
}

// Points past the right or bottom edge count as white, which fills up the last band of an image
// whose height is not a multiple of eight; x and y must not be negative. The integer mean must be
// below the threshold: with 150, the colour 100, 150, 199 has mean 149 and is black, while 100,
// 150, 200 is white. Alpha under 50 is white whatever the colour.
bool isBlackPixel(const EmvDevice_PrinterImage& image, int x, int y, int threshold) {
  if (x >= image.width || y >= image.height) return false;
  const size_t at = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
  if (at + 3 >= image.rgba.size()) return false;
  const int mean = (image.rgba[at] + image.rgba[at + 1] + image.rgba[at + 2]) / 3;
  return image.rgba[at + 3] >= 50 && mean < threshold;
}

constexpr const char* kImageTooWide = "ErrorType_InvalidInput - Maximum image width is 384 pixel.";

}  // namespace

EmvDevice_PrinterUtility& EmvDevice_PrinterUtility::sharedInstance() {
  static EmvDevice_PrinterUtility instance;
  return instance;
}

EmvDevice_PrinterUtility::Value EmvDevice_PrinterUtility::getCode39_BitMap() const {
  Value map(Value::Dict{});
  for (const Code39Char& c : kCode39Wide) {
    std::string widths;
    // A wide element takes two modules, a narrow one takes one. A has 100001001, so its widths are
    // 211112112 and its modules 110101001011.
    for (const char* w = c.wide; *w; ++w) widths.push_back(*w == '1' ? '2' : '1');
    map[c.text] = modulesOf(widths);
  }
  return map;
}

EmvDevice_PrinterUtility::Value EmvDevice_PrinterUtility::getCode128_BitMap_SetB() const {
  Value map(Value::Dict{});
  for (int v = 0; v <= 105; ++v) map[code128KeyOf(v)] = modulesOf(kCode128Widths[v]);
  return map;
}

EmvDevice_PrinterUtility::Value EmvDevice_PrinterUtility::getCode128_Value_SetB() const {
  Value map(Value::Dict{});
  for (int v = 0; v <= 105; ++v) map[code128KeyOf(v)] = v;
  return map;
}

std::string EmvDevice_PrinterUtility::asciiStringToBitString_Code39(const std::string& text) const {
  const Value map = getCode39_BitMap();
  // Two light modules separate neighbouring characters; without them the last bar of one would run
  // into the first bar of the next. A text of n encoded characters takes 26 + 14n modules, and a
  // character without a pattern, such as a lower-case letter, adds none.
  std::string bits = std::string(kCode39StartStop) + "00";
  for (char c : text)
    if (const Value* pattern = map.find(std::string(1, c))) bits += pattern->asString() + "00";
  return bits + kCode39StartStop;
}

std::string EmvDevice_PrinterUtility::asciiStringToBitString_Code128(const std::string& text,
                                                                      const std::string& codeSet) const {
  const bool setB = codeSet == "B";
  const Value patterns = setB ? getCode128_BitMap_SetB() : Value(Value::Dict{});
  const Value values = setB ? getCode128_Value_SetB() : Value(Value::Dict{});
  std::string bits = kCode128StartB;
  // 104 is the value of START B and opens the checksum; character values are then added, weighted
  // by position from 1.
  int64_t sum = 104;
  for (size_t i = 0; i < text.size(); ++i) {
    const std::string key(1, text[i]);
    const Value* pattern = patterns.find(key);
    if (!pattern) continue;
    bits += pattern->asString();
    sum += values.getInt(key) * static_cast<int64_t>(i + 1);
  }
  const int64_t check = sum % 103;
  // The remainder is 0 to 102, so with set B exactly one value matches and a start code cannot.
  // For AB the sum is 104 + 33 * 1 + 34 * 2 = 205, remainder 102, whose key is FNC1.
  for (const auto& [key, value] : values.asDict())
    if (value.asInt() == check) bits += patterns.getString(key);
  return bits + kCode128StopAndFinalBar;
}

std::string EmvDevice_PrinterUtility::bitStringToByteString(const std::string& bitText) const {
  std::string bits;
  for (char c : bitText)
    if (c != ' ') bits.push_back(c);
  const size_t length = bits.size();
  // The limits keep widened codes within 384 dots: up to 128 modules times 3 gives at most 384,
  // and 129 to 189 times 2 at most 378. Longer ones keep one dot per module.
  if (length < 190) {
    const size_t times = length <= 128 ? 3 : 2;
    std::string widened;
    for (char c : bits) widened.append(times, c);
    bits = widened;
  }
  if (bits.size() > kPrinterMaxDots) return {};
  // Light dots fill the last byte; the outer % 8 adds none when it is already full. AB in Code 128
  // has 57 modules, 171 dots after widening, and is padded to 176, or 22 bytes.
  bits.append((8 - bits.size() % 8) % 8, '0');
  std::string out;
  for (size_t i = 0; i < bits.size(); i += 8) out += hex2(GA_DataUtility::convertBitStringToUnsignedChar(bits.substr(i, 8)));
  return out;
}

std::string EmvDevice_PrinterUtility::getBarCodeCommand(const Value& settings) const {
  const std::string type = settings.getString("barcodeType");
  const std::string text = settings.getString("barcodeDataString");
  std::string bits;
  if (type == "128")
    bits = asciiStringToBitString_Code128(text, "B");
  else if (type == "39")
    bits = asciiStringToBitString_Code39(text);
  else
    return "ErrorType_InvalidInput - Support barcode code type 39 and 128 only.";
  const std::string bytes = bitStringToByteString(bits);
  // Both encoders emit start and stop patterns even for an empty text, so empty here means more
  // than 384 dots.
  if (bytes.empty()) return "ErrorType_InvalidInput - Invalid length.";
  const unsigned dots = static_cast<unsigned>(bytes.size() / 2 * 8);
  const unsigned height = static_cast<unsigned>(settings.getInt("barcodeHeight", 40));
  return "1D6B21" + hex2(height) + hex2(dots) + hex2(dots >> 8) + bytes + "0A";
}

std::string EmvDevice_PrinterUtility::getImageCommand(const EmvDevice_PrinterImage& image) const {
  return getImageCommandWithCompression(image, 150);
}

std::string EmvDevice_PrinterUtility::getImageCommand_threshold(const EmvDevice_PrinterImage& image,
                                                                int threshold) const {
  if (image.width > kPrinterMaxDots) return kImageTooWide;
  // No rows, no band; an image without columns still gives its bands, each without column bytes.
  if (image.width < 0 || image.height <= 0) return {};
  const std::string widthBytes = hex2(static_cast<unsigned>(image.width)) + hex2(static_cast<unsigned>(image.width) >> 8);
  std::string out;
  for (int band = 0; band * 8 < image.height; ++band) {
    out += "1B2A00" + widthBytes;
    for (int x = 0; x < image.width; ++x) {
      unsigned column = 0;
      // The top row of a band goes to the highest bit, so black in rows 0 and 7 alone gives 81.
      for (int row = 0; row < 8; ++row)
        if (isBlackPixel(image, x, band * 8 + row, threshold)) column |= 0x80u >> row;
      out += hex2(column);
    }
    out += "0A";
  }
  return out;
}

std::string EmvDevice_PrinterUtility::getImageCommandWithCompression(const EmvDevice_PrinterImage& image,
                                                                     int threshold) const {
  if (image.width > kPrinterMaxDots) return kImageTooWide;
  // One command per row, an image without columns included (its rows carry no run bytes).
  if (image.width < 0 || image.height <= 0) return {};
  const std::string widthBytes = hex2(static_cast<unsigned>(image.width)) + hex2(static_cast<unsigned>(image.width) >> 8);
  std::string out;
  for (int y = 0; y < image.height; ++y) {
    std::string runs;
    bool black = false;
    int x = 0;
    // Runs alternate starting with white, so a row that begins black needs a zero-length white run
    // first. Three black dots then five white ones give 00 03 05.
    if (isBlackPixel(image, 0, y, threshold)) {
      runs += "00";
      black = true;
    }
    while (x < image.width) {
      int run = 0;
      while (x < image.width && isBlackPixel(image, x, y, threshold) == black) ++run, ++x;
      // A run byte holds at most 255. FF00 is 255 dots of this colour and none of the other, so
      // the colour carries on: 300 dots become FF 00 2D, and the remainder never reaches zero.
      while (run >= 256) {
        runs += "FF00";
        run -= 255;
      }
      runs += hex2(static_cast<unsigned>(run));
      black = !black;
    }
    out += "1B2A43" + widthBytes + runs + "0A";
  }
  return out;
}

EmvDevice_PrinterUtility::Bytes EmvDevice_PrinterUtility::hexStringToBytes(const std::string& hex) {
  // An odd count of digits gets a leading zero, so ABC is read as 0ABC.
  return GA_DataUtility::hexStringToBytes(hex.size() % 2 ? "0" + hex : hex);
}

}  // namespace lumo::rivar
