#include <gtest/gtest.h>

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

void RecordNote(int id, const uint8_t* data, uint8_t direction) {
  g_notes.push_back({id, Bytes(data, data + 16), direction});
}

class TransactTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_notes.clear();
    NoteHook = &RecordNote;
  }
  int Run(uint8_t command, const Bytes& request, uint16_t capacity, int timeoutMs = 300) {
    reply_.assign(capacity, 0xCC);
    length_ = capacity;
    result_ = 0;
    return Transact(command, request.empty() ? nullptr : request.data(),
                    static_cast<uint16_t>(request.size()), &result_, reply_.data(), length_,
                    timeoutMs);
  }
  Bytes ReplyData() const { return Bytes(reply_.begin(), reply_.begin() + length_); }

  ScriptedTransport t_;
  Bytes reply_;
  uint16_t length_ = 0;
  uint8_t result_ = 0;
};

TEST_F(TransactTest, StatusRoundTrip) {
  t_.Arrive({0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x12});
  ASSERT_EQ(Run(CMD_GET_STATUS, {}, 4), 0);
  EXPECT_EQ(t_.Written(), (Bytes{0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11}));
  EXPECT_EQ(result_, 0);
  EXPECT_EQ(ReplyData(), (Bytes{0x00}));
}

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
  t_.Arrive(Concat({Reply(0x24, 0, {0, 0}), orlin::test::Data({1, 2, 3}), Frame(0x07, {9}), Reply(0x11, 0, {4})}));
  ASSERT_EQ(Run(CMD_GET_STATUS, {}, 8), 0);
  EXPECT_EQ(ReplyData(), (Bytes{4}));
}

TEST_F(TransactTest, AnyFrameOverCapacityEndsTheTransaction) {
  // A 17-byte face-state note does not fit a 4-byte reply buffer.
  Bytes note(17, 0);
  note[0] = 1;
  t_.Arrive(Concat({Note(note), Reply(0x11, 0, {0})}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), SDK_ERR_FRAME);
  EXPECT_TRUE(g_notes.empty());
}

TEST_F(TransactTest, FailedSendReadsNothing) {
  t_.WriteResults({-1});
  t_.Arrive(Reply(0x11, 0, {0}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 4), SDK_ERR_IO);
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

TEST_F(TransactTest, NotesAreDroppedWithoutAHook) {
  NoteHook = nullptr;
  t_.Arrive(Concat({Note({3, 1}), Reply(0x11, 0, {0})}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 8), 0);
}

TEST_F(TransactTest, NotesRenewTheWaitIndefinitely) {
  // A note every other slice keeps a 300 ms transaction waiting well past 300 ms.
  for (int i = 0; i < 10; ++i) t_.Silence(2).Arrive(Note({3, static_cast<uint8_t>(i)}));
  t_.Silence(2).Arrive(Reply(0x11, 0, {0}));
  EXPECT_EQ(Run(CMD_GET_STATUS, {}, 8), 0);
  EXPECT_EQ(g_notes.size(), 10u);
  EXPECT_EQ(t_.SilentReads(), 22);
}

}  // namespace
}  // namespace orlin::test
