// Starting and ending a link: the hooks installed, and what an earlier link leaves behind.
#include <gtest/gtest.h>

#include "protocol.h"
#include "read_ahead.h"

namespace {

int QuietWrite(const uint8_t*, int count, int) { return count; }
int QuietRead(uint8_t*, int, int) { return 0; }
int OtherRead(uint8_t*, int, int) { return -1; }
void QuietNote(int, const uint8_t*, uint8_t) {}
void QuietDiscard() {}

TEST(OpenLink, InstallsTheHooksAndLowersEveryFlag) {
  CancelFlag.store(2);
  BusyFlag.store(1);
  EnrollDirection.store(0x04);
  OpenLink({&QuietWrite, &QuietRead, &QuietNote, &QuietDiscard});
  EXPECT_EQ(WriteHook.load(), &QuietWrite);
  EXPECT_EQ(ReadHook.load(), &QuietRead);
  EXPECT_EQ(NoteHook.load(), &QuietNote);
  EXPECT_EQ(DiscardHook.load(), &QuietDiscard);
  EXPECT_EQ(CancelFlag.load(), 0);
  EXPECT_EQ(BusyFlag.load(), 0);
  EXPECT_EQ(EnrollDirection.load(), 0);
  // A link without one, opened after a link with one, has none.
  OpenLink({&QuietWrite, &QuietRead, &QuietNote});
  EXPECT_EQ(DiscardHook.load(), nullptr);
  CloseLink();
}

TEST(CloseLink, TakesTheHooksAwayOrLeavesTheOnesGiven) {
  OpenLink({&QuietWrite, &QuietRead, &QuietNote, &QuietDiscard});
  CancelFlag.store(1);
  CloseLink();
  EXPECT_EQ(WriteHook.load(), nullptr);
  EXPECT_EQ(ReadHook.load(), nullptr);
  EXPECT_EQ(NoteHook.load(), nullptr);
  EXPECT_EQ(DiscardHook.load(), nullptr);
  // The flags are the next link's to lower.
  EXPECT_EQ(CancelFlag.load(), 1);
  CancelFlag.store(0);

  OpenLink({&QuietWrite, &QuietRead, &QuietNote, &QuietDiscard});
  CloseLink({&QuietWrite, &OtherRead, nullptr, &QuietDiscard});
  EXPECT_EQ(WriteHook.load(), &QuietWrite);
  EXPECT_EQ(ReadHook.load(), &OtherRead);
  EXPECT_EQ(NoteHook.load(), nullptr);
  EXPECT_EQ(DiscardHook.load(), &QuietDiscard);
  CloseLink();
}

// Brings the header of a 3-byte data frame and its first payload byte.
int HeaderRead(uint8_t* buffer, int maximum, int) {
  const uint8_t bytes[] = {0xEF, 0xAA, 0x02, 0x00, 0x03, 0x01};
  int n = 0;
  for (; n < maximum && n < static_cast<int>(sizeof bytes); ++n) buffer[n] = bytes[n];
  return n;
}

// Leaves one byte in the read-ahead buffer: the frame is refused after its header.
void BufferOneByte() {
  OpenLink({&QuietWrite, &HeaderRead, nullptr});
  uint8_t type = 0;
  uint8_t buffer[2];
  uint16_t length = sizeof buffer;
  ASSERT_EQ(ReceiveFrame(type, buffer, length, 300), SDK_ERR_FRAME);
  ASSERT_EQ(ReadAheadBuffered(), 1);
}

TEST(OpenLink, StartsWithAnEmptyReadAheadBufferAndCloseLinkEmptiesIt) {
  BufferOneByte();
  OpenLink({&QuietWrite, &QuietRead, nullptr});
  EXPECT_EQ(ReadAheadBuffered(), 0) << "open";
  BufferOneByte();
  CloseLink();
  EXPECT_EQ(ReadAheadBuffered(), 0) << "close";
}

}  // namespace
