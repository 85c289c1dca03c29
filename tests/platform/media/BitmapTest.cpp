#include "platform/media/Bitmap.h"
#include "support/LumoTest.h"

using namespace lumo::platform::media;

namespace {
class BitmapTest : public lumo::testing::LumoTest {};
}  // namespace

TEST_F(BitmapTest, ScalingStretchesToExactSize) {
  // Left half black, right half white: the scaled picture keeps the two halves.
  Bitmap b = *Bitmap::filled(640, 480, {0, 0, 0, 255});
  for (int y = 0; y < 480; ++y)
    for (int x = 320; x < 640; ++x) b.setPixel(x, y, {255, 255, 255, 255});
  auto s = scaleTo(b, 320, 240);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 320);
  EXPECT_EQ(s->height, 240);
  EXPECT_EQ(s->rgba.size(), 320u * 240 * 4);
  EXPECT_EQ(s->pixel(10, 100), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(s->pixel(300, 100), (Rgba{255, 255, 255, 255}));
  // Upscaling a 2x1 picture interpolates between the two pixels.
  Bitmap two = *Bitmap::filled(2, 1, {0, 0, 0, 255});
  two.setPixel(1, 0, {200, 200, 200, 255});
  auto wide = scaleTo(two, 8, 3);
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->pixel(0, 1).r, 0);
  EXPECT_EQ(wide->pixel(7, 1).r, 200);
  EXPECT_GT(wide->pixel(4, 1).r, 0);
  EXPECT_LT(wide->pixel(4, 1).r, 200);
}

TEST_F(BitmapTest, PointSizesFollowTheScale) {
  Bitmap b = *Bitmap::filled(100, 50, {1, 2, 3, 255}, 2.0);
  EXPECT_DOUBLE_EQ(b.pointWidth(), 50);
  auto s = scaleToPoints(b, 20, 10);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width, 40);
  EXPECT_EQ(s->height, 20);
  EXPECT_DOUBLE_EQ(s->scale, 2.0);
}

TEST_F(BitmapTest, UnacceptableSizesAreRefused) {
  const Bitmap b = *Bitmap::filled(4, 4, {});
  struct Case {
    int w, h;
  } cases[] = {{0, 10}, {10, 0}, {-1, 5}, {Bitmap::kMaxSide + 1, 1}, {10000, 10000}};
  for (const auto& c : cases) {
    EXPECT_FALSE(scaleTo(b, c.w, c.h)) << c.w << "x" << c.h;
    EXPECT_FALSE(Bitmap::filled(c.w, c.h, {}));
  }
  EXPECT_FALSE(scaleTo(Bitmap{}, 4, 4));
  // Reading outside the picture gives a transparent pixel, writing outside does nothing.
  Bitmap c = b;
  c.setPixel(9, 9, {9, 9, 9, 9});
  EXPECT_EQ(c.rgba, b.rgba);
  EXPECT_EQ(c.pixel(-1, 0), (Rgba{0, 0, 0, 0}));
}

// A picture reduced as its rows arrive: each pixel the average of those it stands for, colours
// weighted by alpha (a transparent pixel lends no colour), the right and bottom edges averaging
// the fewer pixels there.
TEST_F(BitmapTest, ABoxReducerAveragesWhatEachPixelStandsFor) {
  // 5 x 3 at 1/2: a red opaque pixel beside a transparent green one gives red at half alpha.
  Bitmap b = *Bitmap::filled(5, 3, {0, 0, 255, 255});
  b.setPixel(0, 0, {255, 0, 0, 255});
  b.setPixel(1, 0, {0, 255, 0, 0});
  b.setPixel(0, 1, {255, 0, 0, 255});
  b.setPixel(1, 1, {0, 255, 0, 0});
  b.setPixel(4, 2, {0, 0, 0, 255});
  BoxReducer reducer(5, 3, 2);
  for (int y = 0; y < 3; ++y) {
    EXPECT_FALSE(reducer.done());
    reducer.addRow(&b.rgba[static_cast<size_t>(y) * 5 * 4]);
  }
  ASSERT_TRUE(reducer.done());
  const Bitmap out = reducer.take();
  ASSERT_EQ(out.width, 3);
  ASSERT_EQ(out.height, 2);
  ASSERT_EQ(out.rgba.size(), 3u * 2 * 4);
  EXPECT_EQ(out.pixel(0, 0), (Rgba{255, 0, 0, 128}));
  EXPECT_EQ(out.pixel(1, 0), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(out.pixel(2, 0), (Rgba{0, 0, 255, 255}));  // one column at the edge
  EXPECT_EQ(out.pixel(2, 1), (Rgba{0, 0, 0, 255}));    // one pixel in the corner
  // Wholly transparent stays transparent, with no colour.
  Bitmap clear = *Bitmap::filled(4, 4, {9, 9, 9, 0});
  BoxReducer quarter(4, 4, 4);
  for (int y = 0; y < 4; ++y) quarter.addRow(&clear.rgba[static_cast<size_t>(y) * 4 * 4]);
  EXPECT_EQ(quarter.take().pixel(0, 0), (Rgba{0, 0, 0, 0}));
}
