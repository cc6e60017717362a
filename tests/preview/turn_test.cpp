/*
 * Holds the portable, SSSE3 and AVX2 turn kernels to the bytes of a plain reference turn, and the
 * chooser to keeping the fastest kernel for a geometry. The reference is checked first, against a
 * hand-written picture and the coordinates in the pattern, because the kernel tests rest on it.
 * Those tests compare whole output buffers that start with the same filler, so stray writes into
 * row padding show up as well. Most chooser tests replace the clock with made-up times passed from
 * Next to Took, which makes the winner predictable; the last one lets Turn do its own measuring.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "frame_turn.h"
#include "turn_reference.h"
#include "frame_pattern.h"

namespace DShowPreview::test {
namespace {

// An output buffer as the turn may find it: not zeroed, so that a byte the turn must leave
// alone (row padding) shows when it is written, whatever value it is written with.
std::vector<uint8_t> Prefilled(size_t size) {
  std::vector<uint8_t> out(size);
  // The filler depends on the position alone, so a second call gives the same bytes to compare
  // with. As 29 is odd, i * 29 runs through all 256 byte values before it repeats, and
  // neighbouring bytes differ.
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
  return out;
}

// A null kernel selects the reference turn. Both paths start from identical filler, so two results
// can be compared whole, padding included.
std::vector<uint8_t> TurnedBy(TurnKernel* kernel, const TurnGeometry& g,
                              const std::vector<uint8_t>& frame) {
  std::vector<uint8_t> out = Prefilled(static_cast<size_t>(g.outStride) * g.width);
  if (kernel == nullptr) {
    TurnFrameReference(g, frame.data(), out.data());
  } else {
    TurnFrameWith(*kernel, g, frame.data(), out.data());
  }
  return out;
}

// The picture rows a b c (top) and d e f (bottom), one byte value per pixel.
std::vector<uint8_t> ThreeByTwo(bool bottomUp) {
  const uint8_t top[3] = {'a', 'b', 'c'};
  const uint8_t bottom[3] = {'d', 'e', 'f'};
  std::vector<uint8_t> frame(2 * 12, 0);  // stride 9 rounded up to 12
  // In memory order: rows[0] is stored first, which is the bottom row d e f for a bottom-up frame.
  const uint8_t* rows[2] = {bottomUp ? bottom : top, bottomUp ? top : bottom};
  for (int r = 0; r < 2; ++r) {
    for (int x = 0; x < 3; ++x) std::memset(&frame[r * 12 + x * 3], rows[r][x], 3);
  }
  return frame;
}

TEST(TurnReference, ThreeByTwoGivesRowsDaEbFcInBothOrientations) {
  for (bool bottomUp : {true, false}) {
    SCOPED_TRACE(bottomUp ? "bottom-up" : "top-down");
    const TurnGeometry g = Geometry(3, 2, 3, bottomUp);
    // Two pixels of 3 bytes are 6, rounded up to 8; the offsets below are written for that stride.
    ASSERT_EQ(g.outStride, 8);
    const std::vector<uint8_t> out = TurnedBy(nullptr, g, ThreeByTwo(bottomUp));
    // Each image row is a picture column read from the bottom up: column 0 has a above d, so row 0
    // is d, a.
    const std::string expected[3] = {"da", "eb", "fc"};
    for (int row = 0; row < 3; ++row) {
      for (int col = 0; col < 2; ++col) {
        for (int b = 0; b < 3; ++b)
          EXPECT_EQ(out[row * 8 + col * 3 + b], expected[row][col]) << row << "," << col;
      }
      // Rebuilds the filler that TurnedBy started from, to show what the padding held before the
      // turn.
      const std::vector<uint8_t> before = Prefilled(out.size());
      EXPECT_EQ(out[row * 8 + 6], before[row * 8 + 6]);  // padding, untouched
      EXPECT_EQ(out[row * 8 + 7], before[row * 8 + 7]);
    }
  }
}

TEST(TurnReference, EveryPixelLandsAtRowXColumnHMinusOneMinusY) {
  const TurnGeometry g = Geometry(7, 5, 3, true);
  const std::vector<uint8_t> out = TurnedBy(nullptr, g, PatternFrame(g));
  for (int row = 0; row < g.width; ++row) {
    for (int col = 0; col < g.height; ++col) {
      uint8_t expected[4];
      // Solves the mapping for the source: image (row, col) comes from x = row, y = height - 1 -
      // col. With height 5, row 2, column 1 must hold picture pixel (2, 3).
      PatternPixel(row, g.height - 1 - col, 3, expected);
      EXPECT_EQ(std::memcmp(&out[row * g.outStride + col * 3], expected, 3), 0)
          << row << "," << col;
    }
  }
  // The picture's bottom-left corner is the image's top-left corner.
  EXPECT_EQ(out[0], 0);
  // The second byte of a pattern pixel is its y, here 4, the bottom row of 5.
  EXPECT_EQ(out[1], g.height - 1);
}

struct Size {
  int width;
  int height;
};

// The parameter is the kernel under test, so each test below runs once per kernel. A kernel that
// is not available is skipped, since running instructions the processor lacks would end the whole
// program.
class TurnKernels : public ::testing::TestWithParam<TurnKernel> {};

TEST_P(TurnKernels, GiveTheReferenceBytesForEverySizeOrientationPixelSizeAndStride) {
  TurnKernel kernel = GetParam();
  if (!TurnKernelAvailable(kernel))
    GTEST_SKIP() << TurnKernelName(kernel) << " is not available here";
  // Odd widths, sizes below and around the block and tile sizes, single rows and columns.
  const Size sizes[] = {{1, 1},    {2, 3},     {3, 2},     {5, 7},   {7, 5},   {9, 4},
                        {4, 9},    {10, 8},    {11, 17},   {17, 11}, {33, 65}, {65, 33},
                        {64, 64},  {96, 130},  {127, 129}, {1, 100}, {100, 1}, {13, 200},
                        {200, 13}, {642, 481}, {640, 480}};
  // The nested loops give 21 sizes * 2 pixel sizes * 2 orientations * 3 output strides * 2 source
  // strides = 504 combinations per kernel.
  for (const Size& size : sizes) {
    for (int bpp : {3, 4}) {
      for (bool bottomUp : {true, false}) {
        // Rows as the callback lays them out, and wider ones (by a word, by an odd count).
        for (int outExtra : {0, 4, 5}) {
          for (int srcExtra : {0, 3}) {
            SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height << " bpp " << bpp
                                              << (bottomUp ? " bottom-up" : " top-down")
                                              << " strides +" << srcExtra << " +" << outExtra);
            TurnGeometry g = Geometry(size.width, size.height, bpp, bottomUp);
            // The strides must grow before the buffers are made, as both are sized from g. For 7 x
            // 5 at 3 bytes the source stride goes from 24 to 27 and the output stride from 16 to
            // 20 or 21, so with odd strides rows start at odd addresses too.
            g.srcStride += srcExtra;
            g.outStride += outExtra;
            const std::vector<uint8_t> frame = PatternFrame(g);
            const std::vector<uint8_t> turned = TurnedBy(&kernel, g, frame);
            const std::vector<uint8_t> reference = TurnedBy(nullptr, g, frame);
            // The loop indexes both buffers by one size, so a mismatch has to stop the test here.
            ASSERT_EQ(turned.size(), reference.size());
            size_t wrong = 0;
            for (size_t i = 0; i < turned.size(); ++i) {
              // wrong++ runs for each differing byte, but its old value is 0 just once: all
              // differences are counted and only the first is reported.
              if (turned[i] != reference[i] && wrong++ == 0) {
                ADD_FAILURE() << "first wrong byte: row " << i / g.outStride << " byte "
                              << i % g.outStride;
              }
            }
            EXPECT_EQ(wrong, 0u);
          }
        }
      }
    }
  }
}

TEST_P(TurnKernels, WriteNothingBeyondTheImage) {
  TurnKernel kernel = GetParam();
  if (!TurnKernelAvailable(kernel))
    GTEST_SKIP() << TurnKernelName(kernel) << " is not available here";
  for (const Size& size : {Size{33, 27}, Size{64, 64}, Size{41, 16}})
    for (int bpp : {3, 4}) {
      const TurnGeometry g = Geometry(size.width, size.height, bpp, false);
      const size_t image = static_cast<size_t>(g.outStride) * g.width;
      // The 64 bytes after the image are a guard zone. A vector store wider than the pixels left
      // in the last row would change them.
      std::vector<uint8_t> out(image + 64, 0xAB);
      std::memset(out.data(), 0, image);
      const std::vector<uint8_t> frame = PatternFrame(g);
      TurnFrameWith(kernel, g, frame.data(), out.data());
      for (size_t i = image; i < out.size(); ++i)
        ASSERT_EQ(out[i], 0xAB) << "byte " << i - image << " past the image";
    }
}

TEST_P(TurnKernels, TopDownAndBottomUpFramesOfOnePictureGiveOneImage) {
  TurnKernel kernel = GetParam();
  if (!TurnKernelAvailable(kernel))
    GTEST_SKIP() << TurnKernelName(kernel) << " is not available here";
  const TurnGeometry up = Geometry(642, 481, 3, true);
  const TurnGeometry down = Geometry(642, 481, 3, false);
  // The two frames hold the same rows in opposite memory order, so a kernel has to start at the
  // other end and step backwards for one of them to get equal images.
  EXPECT_EQ(TurnedBy(&kernel, up, PatternFrame(up)), TurnedBy(&kernel, down, PatternFrame(down)));
}

INSTANTIATE_TEST_SUITE_P(All, TurnKernels,
                         ::testing::Values(TurnKernel::Portable, TurnKernel::Ssse3,
                                           TurnKernel::Avx2),
                         [](const ::testing::TestParamInfo<TurnKernel>& info) {
                           // GoogleTest accepts letters, digits and underscores in these names and
                           // needs them unique, so TurnKernelName must keep to that for the listed
                           // kernels.
                           return std::string(TurnKernelName(info.param));
                         });

TEST(TurnFrame, UsesAnAvailableKernel) {
  // The portable kernel must be available everywhere, which also means AvailableKernels is never
  // empty.
  EXPECT_TRUE(TurnKernelAvailable(TurnKernel::Portable));
  EXPECT_TRUE(TurnKernelAvailable(BestTurnKernel()));
  const TurnGeometry g = Geometry(65, 33, 3, true);
  const std::vector<uint8_t> frame = PatternFrame(g);
  std::vector<uint8_t> out = Prefilled(static_cast<size_t>(g.outStride) * g.width);
  TurnFrame(g, frame.data(), out.data());
  EXPECT_EQ(out, TurnedBy(nullptr, g, frame));
}

// Drives a chooser through its trial with a made-up time for each kernel's turns; `slowOnce`
// makes the last turn of that kernel in the trial take far longer, as a burst of load would.
struct Trial {
  // Indexed by the enum's integer value, so the three kernels must keep the values 0 to 2.
  int64_t cost[3] = {0, 0, 0};  // by TurnKernel
  // -1 matches no kernel, so by default no turn is slowed down.
  int slowOnce = -1;
};

// Plays the part of Turn without turning anything: Next names a kernel and Took reports its time,
// strictly in pairs. Returns the kernels in the order they were tried.
std::vector<TurnKernel> RunTrial(TurnChooser& chooser, const TurnGeometry& g, Trial trial) {
  std::vector<TurnKernel> order;
  int turnsOfSlow = 0;
  for (;;) {
    const TurnKernel kernel = chooser.Next(g);
    // Next itself makes the decision, so the call that decides is not part of the trial and is not
    // recorded. For a new geometry it must first drop the old decision, or the trial would end
    // here with nothing tried.
    if (chooser.Decided()) break;
    order.push_back(kernel);
    const int k = static_cast<int>(kernel);
    int64_t took = trial.cost[k];
    // The counter moves only on turns of the slowed kernel, as && stops at the first false part.
    // Its last trial turn then costs 100 times as much, 100000 instead of 1000.
    if (k == trial.slowOnce && ++turnsOfSlow == TurnChooser::kTrialRounds) took *= 100;
    chooser.Took(took);
    // Ends the loop after 101 turns if the chooser never decides, so the caller's checks fail
    // instead of the test hanging.
    if (order.size() > 100) break;
  }
  return order;
}

std::vector<TurnKernel> AvailableKernels() {
  std::vector<TurnKernel> kernels;
  for (TurnKernel k : {TurnKernel::Portable, TurnKernel::Ssse3, TurnKernel::Avx2})
    if (TurnKernelAvailable(k)) kernels.push_back(k);
  return kernels;
}

TEST(TurnChooser, TriesEveryAvailableKernelForItsRoundsAndKeepsTheFastest) {
  const std::vector<TurnKernel> available = AvailableKernels();
  struct Case {
    const char* name;
    Trial trial;
  };
  // For each available kernel, a trial it wins: by its usual time, and despite one slow turn.
  for (TurnKernel winner : available) {
    const int w = static_cast<int>(winner);
    for (bool burst : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << TurnKernelName(winner) << (burst ? " with a burst" : ""));
      Trial trial;
      // The winner costs 1000 and the others 1500, 1600 or 1700 by index. With a burst, the
      // winner's last turn is slower than all of them, so judging by the latest time would pick
      // the wrong kernel.
      for (int k = 0; k < 3; ++k) trial.cost[k] = k == w ? 1000 : 1500 + 100 * k;
      if (burst) trial.slowOnce = w;
      TurnChooser chooser;
      const TurnGeometry g = Geometry(640, 480, 3, false);
      const std::vector<TurnKernel> order = RunTrial(chooser, g, trial);
      ASSERT_TRUE(chooser.Decided());
      EXPECT_EQ(chooser.Chosen(), winner);
      // With a single kernel there is nothing to compare, and the chooser must decide on the first
      // Next without a trial.
      if (available.size() > 1) {
        ASSERT_EQ(order.size(), TurnChooser::kTrialRounds * available.size());
      } else {
        EXPECT_TRUE(order.empty());
      }
      // Together with the total above, the right count for each available kernel leaves no room
      // for a turn given to an unavailable one.
      for (TurnKernel k : available)
        EXPECT_EQ(std::count(order.begin(), order.end(), k),
                  available.size() > 1 ? TurnChooser::kTrialRounds : 0)
            << TurnKernelName(k);
      // Decided: every later frame goes to the winner.
      for (int i = 0; i < 5; ++i) EXPECT_EQ(chooser.Next(g), winner);
    }
  }
}

TEST(TurnChooser, MeasuresANewGeometryAnew) {
  const std::vector<TurnKernel> available = AvailableKernels();
  if (available.size() < 2) GTEST_SKIP() << "one kernel here: nothing to choose";
  const TurnKernel first = available.front();
  const TurnKernel last = available.back();
  Trial firstWins;
  Trial lastWins;
  // The winner alternates between first, last and first again, so a choice carried over from the
  // previous geometry would be wrong in each later step.
  for (int k = 0; k < 3; ++k) {
    firstWins.cost[k] = k == static_cast<int>(first) ? 10 : 20;
    lastWins.cost[k] = k == static_cast<int>(last) ? 10 : 20;
  }
  TurnChooser chooser;
  RunTrial(chooser, Geometry(640, 480, 3, false), firstWins);
  EXPECT_EQ(chooser.Chosen(), first);
  // Another pixel size, another frame size: each is tried again.
  RunTrial(chooser, Geometry(640, 480, 4, false), lastWins);
  EXPECT_EQ(chooser.Chosen(), last);
  RunTrial(chooser, Geometry(1920, 1080, 4, false), firstWins);
  EXPECT_EQ(chooser.Chosen(), first);
}

TEST(TurnChooser, TurnsEveryFrameRightDuringTheTrialAndAfterIt) {
  const TurnGeometry g = Geometry(65, 33, 4, true);
  const std::vector<uint8_t> frame = PatternFrame(g);
  const std::vector<uint8_t> reference = TurnedBy(nullptr, g, frame);
  TurnChooser chooser;
  // Long enough for a trial of all three kernels and at least two frames after it. The times are
  // real here, so the test does not expect a particular winner.
  for (int i = 0; i < 3 * TurnChooser::kTrialRounds + 2; ++i) {
    // A fresh filled buffer per frame keeps a correct earlier result from hiding a turn that wrote
    // too little.
    std::vector<uint8_t> out = Prefilled(reference.size());
    chooser.Turn(g, frame.data(), out.data());
    EXPECT_EQ(out, reference) << "frame " << i;
  }
  EXPECT_TRUE(chooser.Decided());
  EXPECT_TRUE(TurnKernelAvailable(chooser.Chosen()));
}

}  // namespace
}  // namespace DShowPreview::test
