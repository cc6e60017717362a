// Every administration, enrollment and verification command through the real protocol layer
// and serial port, against the simulator on a pty.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim_link.h"

namespace orlin::test {
namespace {

using CommandsTest = SimLinkTest;

TEST_F(CommandsTest, StatusIsStandbyAndTheFramesAreTheDocumentedOnes) {
  const Answer status = Status();
  ASSERT_EQ(status.rc, 0);
  EXPECT_EQ(status.result, 0);
  EXPECT_EQ(status.data, Bytes{0x00});
  const auto frames = Module().ReceivedFrames();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].id, CMD_GET_STATUS);
  EXPECT_TRUE(frames[0].payload.empty());
}

TEST_F(CommandsTest, StatusIsBusyWhileAnEnrollmentRuns) {
  Module().SetTiming(3000, 40);
  Module().SetFaceStates({});  // a 17-byte note would not fit the status reply buffer
  const Bytes request = EnrollRequest(false, "Ann", 0, 10);
  ASSERT_EQ(SendFrame(CMD_ENROLL_SINGLE, request.data(), 35, 1000), 0);
  const Answer status = Status();
  ASSERT_EQ(status.rc, 0);
  EXPECT_EQ(status.data, Bytes{0x01});
  EXPECT_TRUE(Module().Busy());
  // Other commands are refused until the enrollment ends.
  EXPECT_EQ(Ask(CMD_GET_ALL_USER_ID, {0x00}, 2048, 1100).Code(), DEV_COMMAND_REJECTED);
}

TEST_F(CommandsTest, ResetEndsARunningEnrollmentAtOnce) {
  Module().SetTiming(20000, 40);
  Module().SetFaceStates({});
  const Bytes request = EnrollRequest(false, "Ann", 0, 30);
  ASSERT_EQ(SendFrame(CMD_ENROLL_SINGLE, request.data(), 35, 1000), 0);
  ASSERT_TRUE(Module().WaitForFrames(1, 5000));
  // The 300 ms of the console's RESET are the limit: the reset does not wait for the enrollment.
  const Answer reset = ResetModule();
  ASSERT_EQ(reset.rc, 0);
  EXPECT_EQ(reset.result, 0);
  EXPECT_FALSE(Module().Busy());
  EXPECT_EQ(Status().data, Bytes{0x00});
  EXPECT_TRUE(Module().Users().empty());
}

TEST_F(CommandsTest, TheInterruptedCommandIsAnsweredWithProcessTerminated) {
  Module().SetTiming(20000, 40);
  Module().SetFaceStates({});
  ASSERT_EQ(SendFrame(CMD_VERIFY, Bytes{0x00, 0x0A, 0x00}.data(), 3, 1000), 0);
  ASSERT_TRUE(Module().WaitForFrames(1, 5000));
  ASSERT_EQ(SendFrame(CMD_RESET, nullptr, 0, 1000), 0);
  uint8_t buffer[64];
  uint8_t type = 0;
  uint16_t length = sizeof buffer;
  ASSERT_EQ(ReceiveFrame(type, buffer, length, 1000), 0);
  EXPECT_EQ(type, MSG_REPLY);
  EXPECT_EQ(Bytes(buffer, buffer + length), (Bytes{CMD_VERIFY, DEV_PROCESS_TERMINATED}));
  length = sizeof buffer;
  ASSERT_EQ(ReceiveFrame(type, buffer, length, 1000), 0);
  EXPECT_EQ(Bytes(buffer, buffer + length), (Bytes{CMD_RESET, 0x00}));
}

TEST_F(CommandsTest, DuplicateFlagIsReadAndSet) {
  EXPECT_EQ(Ask(CMD_DUP_CHECK, {}, 4, 300).data, Bytes{0x00});
  const Answer set = Ask(CMD_DUP_CHECK, {0x01}, 2, 300);
  ASSERT_EQ(set.rc, 0);
  EXPECT_EQ(set.result, 0);
  EXPECT_TRUE(set.data.empty());
  EXPECT_EQ(Ask(CMD_DUP_CHECK, {}, 4, 300).data, Bytes{0x01});
  EXPECT_TRUE(Module().DuplicatesAllowed());
  EXPECT_EQ(Ask(CMD_DUP_CHECK, {0x00}, 2, 300).Code(), 0);
  EXPECT_FALSE(Module().DuplicatesAllowed());
  EXPECT_EQ(Ask(CMD_DUP_CHECK, {0x02}, 2, 300).Code(), DEV_INVALID_PARAMETER);
}

TEST_F(CommandsTest, SingleShotEnrollmentReportsFaceStatesThenTheNewUser) {
  uint16_t id = 0;
  uint8_t mask = 0;
  ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, true, "Ann", 5, &id, &mask), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(mask, 0x01);
  const auto notes = NoteRecorder::Seen();
  ASSERT_EQ(notes.size(), 3u);
  const uint16_t expected[] = {1, 6, 0};
  for (size_t i = 0; i < notes.size(); ++i) {
    EXPECT_EQ(notes[i].id, 1);
    EXPECT_EQ(notes[i].data[0] | notes[i].data[1] << 8, expected[i]) << "note " << i;
    EXPECT_EQ(notes[i].direction, 0);
  }
  const auto users = Module().Users();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].name, "Ann");
  EXPECT_TRUE(users[0].admin);
  EXPECT_EQ(Module().Template(1), sim::MakeTemplate(1, "Ann", true));
}

TEST_F(CommandsTest, FiveDirectionEnrollmentReachesTheFullMask) {
  uint16_t id = 0;
  uint8_t mask = 0;
  ASSERT_EQ(RunEnroll(CMD_ENROLL, false, "Bob", 5, &id, &mask), 0);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(mask, 0x1F);
  // Each pass was sent with its direction, and its notes came with it.
  const auto frames = Module().ReceivedFrames();
  ASSERT_EQ(frames.size(), 5u);
  std::vector<uint8_t> notedDirections;
  for (const SeenNote& note : NoteRecorder::Seen()) notedDirections.push_back(note.direction);
  for (size_t pass = 0; pass < 5; ++pass) {
    EXPECT_EQ(frames[pass].id, CMD_ENROLL);
    EXPECT_EQ(frames[pass].payload.at(33), kEnrollDirections[pass]);
    EXPECT_EQ(std::count(notedDirections.begin(), notedDirections.end(), kEnrollDirections[pass]),
              3);
  }
  ASSERT_EQ(Module().Users().size(), 1u);
  EXPECT_EQ(Module().Users()[0].name, "Bob");
}

TEST_F(CommandsTest, FiveDirectionPassesReportTheGrowingMask) {
  const uint8_t expectedMasks[] = {0x01, 0x03, 0x07, 0x0F, 0x1F};
  for (size_t pass = 0; pass < 5; ++pass) {
    const Answer answer =
        Ask(CMD_ENROLL, EnrollRequest(false, "Cy", kEnrollDirections[pass], 5), 64, 5100);
    ASSERT_EQ(answer.Code(), 0);
    ASSERT_EQ(answer.data.size(), 3u);
    EXPECT_EQ(Be16(answer.data, 0), 1);
    EXPECT_EQ(answer.data[2], expectedMasks[pass]);
    // The user exists only once all five directions are in.
    EXPECT_EQ(Module().Users().size(), pass == 4 ? 1u : 0u);
  }
}

TEST_F(CommandsTest, AFaceAlreadyEnrolledIsRefusedWhileDuplicatesAreForbidden) {
  ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 5, nullptr, nullptr), 0);
  EXPECT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 5, nullptr, nullptr),
            DEV_FACE_ALREADY_ENROLLED);
  // Five directions: every pass says so, and the host finds no user ID in the end.
  uint16_t id = 0;
  EXPECT_EQ(RunEnroll(CMD_ENROLL, false, "Ann", 5, &id, nullptr), SDK_ERR_UNKNOWN);
  EXPECT_EQ(id, kNoUserId);

  Module().SetDuplicatesAllowed(true);
  ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 5, &id, nullptr), 0);
  EXPECT_EQ(id, 2);
}

TEST_F(CommandsTest, EnrollmentBeyondTheMaximumUserCountIsRefused) {
  sim::SimOptions options = FastOptions();
  options.maxUsers = 2;
  Start(options);
  ASSERT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "A", 5, nullptr, nullptr), 0);
  ASSERT_EQ(RunEnroll(CMD_ENROLL, false, "B", 5, nullptr, nullptr), 0);
  EXPECT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "C", 5, nullptr, nullptr), DEV_MAX_USER_COUNT);
  EXPECT_EQ(RunEnroll(CMD_ENROLL, false, "C", 5, nullptr, nullptr), DEV_MAX_USER_COUNT);
  EXPECT_EQ(Module().Users().size(), 2u);
}

TEST_F(CommandsTest, AnEnrollmentLongerThanItsTimeLimitEndsWithTheModulesTimeout) {
  Module().SetTiming(2500, 40);
  EXPECT_EQ(RunEnroll(CMD_ENROLL_SINGLE, false, "Ann", 1, nullptr, nullptr), DEV_TIMEOUT);
  EXPECT_TRUE(Module().Users().empty());
}

TEST_F(CommandsTest, VerificationWithoutUsersAnswersNoEnrolledUser) {
  const Answer answer = Ask(CMD_VERIFY, {0x00, 0x0A, 0x00}, 320, 10100);
  ASSERT_EQ(answer.rc, 0);
  EXPECT_EQ(answer.result, DEV_NO_ENROLLED_USER);
  EXPECT_EQ(NoteRecorder::Seen().size(), 3u);
}

TEST_F(CommandsTest, VerificationRecognisesAUserWithTheThirtySixByteLayout) {
  Module().AddUser("Ann", true);
  const uint16_t bob = Module().AddUser("Bob", false);
  Module().SetVerifyUser(bob);
  const Answer answer = Ask(CMD_VERIFY, {0x00, 0x0A, 0x00}, 320, 10100);
  ASSERT_EQ(answer.Code(), 0);
  ASSERT_EQ(answer.data.size(), 36u);
  EXPECT_EQ(Be16(answer.data, 0), bob);
  EXPECT_EQ(std::string(answer.data.begin() + 2, answer.data.begin() + 5), "Bob");
  EXPECT_TRUE(std::all_of(answer.data.begin() + 5, answer.data.begin() + 34,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(answer.data[34], 0);  // admin
  EXPECT_EQ(answer.data[35], 1);  // unlock

  Module().SetVerifyUser(0);  // the lowest ID
  EXPECT_EQ(Be16(Ask(CMD_VERIFY, {0x00, 0x0A, 0x00}, 320, 10100).data, 0), 1);
  Module().SetVerifyUser(77);
  EXPECT_EQ(Ask(CMD_VERIFY, {0x00, 0x0A, 0x00}, 320, 10100).Code(), DEV_NO_ENROLLED_USER);
}

TEST_F(CommandsTest, UserInfoListAndDeletion) {
  Module().AddUser("Ann", true);
  Module().AddUser(std::string(32, 'x'), false);
  Module().AddUser("Cy", false);

  const Answer info = Ask(CMD_GET_USER_INFO, {0x00, 0x01}, 64, 200);
  ASSERT_EQ(info.Code(), 0);
  ASSERT_EQ(info.data.size(), 35u);
  EXPECT_EQ(Be16(info.data, 0), 1);
  EXPECT_EQ(std::string(info.data.begin() + 2, info.data.begin() + 5), "Ann");
  EXPECT_EQ(info.data[5], 0);
  EXPECT_EQ(info.data[34], 1);
  // A 32-byte name fills the field without a terminator.
  const Answer full = Ask(CMD_GET_USER_INFO, {0x00, 0x02}, 64, 200);
  EXPECT_EQ(std::string(full.data.begin() + 2, full.data.begin() + 34), std::string(32, 'x'));
  EXPECT_EQ(Ask(CMD_GET_USER_INFO, {0x00, 0x09}, 64, 200).Code(), DEV_NO_ENROLLED_USER);

  EXPECT_EQ(Ask(CMD_GET_ALL_USER_ID, {0x00}, 2048, 1100).data, (Bytes{0, 3, 0, 1, 0, 2, 0, 3}));
  EXPECT_EQ(Ask(CMD_DEL_USER, {0x00, 0x02, 0x00}, 2, 200).Code(), 0);
  EXPECT_EQ(Ask(CMD_DEL_USER, {0x00, 0x02, 0x00}, 2, 200).Code(), DEV_NO_ENROLLED_USER);
  EXPECT_FALSE(Module().Template(2).has_value());
  EXPECT_EQ(Ask(CMD_GET_ALL_USER_ID, {0x00}, 2048, 1100).data, (Bytes{0, 2, 0, 1, 0, 3}));
  // The freed ID is given to the next user.
  EXPECT_EQ(Module().AddUser("Dee", false), 2);

  EXPECT_EQ(Ask(CMD_DEL_ALL, {0x00}, 2, 2000).Code(), 0);
  EXPECT_EQ(Ask(CMD_GET_ALL_USER_ID, {0x00}, 2048, 1100).data, (Bytes{0, 0}));
}

TEST_F(CommandsTest, TheLargestUserListFitsTheConsolesBuffer) {
  sim::SimOptions options = FastOptions();
  options.maxUsers = sim::kMaxUserLimit + 50;  // held at the limit
  Start(options);
  for (size_t i = 0; i < sim::kMaxUserLimit; ++i)
    ASSERT_NE(Module().AddUser("u" + std::to_string(i), false), 0);
  EXPECT_EQ(Module().AddUser("one too many", false), 0);
  const Answer list = Ask(CMD_GET_ALL_USER_ID, {0x00}, 2048, 1100);
  ASSERT_EQ(list.Code(), 0);
  EXPECT_EQ(Be16(list.data, 0), sim::kMaxUserLimit);
  EXPECT_EQ(list.data.size(), 2 + 2 * sim::kMaxUserLimit);
}

struct BadRequest {
  const char* what;
  uint8_t command;
  Bytes payload;
  uint8_t result;
};

class BadRequestTest : public SimLinkTest, public ::testing::WithParamInterface<BadRequest> {};

TEST_P(BadRequestTest, IsAnsweredWithItsResult) {
  const BadRequest& c = GetParam();
  const Answer answer = Ask(c.command, c.payload, 64, 1000);
  ASSERT_EQ(answer.rc, 0);
  EXPECT_EQ(answer.result, c.result);
  EXPECT_TRUE(answer.data.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Requests, BadRequestTest,
    ::testing::Values(
        BadRequest{"StatusWithPayload", CMD_GET_STATUS, {0x00}, DEV_INVALID_PARAMETER},
        BadRequest{"DeleteShort", CMD_DEL_USER, {0x00, 0x01}, DEV_INVALID_PARAMETER},
        BadRequest{"InfoLong", CMD_GET_USER_INFO, {0x00, 0x01, 0x00}, DEV_INVALID_PARAMETER},
        BadRequest{"EnrollShort", CMD_ENROLL_SINGLE, Bytes(34, 0), DEV_INVALID_PARAMETER},
        BadRequest{"SingleShotWithDirection", CMD_ENROLL_SINGLE, EnrollRequest(false, "A", 0x02, 5),
                   DEV_INVALID_PARAMETER},
        BadRequest{"PassWithoutDirection", CMD_ENROLL, EnrollRequest(false, "A", 0x00, 5),
                   DEV_INVALID_PARAMETER},
        BadRequest{"PassWithTwoDirections", CMD_ENROLL, EnrollRequest(false, "A", 0x03, 5),
                   DEV_INVALID_PARAMETER},
        BadRequest{"EnrollNoTime", CMD_ENROLL_SINGLE, EnrollRequest(false, "A", 0, 0),
                   DEV_INVALID_PARAMETER},
        BadRequest{"VerifyNoTime", CMD_VERIFY, {0x00, 0x00, 0x00}, DEV_INVALID_PARAMETER},
        BadRequest{"DupFlagTwoBytes", CMD_DUP_CHECK, {0x01, 0x01}, DEV_INVALID_PARAMETER},
        BadRequest{"ImageNumberTwo", CMD_GET_SAVED_IMAGE, {0x02}, DEV_INVALID_PARAMETER},
        BadRequest{"ImageChunkBeforeAnySnap",
                   CMD_UPLOAD_IMAGE,
                   {0, 0, 0, 0, 0, 0, 0, 16},
                   DEV_INVALID_PARAMETER},
        BadRequest{"TemplateOfUnknownUser",
                   CMD_TEMPLATE_UPLOAD,
                   {0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 16},
                   DEV_NO_ENROLLED_USER},
        BadRequest{
            "CommitWithoutChunks", CMD_TEMPLATE_COMMIT, {0x00, 0x00, 0x01}, DEV_INVALID_PARAMETER},
        BadRequest{"UnknownCommand", 0x55, {}, DEV_COMMAND_REJECTED}),
    [](const ::testing::TestParamInfo<BadRequest>& info) { return std::string(info.param.what); });

TEST_F(CommandsTest, TheSavedImageSizeIsZeroBeforeTheFirstSnapshot) {
  const Answer size = Ask(CMD_GET_SAVED_IMAGE, {0x01}, 8, 1000);
  ASSERT_EQ(size.Code(), 0);
  EXPECT_EQ(size.data, (Bytes{0, 0, 0, 0}));
}

TEST_F(CommandsTest, ThePortCanBeClosedAndOpenedAgain) {
  ASSERT_EQ(Status().Code(), 0);
  for (int round = 0; round < 3; ++round) {
    ClosePort();
    OpenPort();
    EXPECT_EQ(Status().Code(), 0) << "round " << round;
  }
}

}  // namespace
}  // namespace orlin::test
