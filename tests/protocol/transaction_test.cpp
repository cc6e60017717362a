/*
 * Runs Transact against a scripted transport: a test queues the bytes and silences the module
 * would send, makes one request, then checks the return code, the result byte, the reply data and
 * the notes given to NoteHook. The fixture's Run owns the buffers and overwrites the last outcome
 * each time. Notes land in a global list because the hook's arguments carry no context, so SetUp
 * empties that list and installs the hook before each test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "protocol.h"
#include "scripted_transport.h"

namespace orlin::test {
namespace {

struct SeenNote {
  int id;
  Bytes data;
  uint8_t direction;
};
std::vector<SeenNote> g_notes;

// Reads 16 bytes whatever the note's own length, so the hook must be given a full block.
void RecordNote(int id, const uint8_t* data, uint8_t direction) {
  g_notes.push_back({id, Bytes(data, data + 16), direction});
}

class TransactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_notes.clear();
    NoteHook = &RecordNote;
  }
  // length_ goes in as the capacity and comes back as the length of the reply's data. The 0xCC
  // fill makes bytes that were never written stand out from expected zeros.
  int Run(uint8_t command, const Bytes& request, uint16_t capacity, int timeoutMs = 300) {
    reply_.assign(capacity, 0xCC);
    length_ = capacity;
    result_ = 0;
    return Transact(command, request.empty() ? nullptr : request.data(),
                    static_cast<uint16_t>(request.size()), &result_, reply_.data(), length_,
                    timeoutMs);
  }
  // Meaningful after a Run that returned 0. The command and result bytes are not part of it:
  // payload 11 00 00 gives the single byte 00.
  Bytes ReplyData() const { return Bytes(reply_.begin(), reply_.begin() + length_); }

  ScriptedTransport t_;
  Bytes reply_;
  uint16_t length_ = 0;
  uint8_t result_ = 0;
};

TEST_F(TransactTest, StatusRoundTrip) {
  // The length 00 03 is high byte first, and the check byte is the XOR of all between the sync
  // bytes and itself: 03 ^ 11 = 12.
  t_.Arrive({0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x12});
  ASSERT_EQ(Run(CMD_GET_STATUS, {}, 4), 0);
  EXPECT_EQ(t_.Written(), (Bytes{0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11}));
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(ReplyData(), (Bytes{0x00}));
}

// A nonzero result byte is the module's answer, not a failed transaction: Transact still returns
// 0, and the caller must look at the result as well.
TEST_F(TransactTest, ResultByteIsDeliveredWithData) {
  t_.Arrive(Reply(0x11, 5));
  ASSERT_EQ(Run(CMD_GET_STATUS, {}, 4), 0);
  EXPECT_EQ(result_, 5);
  EXPECT_EQ(length_, 0);

  t_.Arrive(Reply(0x22, 8, {1, 2}));
  ASSERT_EQ(Run(CMD_GET_USER_INFO, {0, 1}, 64), 0);
  EXPECT_EQ(result_, 8);
  EXPECT_EQ(ReplyData(), (Bytes{1, 2}));
}

TEST_F(TransactTest, ReplyShorterThanTwoBytesIsAFrameError) {
  t_.Arrive(Frame(MSG_REPLY, {0x11}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), SDK_ERR_FRAME);
  // Whatever command it answers.
  t_.Arrive(Frame(MSG_REPLY, {}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), SDK_ERR_FRAME);
}

TEST_F(TransactTest, SkipsRepliesToOtherCommandsDataAndUnknownTypes) {
  t_.Arrive(Concat({Reply(0x24, 0, {0, 0}), orlin::test::Data({1, 2, 3}), Frame(0x07, {9}),
                    Reply(0x11, 0, {4})}));
  ASSERT_EQ(Run(CMD_GET_STATUS, {}, 8), 0);
  EXPECT_EQ(ReplyData(), (Bytes{4}));
}

// Only the awaited reply fails the transaction by its length; every other frame is read through
// by its announced length and dropped, and a note of any length is still a note.
TEST_F(TransactTest, OnlyTheAwaitedReplyFailsByItsLength) {
  Bytes faceState(17, 0);
  faceState[0] = 1;
  faceState[1] = 6;
  Bytes longNote(300, 0x5A);
  longNote[0] = 3;
  longNote[1] = 9;
  // A payload that holds a whole false status reply, with its sync bytes.
  Bytes data(500, 0x33);
  const Bytes falseReply = Reply(0x11, 0, {7});
  // A reader that hunted for sync bytes inside this payload would return 7 instead of the 0 that
  // the real reply carries.
  std::copy(falseReply.begin(), falseReply.end(), data.begin() + 100);
  Bytes badCheckNote = Note(Bytes(40, 3));
  badCheckNote.back() ^= 0xFF;
  struct Case {
    const char* name;
    Bytes before;
    int code;
    size_t notes;
  } cases[] = {
      {"a 17-byte face-state note", Note(faceState), 0, 1},
      {"a 300-byte note", Note(longNote), 0, 1},
      {"a long note with a wrong check byte", badCheckNote, 0, 0},
      {"a data frame holding a false reply", orlin::test::Data(data), 0, 0},
      {"a long reply to another command", Reply(0x24, 0, Bytes(100, 0xEF)), 0, 0},
      {"a long frame of an unlisted type", Frame(0x07, Bytes(50, 0xAA)), 0, 0},
      {"a 65535-byte data frame", orlin::test::Data(Bytes(65535, 0xEF)), 0, 0},
      {"the awaited reply with too much data", Reply(0x11, 0, {0, 0, 0}), SDK_ERR_FRAME, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built while the fixture's t_ is alive; Run talks to this one, with a script of its own.
    ScriptedTransport t;
    g_notes.clear();
    NoteHook = &RecordNote;
    t.Arrive(Concat({c.before, Reply(0x11, 0, {0})}));
    // The refused reply has five payload bytes, command, result and three of data, against a
    // capacity of 4. Its data alone would fit, so the capacity has to cover the two leading bytes
    // too.
    EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), c.code);
    EXPECT_EQ(g_notes.size(), c.notes);
    if (c.code == 0) {
      EXPECT_EQ(ReplyData(), (Bytes{0x00}));
    }
  }
  // The last case cleared the list and brought no note, so the count of 2 below starts from zero.
  EXPECT_EQ(g_notes.size(), 0u);
  // The notes arrive as their ID rules build them, whatever the buffer.
  ScriptedTransport t;
  NoteHook = &RecordNote;
  t.Arrive(Concat({Note(faceState), Note(longNote), Reply(0x11, 0, {0})}));
  ASSERT_EQ(Run(CMD_GET_STATUS, {}, 4), 0);
  ASSERT_EQ(g_notes.size(), 2u);
  EXPECT_EQ(g_notes[0].data, Bytes(faceState.begin() + 1, faceState.end()));
  Bytes nine(16, 0);
  nine[0] = 9;
  EXPECT_EQ(g_notes[1].id, 3);
  EXPECT_EQ(g_notes[1].data, nine);
}

// The refused reply's rest stays unread, for the next hunt (the frame rule of the link).
TEST_F(TransactTest, TheRefusedReplyIsLeftToTheNextHunt) {
  // To reach the second reply, the next Run must pass over what is left of the first, whose
  // payload is 11 00 01 02 03.
  t_.Arrive(Concat({Reply(0x11, 0, {1, 2, 3}), Reply(0x11, 0, {4})}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), SDK_ERR_FRAME);
  ASSERT_EQ(Run(CMD_GET_STATUS, {}, 4), 0);
  EXPECT_EQ(ReplyData(), (Bytes{4}));
}

TEST_F(TransactTest, FailedSendReadsNothing) {
  t_.WriteResults({-1});
  t_.Arrive(Reply(0x11, 0, {0}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), SDK_ERR_IO);
  // A reply was waiting, so zero reads show that the failed write ended the call before any
  // receive.
  EXPECT_EQ(t_.ReadCalls(), 0);
}

TEST_F(TransactTest, SilenceAndReadErrorsPassThrough) {
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), SDK_ERR_TIMEOUT);
  t_.ReadError();
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), SDK_ERR_IO);
}

TEST_F(TransactTest, NoteBlocksFollowTheirIdRules) {
  Bytes state(17, 0);
  state[0] = 1;
  for (int i = 1; i < 17; ++i) state[i] = static_cast<uint8_t>(i);
  t_.Arrive(Concat({Note(state), Note({1, 6, 0}), Note({3, 7, 8, 9}), Note({3}), Note({}),
                    Reply(0x12, 0, {0, 7})}));
  // Handed to the hook as the direction argument of each note, which the last loop checks.
  EnrollDirection = 0x04;
  ASSERT_EQ(Run(CMD_VERIFY, {0, 10, 0}, 320), 0);
  ASSERT_EQ(g_notes.size(), 4u) << "an empty note is dropped";
  EXPECT_EQ(g_notes[0].id, 1);
  EXPECT_EQ(g_notes[0].data, Bytes(state.begin() + 1, state.end()));
  EXPECT_EQ(g_notes[1].data, Bytes(16, 0xFF)) << "face state with a payload other than 17 bytes";
  Bytes seven(16, 0);
  seven[0] = 7;
  EXPECT_EQ(g_notes[2].id, 3);
  EXPECT_EQ(g_notes[2].data, seven) << "only the first data byte is passed on";
  EXPECT_EQ(g_notes[3].data, Bytes(16, 0));
  for (const SeenNote& n : g_notes) EXPECT_EQ(n.direction, 0x04);
}

// With a null hook a note is still consumed, and the wait for the reply goes on.
TEST_F(TransactTest, NotesAreDroppedWithoutAHook) {
  NoteHook = nullptr;
  t_.Arrive(Concat({Note({3, 1}), Reply(0x11, 0, {0})}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 8), 0);
}

TEST_F(TransactTest, NotesRenewTheFieldWait) {
  // A note every other slice keeps a 300 ms transaction waiting past three silent slices.
  for (int i = 0; i < 10; ++i) t_.Silence(2).Arrive(Note({3, static_cast<uint8_t>(i)}));
  t_.Silence(2).Arrive(Reply(0x11, 0, {0}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 8), 0);
  EXPECT_EQ(g_notes.size(), 10u);
  // Two silent reads before each of the ten notes and two before the reply make 22.
  EXPECT_EQ(t_.SilentReads(), 22);
}

int g_noteCount = 0;
void CountNote(int, const uint8_t*, uint8_t) { ++g_noteCount; }

// A module that never stops sending notes cannot hold a transaction past its overall bound,
// counted from the request; the bound ends it as a time-out.
TEST_F(TransactTest, AnEndlessNoteStreamEndsAtTheBound) {
  g_noteCount = 0;
  NoteHook = &CountNote;
  // Refilling the script whenever it runs out means the field wait never expires, so only the
  // overall bound can end the call.
  t_.OnRead([this](int) {
    if (t_.ScriptSpent()) t_.Arrive(Note({3, 1}));
  });
  // Taken before the request goes out, so the measured time cannot fall short of a bound that
  // starts at the request.
  const LinkClock::time_point start = LinkClock::now();
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4, 300), SDK_ERR_TIMEOUT);
  EXPECT_GE(LinkClock::now() - start, std::chrono::milliseconds(ExchangeBoundMs(300)));
  EXPECT_GT(g_noteCount, 0);
}

TEST(ExchangeBound, TheTimeOutAndAMarginOfOneToFiveSeconds) {
  // The margin equals the time-out, held between 1000 and 5000 ms: 300 gives 300 + 1000, 1100
  // gives 1100 + 1100, and 10100 gives 10100 + 5000.
  const std::pair<int, int> cases[] = {{0, 1000},     {300, 1300},    {1100, 2200},
                                       {5000, 10000}, {10100, 15100}, {60100, 65100}};
  for (const auto& [timeout, bound] : cases) EXPECT_EQ(ExchangeBoundMs(timeout), bound) << timeout;
}

}  // namespace
}  // namespace orlin::test
