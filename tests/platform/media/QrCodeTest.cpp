#include <gtest/gtest.h>

#include "platform/media/BarCode.h"
#include "platform/media/QrCode.h"
#include "support/LumoTest.h"

namespace lumo::testing {
namespace {

using platform::media::Bitmap;
using platform::media::QrCode;
using platform::media::Rgba;

TEST(QrCodeTest, TextsComeBackFromTheirPictures) {
  for (std::string text : {std::string("https://lumo.test/download?x=1&y=2"), std::string("中文下载地址：扫一扫"), std::string("https://lumo.test/download 下载"),
                           std::string(600, 'a')}) {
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
    EXPECT_EQ(QrCode::decode(*picture), text);
  }
  std::string error;
  EXPECT_FALSE(BarCode::code128("", 4, &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace lumo::testing
