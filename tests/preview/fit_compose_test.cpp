#include <gtest/gtest.h>

#include <vector>

#include "compose_picture.h"
#include "fit_and_centre.h"

namespace DShowPreview::test {
namespace {

TEST(FitAndCentre, KeepsProportionsRoundsHalfUpAndCentresTruncating) {
  struct Case {
    int cw, ch, ow, oh;
    DestRect expected;
  };
  const Case cases[] = {
      {300, 200, 480, 640, {75, 0, 150, 200}},    // s = 0.3125
      {300, 202, 480, 640, {74, 0, 152, 202}},    // 480 x 0.315625 = 151.5 rounds up to 152
      {301, 200, 480, 640, {75, 0, 150, 200}},    // 151 / 2 truncates to 75
      {960, 640, 480, 640, {240, 0, 480, 640}},   // s = 1: the image at its own size
      {1000, 800, 480, 640, {200, 0, 600, 800}},  // enlarged
      {1000, 800, 1080, 1920, {275, 0, 450, 800}}, {640, 100, 480, 640, {282, 0, 75, 100}},
      {480, 2000, 480, 640, {0, 680, 480, 640}},  // letterbox: wide client, black above and below
      {100, 1000, 480, 640, {0, 433, 100, 133}},  // 640 x 100/480 = 133.33
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.cw << "x" << c.ch << " image " << c.ow << "x" << c.oh);
    EXPECT_EQ(FitAndCentre(c.cw, c.ch, c.ow, c.oh), c.expected);
  }
}

TEST(FitAndCentre, EmptyClientOrImageGivesEmptyRectangle) {
  EXPECT_EQ(FitAndCentre(0, 200, 480, 640), DestRect{});
  EXPECT_EQ(FitAndCentre(300, 0, 480, 640), DestRect{});
  EXPECT_EQ(FitAndCentre(300, 200, 0, 640), DestRect{});
  EXPECT_EQ(FitAndCentre(-5, 200, 480, 640), DestRect{});
}

TEST(NearestSource, SamplesThePixelUnderEachCentre) {
  // Same size: identity. Halving: every second pixel, starting with the second of each pair.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(NearestSource(i, 10, 10), i);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(NearestSource(i, 5, 10), 2 * i + 1);
  // Doubling: each source pixel twice.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(NearestSource(i, 10, 5), i / 2);
  // Never past the last source pixel.
  EXPECT_EQ(NearestSource(2, 3, 3), 2);
  EXPECT_EQ(NearestSource(999, 1000, 7), 6);
}

// A 3-byte image whose pixel (x, y) is B = x, G = y, R = 0x80.
std::vector<uint8_t> CoordinateImage(int w, int h, int stride) {
  std::vector<uint8_t> image(static_cast<size_t>(stride) * h, 0);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &image[static_cast<size_t>(y) * stride + x * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = 0x80;
    }
  }
  return image;
}

constexpr uint32_t Word(int x, int y) {
  return 0xFF000000u | (0x80u << 16) | (static_cast<uint32_t>(y) << 8) | static_cast<uint32_t>(x);
}

TEST(ComposePicture, BlackOutsideTheRectangleNearestNeighbourInside) {
  const int w = 6, h = 4, stride = 20;
  const std::vector<uint8_t> image = CoordinateImage(w, h, stride);
  const int cw = 20, ch = 10;
  std::vector<uint32_t> canvas(static_cast<size_t>(cw) * ch, 0x12345678u);
  const Canvas c{reinterpret_cast<uint8_t*>(canvas.data()), cw * 4, cw, ch};
  const DestRect dest{5, 2, 12, 8};  // doubled in both directions
  ColumnMap map;
  ComposePicture(c, dest, ImageView{image.data(), w, h, stride, 3}, map);
  for (int y = 0; y < ch; ++y) {
    for (int x = 0; x < cw; ++x) {
      const bool inside = x >= 5 && x < 17 && y >= 2 && y < 10;
      const uint32_t expected = inside ? Word((x - 5) / 2, (y - 2) / 2) : kCanvasBlack;
      ASSERT_EQ(canvas[static_cast<size_t>(y) * cw + x], expected) << x << "," << y;
    }
  }
}

TEST(ComposePicture, ShrinkingDropsRowsAndColumnsWithoutBlending) {
  const int w = 9, h = 6, stride = 28;
  const std::vector<uint8_t> image = CoordinateImage(w, h, stride);
  std::vector<uint32_t> canvas(3 * 2, 0);
  const Canvas c{reinterpret_cast<uint8_t*>(canvas.data()), 3 * 4, 3, 2};
  ColumnMap map;
  ComposePicture(c, DestRect{0, 0, 3, 2}, ImageView{image.data(), w, h, stride, 3}, map);
  // Columns 1, 4, 7 and rows 1, 4: the centres of each 3 x 3 block.
  EXPECT_EQ(canvas, (std::vector<uint32_t>{Word(1, 1), Word(4, 1), Word(7, 1), Word(1, 4),
                                           Word(4, 4), Word(7, 4)}));
}

TEST(ComposePicture, FourBytePixelsLoseTheirFourthByte) {
  const uint8_t image[8] = {1, 2, 3, 0x55, 4, 5, 6, 0x66};
  std::vector<uint32_t> canvas(2, 0);
  const Canvas c{reinterpret_cast<uint8_t*>(canvas.data()), 8, 2, 1};
  ColumnMap map;
  ComposePicture(c, DestRect{0, 0, 2, 1}, ImageView{image, 2, 1, 8, 4}, map);
  EXPECT_EQ(canvas, (std::vector<uint32_t>{0xFF030201u, 0xFF060504u}));
}

TEST(ComposePicture, RectanglePartlyOutsideIsClippedAndEmptyOneLeavesAllBlack) {
  const std::vector<uint8_t> image = CoordinateImage(4, 4, 12);
  std::vector<uint32_t> canvas(4 * 4, 0);
  const Canvas c{reinterpret_cast<uint8_t*>(canvas.data()), 16, 4, 4};
  ColumnMap map;
  ComposePicture(c, DestRect{-2, 2, 4, 4}, ImageView{image.data(), 4, 4, 12, 3}, map);
  EXPECT_EQ(canvas[2 * 4 + 0], Word(2, 0));
  EXPECT_EQ(canvas[3 * 4 + 1], Word(3, 1));
  EXPECT_EQ(canvas[2 * 4 + 2], kCanvasBlack);
  EXPECT_EQ(canvas[0], kCanvasBlack);

  ComposePicture(c, DestRect{}, ImageView{image.data(), 4, 4, 12, 3}, map);
  for (uint32_t word : canvas) EXPECT_EQ(word, kCanvasBlack);
}

}  // namespace
}  // namespace DShowPreview::test
