// The fuzz harness itself: a stream that delivered less than its input says would blind every
// fuzz target without a single failure.
#include <gtest/gtest.h>

#include <vector>

#include "slice_stream.h"

namespace orlin::fuzz {
namespace {

using Bytes = std::vector<uint8_t>;

struct Read {
  int maximum;
  int result;
  Bytes bytes;
};

void ExpectReads(const Bytes& stream, const std::vector<Read>& reads) {
  SliceStream slices(stream.data(), stream.size());
  for (size_t i = 0; i < reads.size(); ++i) {
    SCOPED_TRACE(i);
    Bytes buffer(static_cast<size_t>(reads[i].maximum), 0);
    const int n = slices.Read(buffer.data(), reads[i].maximum);
    ASSERT_EQ(n, reads[i].result);
    buffer.resize(n > 0 ? static_cast<size_t>(n) : 0);
    EXPECT_EQ(buffer, reads[i].bytes);
  }
}

TEST(SliceStream, ASliceIsTakenAsFarAsEachReadAsks) {
  ExpectReads({0x02, 1, 2, 3, 0x00, 4}, {{2, 2, {1, 2}}, {2, 1, {3}}, {8, 1, {4}}, {8, 0, {}}});
}

TEST(SliceStream, SilentAndErrorSlicesThenSilenceOnceSpent) {
  ExpectReads({0xFE, 0xFF, 0x00, 9},
              {{4, 0, {}}, {4, -1, {}}, {4, 1, {9}}, {4, 0, {}}, {4, 0, {}}});
}

TEST(SliceStream, LongSlicesCountInBlocksOf128AndStopAtTheEnd) {
  Bytes stream{0x80};
  for (int i = 0; i < 130; ++i) stream.push_back(static_cast<uint8_t>(i));
  SliceStream slices(stream.data(), stream.size());
  Bytes buffer(200);
  EXPECT_EQ(slices.Read(buffer.data(), 200), 128);
  EXPECT_EQ(buffer[127], 127);
  // Byte 128 (0x80) opens the next slice; of its 128 bytes only one is left.
  EXPECT_EQ(slices.Read(buffer.data(), 200), 1);
  EXPECT_EQ(buffer[0], 129);
  EXPECT_EQ(slices.Read(buffer.data(), 200), 0);
}

TEST(SliceStream, FrameSlicesAddSyncPairAndCheckByte) {
  // ID 0x00, payload 11 00 00: EF AA 00 00 03 11 00 00 12, in one slice.
  ExpectReads({0xFD, 0x00, 0x03, 0x11, 0x00, 0x00},
              {{4, 4, {0xEF, 0xAA, 0x00, 0x00}}, {9, 5, {0x03, 0x11, 0x00, 0x00, 0x12}}});
  ExpectReads({0xFC, 0x11, 0x00, 0x00, 0x00, 7},
              {{9, 6, {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11}}, {9, 1, {7}}});
  // A payload cut short by the end of the input: the length says what is there.
  ExpectReads({0xFD, 0x02, 0x05, 0xAB}, {{16, 7, {0xEF, 0xAA, 0x02, 0x00, 0x01, 0xAB, 0xA8}}});
}

}  // namespace
}  // namespace orlin::fuzz
