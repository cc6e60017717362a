// Workers against the module simulator: RESET during an enrollment, the link refusal while a
// worker runs, and an owner that goes away.
#include "commands.h"
#include "worker_set.h"
#include "sim_fixture.h"

namespace orlin::test {
namespace {

class SimWorkersTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    // A pass far longer than any test: only a cancel ends it.
    Module().SetTiming(120000, 120000);
    Module().SetFaceStates({});
  }
  ops::WorkerSet workers;
};

TEST_F(SimWorkersTest, ResetDuringEnrollment) {
  workers.Start([this] {
    ops::Enroll(ops::EnrollMode::kFiveDirections, {"Ann", false, 200}, log);
  });
  ASSERT_TRUE(Module().WaitForFrames(1, 20000));
  EXPECT_EQ(ops::Reset(log).code, 0);
  workers.Join();
  EXPECT_EQ(log.Lines(), (Lines{L"SDK error: Timeout", L"OK"}));
  EXPECT_EQ(Received(), (std::vector<uint8_t>{CMD_ENROLL, CMD_RESET}));
  EXPECT_FALSE(Module().Busy());
  // The link is sound afterwards: the late answer to the enrollment is skipped.
  log.Clear();
  ops::GetStatus(log);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"Status=Standby"}));
}

TEST_F(SimWorkersTest, SecondCommandRefusedWhileAWorkerRuns) {
  workers.Start([this] { ops::Verify(log); });
  ASSERT_TRUE(Module().WaitForFrames(1, 20000));
  ops::LineCollector refused;
  ops::GetStatus(refused);
  ops::DeleteUser(3, refused);
  ops::ListAll(refused);
  EXPECT_EQ(refused.Lines(), Lines(3, L"Busy: another command is running."));
  EXPECT_EQ(Received(), std::vector<uint8_t>{CMD_VERIFY});
  workers.CancelAndJoin();
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_EQ(CancelFlag.load(), 0);
}

TEST_F(SimWorkersTest, OwnerClosingWhileAWorkerRuns) {
  {
    ops::WorkerSet owner;
    owner.Start([this] { ops::Enroll(ops::EnrollMode::kSingle, {"Ann", true, 60}, log); });
    ASSERT_TRUE(Module().WaitForFrames(1, 20000));
  }
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_EQ(CancelFlag.load(), 0);
  EXPECT_EQ(BusyFlag.load(), 0);
}

}  // namespace
}  // namespace orlin::test
