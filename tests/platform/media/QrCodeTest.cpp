/*
 * Makes QR and Code 128 pictures with the platform's encoders and reads them back with
 * QrCode::decode, which has to return the very text that went in. Empty or oversized text and
 * pictures holding no code must fail instead. One case draws bar patterns that make the decoder
 * print warnings and then reads the log file, to see that the warnings went there and not to
 * standard error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/media/BarCode.h"
#include "platform/media/QrCode.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

using platform::media::Bitmap;
using platform::media::QrCode;
using platform::media::Rgba;

// ASCII, Chinese, a mix of both and 600 letters need codes of quite different density, yet each
// has to fill the same 800 by 800 picture and still read back at half that size.
TEST(QrCodeTest, TextsComeBackFromTheirPictures) {
  for (std::string text :
       {std::string("https://lumo.test/download?x=1&y=2"), std::string("中文下载地址：扫一扫"),
        std::string("https://lumo.test/download 下载"), std::string(600, 'a')}) {
    SCOPED_TRACE(text);
    auto picture = QrCode::encode(text);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 800);
    EXPECT_EQ(picture->height, 800);
    EXPECT_EQ(QrCode::decode(*picture), text);
    // Smaller, as a camera might see it.
    auto small = platform::media::scaleTo(*picture, 400, 400);
    ASSERT_TRUE(small);
    EXPECT_EQ(QrCode::decode(*small), text);
  }
}

TEST(QrCodeTest, NothingToEncodeOrToReadIsAFailure) {
  std::string error;
  EXPECT_FALSE(QrCode::encode("", 800, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(QrCode::encode(std::string(8000, 'x'), 800, &error));  // beyond the largest code at level H
  EXPECT_FALSE(QrCode::decode(*Bitmap::filled(200, 200, Rgba{255, 255, 255, 255})));
  EXPECT_FALSE(QrCode::decode(Bitmap{}));
}

// Rows of black and white bars 1 to `widest` pixels wide from a fixed sequence, each row new or a
// copy of the one above: some such pictures make the bar-code decoder fail its own assertions,
// which it prints on standard error.
Bitmap craftedBars(int width, int height, uint32_t seed, int widest) {
  uint32_t x = seed;
  // The product wraps modulo 2^32, so a seed gives the same picture in every run. The low 8 bits
  // are shifted away because they repeat soonest: the lowest just alternates.
  const auto next = [&x] { return (x = x * 1664525u + 1013904223u) >> 8; };
  Bitmap picture = *Bitmap::filled(width, height, Rgba{255, 255, 255, 255});
  for (int y = 0; y < height; ++y) {
    if (y > 0 && next() % 4 != 0) {
      for (int px = 0; px < width; ++px) picture.setPixel(px, y, picture.pixel(px, y - 1));
      continue;
    }
    bool black = false;
    // The inner loop moves px along and the outer step only flips the colour. A bar is 1 + next()
    // % widest pixels, so 1 to 12 for 12, cut off at the right edge; widest must be at least 1,
    // being a divisor.
    for (int px = 0; px < width; black = !black)
      for (int w = 1 + static_cast<int>(next() % widest); w > 0 && px < width; --w, ++px)
        if (black) picture.setPixel(px, y, Rgba{0, 0, 0, 255});
  }
  return picture;
}

using QrCodeOutputTest = LumoTest;

TEST_F(QrCodeOutputTest, WhatTheDecoderPrintsOfItselfGoesIntoTheLogNotOverTheTerminal) {
  const std::string log = platform::Paths::join(platform::Paths::home(), "lumo.log");
  platform::Log::setLevel(platform::LogLevel::Warn);
  ASSERT_TRUE(platform::Log::setFile(log));
  const std::string text(650, 'q');  // a code of version 28 at level H
  const auto code = QrCode::encode(text);
  ASSERT_TRUE(code);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(QrCode::decode(craftedBars(1200, 60, 113, 12)));
  // The decoder has to go on working after the pattern that upset it.
  EXPECT_EQ(QrCode::decode(*code), text);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(logged.find("QrCode: WARNING: decoder/databar.c"), std::string::npos) << logged;
  EXPECT_EQ(logged.find('\t'), std::string::npos);
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

using platform::media::BarCode;
using platform::media::QrCode;

TEST(BarCodeTest, Code128PicturesReadBackAsTheirText) {
  for (std::string text : {std::string("283871862809730969"), std::string("P#A1#100"), std::string("7")}) {
    SCOPED_TRACE(text);
    auto picture = BarCode::code128(text);
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->width, picture->height / 2);
    // The same decode call reads bar codes as well as QR codes.
    EXPECT_EQ(QrCode::decode(*picture), text);
  }
  std::string error;
  EXPECT_FALSE(BarCode::code128("", 4, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace lumo::testing
