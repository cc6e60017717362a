// Each fault switch does what it says, seen from the host's side of the pty.
#include <gtest/gtest.h>

#include <chrono>

#include "frame_codec.h"
#include "serial_port.h"
#include "sim_link.h"

namespace orlin::test {
namespace {

using Clock = std::chrono::steady_clock;
using FaultsTest = SimLinkTest;

const Bytes kStatusReply = {0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x12};

void SendStatusRequest() { ASSERT_EQ(SendFrame(CMD_GET_STATUS, nullptr, 0, 300), 0); }

TEST_F(FaultsTest, WithoutFaultsTheStatusReplyIsExactlyTheDocumentedFrame) {
  SendStatusRequest();
  EXPECT_EQ(ReadRaw(kStatusReply.size() + 1, 300), kStatusReply);  // and nothing after it
}

TEST_F(FaultsTest, StrayBytesComeBeforeEveryFrameAndTheHostHuntsPastThem) {
  sim::FaultSwitches faults;
  faults.strayBytes = {0x01, 0xEF, 0x00, 0xEF};
  Module().SetFaults(faults);
  SendStatusRequest();
  Bytes expected = faults.strayBytes;
  expected.insert(expected.end(), kStatusReply.begin(), kStatusReply.end());
  EXPECT_EQ(ReadRaw(expected.size(), 2000), expected);
  EXPECT_EQ(Status().Code(), 0);
}

TEST_F(FaultsTest, EveryNthFrameHasAWrongCheckByte) {
  sim::FaultSwitches faults;
  faults.badCheckEveryN = 1;
  Module().SetFaults(faults);
  SendStatusRequest();
  Bytes corrupted = kStatusReply;
  corrupted.back() ^= 0xFF;
  EXPECT_EQ(ReadRaw(corrupted.size(), 2000), corrupted);
  // The host drops such a frame without a word and waits in vain.
  EXPECT_EQ(Status().rc, SDK_ERR_TIMEOUT);
}

TEST_F(FaultsTest, ABadFrameAmongGoodOnesIsDroppedAndTheGoodOnesCount) {
  sim::FaultSwitches faults;
  faults.badCheckEveryN = 2;  // the second of three frames
  faults.extraNotes = {{0x03, 0x07}, {0x04, 0x08}};
  Module().SetFaults(faults);
  const Answer status = Status();
  ASSERT_EQ(status.Code(), 0);
  const auto notes = NoteRecorder::Seen();
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].id, 3);
  EXPECT_EQ(notes[0].data[0], 0x07);
}

TEST_F(FaultsTest, SplitRepliesArriveInPiecesWithTheirDelays) {
  sim::FaultSwitches faults;
  faults.splitPieceBytes = 3;
  faults.splitDelayMs = 300;
  Module().SetFaults(faults);
  const Clock::time_point start = Clock::now();
  SendStatusRequest();
  EXPECT_EQ(ReadRaw(3, 2000), Bytes(kStatusReply.begin(), kStatusReply.begin() + 3));
  uint8_t more[16];
  EXPECT_EQ(SerialRead(more, sizeof more, 1), 0);  // the rest is still held back
  EXPECT_EQ(ReadRaw(6, 3000), Bytes(kStatusReply.begin() + 3, kStatusReply.end()));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(600));  // two delays at least
}

TEST_F(FaultsTest, SplitRepliesStillMakeATransactionWhenTheGapsFitTheTimeout) {
  sim::FaultSwitches faults;
  faults.splitPieceBytes = 2;
  faults.splitDelayMs = 30;
  Module().SetFaults(faults);
  EXPECT_EQ(Status().Code(), 0);
  uint16_t id = 0;
  EXPECT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 5, &id, nullptr), 0);
  EXPECT_EQ(id, 1);
}

TEST_F(FaultsTest, AGapLongerThanTheTimeoutFailsTheTransaction) {
  sim::FaultSwitches faults;
  faults.splitPieceBytes = 4;
  faults.splitDelayMs = 1500;
  Module().SetFaults(faults);
  EXPECT_EQ(Status().rc, SDK_ERR_TIMEOUT);
}

TEST_F(FaultsTest, ASilentCommandIsTakenButNotAnswered) {
  sim::FaultSwitches faults;
  faults.silentCommands = {CMD_DEL_ALL};
  Module().SetFaults(faults);
  Module().AddUser("Ann", false);
  EXPECT_EQ(Ask(CMD_DEL_ALL, {0x00}, 2, 500).rc, SDK_ERR_TIMEOUT);
  EXPECT_EQ(Module().ReceivedFrames().size(), 1u);
  EXPECT_EQ(Module().Users().size(), 1u);  // not carried out either
  EXPECT_EQ(Status().Code(), 0);           // other commands are answered
}

TEST_F(FaultsTest, AForcedResultAnswersAtOnceWithoutCarryingTheCommandOut) {
  sim::FaultSwitches faults;
  faults.forcedResults = {{CMD_GET_STATUS, DEV_UNKNOWN_ERROR},
                          {CMD_ENROLL_SINGLE, DEV_LIVENESS_FAILED}};
  Module().SetFaults(faults);
  const Answer status = Status();
  ASSERT_EQ(status.rc, 0);
  EXPECT_EQ(status.result, DEV_UNKNOWN_ERROR);
  EXPECT_TRUE(status.data.empty());
  EXPECT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 5, nullptr, nullptr), DEV_LIVENESS_FAILED);
  EXPECT_TRUE(Module().Users().empty());
  EXPECT_TRUE(NoteRecorder::Seen().empty());
}

TEST_F(FaultsTest, AForcedResultOnAChunkRequestReplacesItsData) {
  sim::FaultSwitches faults;
  faults.forcedResults = {{CMD_TEMPLATE_DOWNLOAD, DEV_MAX_USER_COUNT}};
  Module().SetFaults(faults);
  const uint16_t id = Module().AddUser("Ann", false);
  EXPECT_EQ(DownloadTemplate(id, sim::MakeTemplate(1, "x")), DEV_MAX_USER_COUNT);
}

TEST_F(FaultsTest, ExtraNotesComeBeforeEveryReply) {
  sim::FaultSwitches faults;
  faults.extraNotes = {{0x03, 0x07}, {0x09}};
  Module().SetFaults(faults);
  ASSERT_EQ(Status().Code(), 0);
  const auto notes = NoteRecorder::Seen();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].id, 3);
  EXPECT_EQ(notes[0].data, (std::array<uint8_t, 16>{0x07}));
  EXPECT_EQ(notes[1].id, 9);
  EXPECT_EQ(notes[1].data, (std::array<uint8_t, 16>{}));
}

TEST_F(FaultsTest, AnOversizedDataFrameBeforeAReplyIsReadThrough) {
  sim::FaultSwitches faults;
  faults.oversizedFrameBefore = CMD_GET_STATUS;
  faults.oversizedFrameLength = 5000;
  Module().SetFaults(faults);
  // Not the frame the transaction waits for: read through by its length, the reply behind it.
  EXPECT_EQ(Status().Code(), 0);
  Module().SetFaults({});
  EXPECT_EQ(Status().Code(), 0);
  DrainLine();
}

TEST_F(FaultsTest, AnOversizedDataFrameFailsAnImageTransfer) {
  Bytes image;
  ASSERT_EQ(FetchSnapshot(image), 0);
  sim::FaultSwitches faults;
  faults.oversizedFrameBefore = CMD_UPLOAD_IMAGE;
  Module().SetFaults(faults);
  Bytes chunk;
  EXPECT_EQ(FetchImageChunk(0, 4000, chunk, nullptr), SDK_ERR_FRAME);
}

TEST_F(FaultsTest, TheLineIsClosedAfterNBytes) {
  sim::FaultSwitches faults;
  faults.closeAfterBytes = 4;
  Module().SetFaults(faults);
  EXPECT_EQ(Status().rc, SDK_ERR_IO);
  EXPECT_EQ(Module().BytesSent(), 4u);
  ASSERT_TRUE(WaitUntil([&] { return !Simulator().Serving(); }, 5000));
  EXPECT_EQ(Simulator().End(), sim::ServeEnd::kClosedByFault);
}

TEST_F(FaultsTest, TheByteCountForClosingStartsWhenTheSwitchIsSet) {
  ASSERT_EQ(Status().Code(), 0);  // 9 bytes before the switch
  sim::FaultSwitches faults;
  faults.closeAfterBytes = 9;
  Module().SetFaults(faults);
  ASSERT_EQ(Status().Code(), 0);  // exactly the budget
  EXPECT_EQ(Status().rc, SDK_ERR_IO);
  EXPECT_EQ(Module().BytesSent(), 18u);
}

TEST_F(FaultsTest, ATrailingReplyFollowsTheDataFrames) {
  const uint16_t id = Module().AddUser("Ann", false);
  sim::FaultSwitches faults;
  faults.trailingDataReply = true;
  Module().SetFaults(faults);
  // The console takes the reply as the end of its second chunk, before any byte of it.
  Bytes bytes;
  EXPECT_EQ(UploadTemplate(id, bytes), SDK_ERR_UNKNOWN);
}

TEST_F(FaultsTest, SwitchesChangeBetweenCommands) {
  sim::FaultSwitches faults;
  faults.forcedResults = {{CMD_GET_STATUS, DEV_UNKNOWN_ERROR}};
  Module().SetFaults(faults);
  EXPECT_EQ(Status().Code(), DEV_UNKNOWN_ERROR);
  EXPECT_EQ(Module().Faults().forcedResults.size(), 1u);
  Module().SetFaults({});
  EXPECT_EQ(Status().Code(), 0);
}

TEST_F(FaultsTest, PacingHoldsTheLineRate) {
  sim::SimOptions options = FastOptions();
  options.baud = 57600;
  Start(options);
  const uint16_t id = Module().AddUser("Ann", false);
  // 4128 template bytes in two data frames of ten-bit bytes cannot go faster than the line.
  const Clock::time_point start = Clock::now();
  Bytes bytes;
  ASSERT_EQ(UploadTemplate(id, bytes), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds((4128 + 12) * 10 * 1000 / 57600 - 20));
  EXPECT_EQ(bytes, sim::MakeTemplate(id, "Ann"));
}

TEST_F(FaultsTest, PacingHoldsTheHostsBytesToTheLineRate) {
  sim::SimOptions options = FastOptions();
  options.baud = 57600;
  Start(options);
  // The module takes a downloaded template no faster than the line carries it in, although
  // its short replies would come back at once.
  const Bytes bytes = sim::MakeTemplate(7, "Bo");
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(DownloadTemplate(7, bytes), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4128 * 10 * 1000 / 57600));
  EXPECT_EQ(Module().Template(7), bytes);
}

TEST_F(FaultsTest, ABaudRateSetWhileServingPacesFromThenOn) {
  sim::SimOptions options = FastOptions();
  Start(options);
  const Bytes bytes = sim::MakeTemplate(8, "Cy");
  Module().SetBaud(38400);
  const Clock::time_point start = Clock::now();
  ASSERT_EQ(DownloadTemplate(8, bytes), 0);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4128 * 10 * 1000 / 38400));
  Module().SetBaud(0);
  EXPECT_EQ(Status().Code(), 0);
}

TEST_F(FaultsTest, HostFramesWithAWrongCheckByteAreIgnored) {
  const Bytes bad = {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x12};
  ASSERT_EQ(SerialWrite(bad.data(), static_cast<int>(bad.size()), 300),
            static_cast<int>(bad.size()));
  EXPECT_EQ(Status().Code(), 0);
  EXPECT_EQ(Module().RejectedHostFrames(), 1u);
  EXPECT_EQ(Module().ReceivedFrames().size(), 1u);
}

}  // namespace
}  // namespace orlin::test
