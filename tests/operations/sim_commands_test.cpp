// The administration, enrollment and verification operations against the module simulator.
#include "commands.h"
#include "fixed_prompt.h"
#include "input_rules.h"
#include "sim_fixture.h"
#include "user_roster.h"

namespace orlin::test {
namespace {

using SimCommandsTest = SimulatorTest;

TEST_F(SimCommandsTest, StatusOfAnIdleModule) {
  const ops::StatusResult r = ops::GetStatus(log);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"Status=Standby"}));
  EXPECT_EQ(r.statusName, L"Standby");
  ASSERT_EQ(Module().ReceivedFrames().size(), 1u);
  EXPECT_EQ(Module().ReceivedFrames()[0].id, CMD_GET_STATUS);
}

TEST_F(SimCommandsTest, DupFlagReadSetAfterYesAndAfterNo) {
  ops::GetDupFlag(log);
  ops::FixedPrompt yes(true);
  ops::SetDupFlag(yes, log);
  EXPECT_TRUE(Module().DuplicatesAllowed());
  ops::GetDupFlag(log);
  ops::FixedPrompt no(false);
  ops::SetDupFlag(no, log);
  EXPECT_FALSE(Module().DuplicatesAllowed());
  EXPECT_EQ(log.Lines(),
            (Lines{L"OK", L"Allow Duplicate Enroll: NO (forbid)", L"OK",
                   L"Set: Allow duplicate enrollment.", L"OK", L"Allow Duplicate Enroll: YES",
                   L"OK", L"Set: Forbid duplicate enrollment."}));
}

TEST_F(SimCommandsTest, UsersListedShownAndDeleted) {
  const uint16_t ann = Module().AddUser("Ann", true);
  const uint16_t bob = Module().AddUser("Bob", false);
  ops::ListAll(log);
  ops::GetInfo(ann, log);
  // The ID field's low 16 bits: 65536 + bob is bob.
  const std::optional<uint16_t> field = ops::UserIdField(std::to_wstring(65536 + bob), log);
  ASSERT_TRUE(field);
  ops::DeleteUser(*field, log);
  ops::ListAll(log);
  ops::DeleteAll(log);
  ops::ListAll(log);
  EXPECT_EQ(log.Lines(), (Lines{
                             L"OK",
                             L"Total users=2",
                             L"ID[0]=" + std::to_wstring(ann),
                             L"ID[1]=" + std::to_wstring(bob),
                             L"OK",
                             L"UserInfo: id=" + std::to_wstring(ann) + L", name=Ann, admin=1",
                             L"OK",
                             L"OK",
                             L"Total users=1",
                             L"ID[0]=" + std::to_wstring(ann),
                             L"OK",
                             L"OK",
                             L"Total users=0",
                         }));
  EXPECT_TRUE(Module().Users().empty());
}

TEST_F(SimCommandsTest, RefusedIdsSendNothing) {
  for (const wchar_t* text : {L"0", L"", L"-3"})
    if (const auto id = ops::UserIdField(text, log)) ops::GetInfo(*id, log);
  EXPECT_EQ(log.Lines(), (Lines{L"Invalid ID.", L"Invalid ID.", L"Invalid ID."}));
  EXPECT_TRUE(Module().ReceivedFrames().empty());
}

TEST_F(SimCommandsTest, DeviceErrorsInWords) {
  ops::GetInfo(77, log);  // nobody enrolled under 77
  sim::FaultSwitches faults;
  faults.forcedResults[CMD_DEL_ALL] = 1;
  faults.forcedResults[CMD_GET_STATUS] = 5;
  Module().SetFaults(faults);
  ops::DeleteAll(log);
  ops::GetStatus(log);
  EXPECT_EQ(log.Lines(),
            (Lines{L"Device error (8): No enrolled user", L"Device error (1): Command rejected",
                   L"Device error (5): Unknown error"}));
}

TEST_F(SimCommandsTest, SilentModuleTimesOut) {
  sim::FaultSwitches faults;
  faults.silentCommands = {CMD_GET_STATUS};
  Module().SetFaults(faults);
  EXPECT_EQ(ops::GetStatus(log).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
}

TEST_F(SimCommandsTest, SingleShotEnrollmentWithFaceStateNotes) {
  const ops::EnrollResult r =
      ops::Enroll(ops::EnrollMode::kSingle, ops::EnrollFields(L" Ann ", true, L"10"), log);
  EXPECT_EQ(log.Lines(),
            (Lines{L"[NOTE] FACE STATE: No face detected", L"[NOTE] FACE STATE: Face too far",
                   L"[NOTE] FACE STATE: Face normal", L"OK",
                   L"Enroll1 OK: id=" + std::to_wstring(r.userId) + L", face_dir_mask=0x01"}));
  ASSERT_EQ(Module().Users().size(), 1u);
  EXPECT_EQ(Module().Users()[0].name, "Ann");
  EXPECT_TRUE(Module().Users()[0].admin);
  const std::vector<uint8_t> request = Module().ReceivedFrames()[0].payload;
  EXPECT_EQ(request[34], 10);
}

TEST_F(SimCommandsTest, FiveDirectionEnrollmentTagsEachPass) {
  Module().SetFaceStates({6});
  const ops::EnrollResult r =
      ops::Enroll(ops::EnrollMode::kFiveDirections, ops::EnrollFields(L"Bob", false, L""), log);
  EXPECT_EQ(
      log.Lines(),
      (Lines{L"[ENROLL-MIDDLE] FACE STATE: Face too far",
             L"[ENROLL-RIGHT] FACE STATE: Face too far", L"[ENROLL-LEFT] FACE STATE: Face too far",
             L"[ENROLL-DOWN] FACE STATE: Face too far", L"[ENROLL-UP] FACE STATE: Face too far",
             L"OK", L"Enroll5 OK: id=" + std::to_wstring(r.userId) + L", face_dir_mask=0x1F"}));
  EXPECT_EQ(r.faceDirMask, 0x1F);
  EXPECT_EQ(EnrollDirection.load(), 0);
  // An empty time-out field means 15 seconds.
  EXPECT_EQ(Module().ReceivedFrames()[0].payload[34], 15);
}

TEST_F(SimCommandsTest, EnrollingTheSameFaceTwiceIsADeviceError) {
  Module().SetFaceStates({});
  ops::Enroll(ops::EnrollMode::kSingle, {"Ann", false, 5}, log);
  log.Clear();
  ops::Enroll(ops::EnrollMode::kSingle, {"Ann", false, 5}, log);
  EXPECT_EQ(log.Lines(), Lines{L"Device error (10): Face already enrolled"});
}

TEST_F(SimCommandsTest, VerificationNamesTheUser) {
  Module().SetFaceStates({0});
  const uint16_t id = Module().AddUser("Ann", true);
  const ops::VerifyResult r = ops::Verify(log);
  EXPECT_EQ(log.Lines(),
            (Lines{L"[NOTE] FACE STATE: Face normal", L"OK",
                   L"Verify OK: id=" + std::to_wstring(id) + L", admin=1, name=Ann, unlock=1"}));
  EXPECT_EQ(r.name, L"Ann");
  EXPECT_EQ(Module().ReceivedFrames()[0].payload, (std::vector<uint8_t>{0x00, 0x0A, 0x00}));
}

TEST_F(SimCommandsTest, NotesBeforeEveryReplyAreLoggedWithTheNoteTag) {
  sim::FaultSwitches faults;
  faults.extraNotes = {{3, 7}};
  Module().SetFaults(faults);
  ops::DeleteAll(log);
  EXPECT_EQ(log.Lines(), (Lines{L"[NOTE] NOTE(3)", L"OK"}));
}

}  // namespace
}  // namespace orlin::test

namespace orlin::test {
namespace {

TEST_F(SimCommandsTest, RosterReadsEveryUserOverOneHoldAndWritesCsv) {
  const uint16_t ann = Module().AddUser("Ann", true);
  const uint16_t jane = Module().AddUser("Doe, \"JJ\"\nJane", false);
  std::vector<std::pair<uint64_t, uint64_t>> steps;
  const ops::RosterResult r = ops::ReadRoster(log, [&steps](uint64_t done, uint64_t total) {
    steps.push_back({done, total});
  });
  ASSERT_TRUE(r.Ok()) << r.code;
  ASSERT_EQ(r.users.size(), 2u);
  EXPECT_EQ(r.users[0].userId, ann);
  EXPECT_EQ(r.users[0].admin, 1);
  EXPECT_EQ(r.users[1].nameBytes, "Doe, \"JJ\"\nJane");
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"Users read: 2."}));
  EXPECT_EQ(Received(),
            (std::vector<uint8_t>{CMD_GET_ALL_USER_ID, CMD_GET_USER_INFO, CMD_GET_USER_INFO}));
  EXPECT_EQ(steps, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}, {1, 2}, {2, 2}}));
  EXPECT_EQ(ops::RosterCsv(r.users), "id,name,admin\r\n" + std::to_string(ann) + ",Ann,1\r\n" +
                                         std::to_string(jane) + ",\"Doe, \"\"JJ\"\"\nJane\",0\r\n");
}

TEST_F(SimCommandsTest, RosterCancelledBetweenUsersSendsNoMoreAndEndsOnTheCancel) {
  Module().AddUser("Ann", false);
  Module().AddUser("Bob", false);
  const ops::RosterResult r = ops::ReadRoster(log, [](uint64_t done, uint64_t) {
    if (done == 1) CancelFlag.store(1);
  });
  CancelFlag.store(0);
  EXPECT_EQ(r.code, SDK_ERR_TIMEOUT);
  ASSERT_EQ(r.users.size(), 1u);
  EXPECT_EQ(Received(), (std::vector<uint8_t>{CMD_GET_ALL_USER_ID, CMD_GET_USER_INFO}));
  EXPECT_EQ(log.Lines().back(), L"SDK error: Timeout");
}

}  // namespace
}  // namespace orlin::test
