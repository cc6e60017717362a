// Starting and ending a link: the hooks installed, and what an earlier link leaves behind.
#include <gtest/gtest.h>

#include "protocol.h"

namespace {

int QuietWrite(const uint8_t*, int count, int) { return count; }
int QuietRead(uint8_t*, int, int) { return 0; }
int OtherRead(uint8_t*, int, int) { return -1; }
void QuietNote(int, const uint8_t*, uint8_t) {}

TEST(OpenLink, InstallsTheHooksAndLowersEveryFlag) {
  CancelFlag.store(2);
  BusyFlag.store(1);
  EnrollDirection.store(0x04);
  OpenLink({&QuietWrite, &QuietRead, &QuietNote});
  EXPECT_EQ(WriteHook.load(), &QuietWrite);
  EXPECT_EQ(ReadHook.load(), &QuietRead);
  EXPECT_EQ(NoteHook.load(), &QuietNote);
  EXPECT_EQ(CancelFlag.load(), 0);
  EXPECT_EQ(BusyFlag.load(), 0);
  EXPECT_EQ(EnrollDirection.load(), 0);
  CloseLink();
}

TEST(CloseLink, TakesTheHooksAwayOrLeavesTheOnesGiven) {
  OpenLink({&QuietWrite, &QuietRead, &QuietNote});
  CancelFlag.store(1);
  CloseLink();
  EXPECT_EQ(WriteHook.load(), nullptr);
  EXPECT_EQ(ReadHook.load(), nullptr);
  EXPECT_EQ(NoteHook.load(), nullptr);
  // The flags are the next link's to lower.
  EXPECT_EQ(CancelFlag.load(), 1);
  CancelFlag.store(0);

  OpenLink({&QuietWrite, &QuietRead, &QuietNote});
  CloseLink({&QuietWrite, &OtherRead, nullptr});
  EXPECT_EQ(WriteHook.load(), &QuietWrite);
  EXPECT_EQ(ReadHook.load(), &OtherRead);
  EXPECT_EQ(NoteHook.load(), nullptr);
  CloseLink();
}

}  // namespace
