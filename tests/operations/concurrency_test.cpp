// One exchange on the link at a time, RESET during a worker's exchange, and the worker owner,
// with the fake module answering like a serial port (reads wait for bytes).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "commands.h"
#include "fixed_prompt.h"
#include "input_rules.h"
#include "link_claim.h"
#include "transfers.h"
#include "worker_set.h"
#include "test_helpers.h"

namespace orlin::test {
namespace {

using ops::LineCollector;

const std::wstring kBusy = L"Busy: another command is running.";

class ConcurrencyTest : public ::testing::Test {
 protected:
  void AnswerReset() {
    module.OnRequest([](const Request& r, FakeModule& m) {
      if (r.command == CMD_RESET) m.Queue(Reply(CMD_RESET, 0));
    });
  }

  FakeModule module{FakeModule::Reads::kWaiting};
  LineCollector log;
  ops::WorkerSet workers;
};

TEST_F(ConcurrencyTest, ResetDuringEnrollmentEndsTheWorkerFirst) {
  AnswerReset();
  workers.Start([this] { ops::Enroll(ops::EnrollMode::kSingle, {"Ann", false, 60}, log); });
  ASSERT_TRUE(module.WaitForRequests(1));
  EXPECT_EQ(ops::Reset(log).code, 0);
  workers.Join();
  // The worker's exchange ends with the cancel before RESET goes out.
  EXPECT_EQ(log.Lines(), (Lines{L"SDK error: Timeout", L"OK"}));
  EXPECT_EQ(Commands(module), (std::vector<uint8_t>{CMD_ENROLL_SINGLE, CMD_RESET}));
  EXPECT_EQ(CancelFlag.load(), 0);
  EXPECT_EQ(BusyFlag.load(), 0);
}

TEST_F(ConcurrencyTest, ResetDuringFiveDirectionEnrollmentStopsThePasses) {
  AnswerReset();
  workers.Start([this] { ops::Enroll(ops::EnrollMode::kFiveDirections, {"", false, 60}, log); });
  ASSERT_TRUE(module.WaitForRequests(1));
  ops::Reset(log);
  workers.Join();
  EXPECT_EQ(log.Lines(), (Lines{L"SDK error: Timeout", L"OK"}));
  EXPECT_EQ(Commands(module), (std::vector<uint8_t>{CMD_ENROLL, CMD_RESET}));
  EXPECT_EQ(EnrollDirection.load(), 0);
}

TEST_F(ConcurrencyTest, NotesFromAWorkerReachTheLogAsTheyArrive) {
  module.OnRequest([](const Request& r, FakeModule& m) {
    if (r.command == CMD_VERIFY) m.Queue(Note({1, 1, 0}));
    if (r.command == CMD_RESET) m.Queue(Reply(CMD_RESET, 0));
  });
  WaitableLog lines;
  workers.Start([&] { ops::Verify(lines); });
  ASSERT_TRUE(lines.WaitForLines(1));
  ops::Reset(lines);
  workers.Join();
  EXPECT_EQ(lines.Get(),
            (Lines{L"[NOTE] FACE STATE: Unknown face state", L"SDK error: Timeout", L"OK"}));
}

TEST_F(ConcurrencyTest, EveryOtherCommandIsRefusedWhileAWorkerRuns) {
  workers.Start([this] { ops::Verify(log); });
  ASSERT_TRUE(module.WaitForRequests(1));
  ops::FixedPrompt prompt(true, std::filesystem::temp_directory_path() / "orlin-never-written.bin");
  LineCollector refused;
  const std::vector<std::function<int()>> commands = {
      [&] { return ops::GetStatus(refused).code; },
      [&] { return ops::GetDupFlag(refused).code; },
      [&] { return ops::SetDupFlag(prompt, refused).code; },
      [&] { return ops::SetDupFlag(true, refused).code; },
      [&] { return ops::DeleteUser(5, refused).code; },
      [&] { return ops::DeleteAll(refused).code; },
      [&] { return ops::ListAll(refused).code; },
      [&] { return ops::GetInfo(5, refused).code; },
      [&] { return ops::Enroll(ops::EnrollMode::kSingle, {}, refused).code; },
      [&] { return ops::Enroll(ops::EnrollMode::kFiveDirections, {}, refused).code; },
      [&] { return ops::Verify(refused).code; },
      [&] { return ops::SnapUpload(prompt, refused).code; },
      [&] { return ops::TemplateUpload(5, prompt, refused).code; },
      [&] { return ops::TemplateDownload(5, prompt, refused).code; },
  };
  for (const auto& command : commands) EXPECT_EQ(command(), ops::kLinkBusy);
  EXPECT_EQ(refused.Lines(), Lines(commands.size(), kBusy));
  EXPECT_EQ(prompt.Questions(), 0);
  EXPECT_EQ(prompt.FileChoices(), 0);
  EXPECT_EQ(module.Requests().size(), 1u);
  EXPECT_TRUE(ops::LinkInUse());

  workers.CancelAndJoin();
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_EQ(CancelFlag.load(), 0);
  EXPECT_FALSE(ops::LinkInUse());
}

TEST_F(ConcurrencyTest, InvalidIdIsReportedBeforeTheBusyLink) {
  workers.Start([this] { ops::Verify(log); });
  ASSERT_TRUE(module.WaitForRequests(1));
  LineCollector refused;
  if (const auto id = ops::UserIdField(L"0", refused)) ops::DeleteUser(*id, refused);
  EXPECT_EQ(refused.Lines(), Lines{L"Invalid ID."});
  workers.CancelAndJoin();
}

TEST_F(ConcurrencyTest, SecondWorkerIsRefusedAndCancelAndJoinEndsTheFirst) {
  workers.Start([this] { ops::Enroll(ops::EnrollMode::kSingle, {"Ann", true, 60}, log); });
  ASSERT_TRUE(module.WaitForRequests(1));
  WaitableLog second;
  workers.Start([&] { ops::Verify(second); });
  // The second worker ends on its own with the refusal.
  ASSERT_TRUE(second.WaitForLines(1));
  EXPECT_EQ(second.Get(), Lines{kBusy});
  workers.CancelAndJoin();
  EXPECT_EQ(workers.Running(), 0u);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_EQ(Commands(module), std::vector<uint8_t>{CMD_ENROLL_SINGLE});
  EXPECT_EQ(CancelFlag.load(), 0);
}

TEST_F(ConcurrencyTest, OwnerGoingAwayCancelsAndJoinsItsWorkers) {
  {
    ops::WorkerSet owner;
    owner.Start([this] {
      ops::Enroll(ops::EnrollMode::kFiveDirections, {"Ann", false, 255}, log);
    });
    ASSERT_TRUE(module.WaitForRequests(1));
  }
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_EQ(CancelFlag.load(), 0);
  EXPECT_EQ(BusyFlag.load(), 0);
}

TEST_F(ConcurrencyTest, ResetLowersOnlyItsOwnCancel) {
  AnswerReset();
  workers.Start([this] { ops::Verify(log); });
  ASSERT_TRUE(module.WaitForRequests(1));
  LineCollector resetLog;
  {
    // Another cancel in force (an owner closing) stays up across the RESET.
    ops::CancelRaised closing;
    ops::Reset(resetLog);
    EXPECT_EQ(CancelFlag.load(), 1);
  }
  EXPECT_EQ(CancelFlag.load(), 0);
  workers.Join();
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  // RESET still goes out; its reply is not awaited while the other cancel lasts.
  EXPECT_EQ(resetLog.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_EQ(Commands(module), (std::vector<uint8_t>{CMD_VERIFY, CMD_RESET}));
}

TEST_F(ConcurrencyTest, CancelFromOutsideEndsATransferWithNoFile) {
  const auto dir = UniqueTempDir("cancel-transfer");
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  // The module answers the first chunk only and then stays silent, as if stuck.
  module.OnRequest([](const Request& r, FakeModule& m) {
    if (r.command == CMD_SNAP_IMAGE) m.Queue(Reply(CMD_SNAP_IMAGE, 0));
    if (r.command == CMD_GET_SAVED_IMAGE) m.Queue(Reply(CMD_GET_SAVED_IMAGE, 0, Be32Bytes(9000)));
    if (r.command == CMD_UPLOAD_IMAGE && ReadBe32(r.payload, 0) == 0) m.Queue(Data(Bytes(4000, 1)));
  });
  ops::FixedPrompt prompt(true, dir / "capture.jpg");
  std::thread transfer([&] { ops::SnapUpload(prompt, log); });
  ASSERT_TRUE(module.WaitForRequests(4));
  CancelFlag.store(1);  // what the command-line tool's Ctrl-C handler does
  transfer.join();
  CancelFlag.store(0);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"SDK error: Timeout"}));
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

// An exchange outside the operations (no link claim, only BusyFlag up, as the protocol layer's
// own callers run it) is on the link: RESET cancels it and waits for it to end before RESET
// goes out, so that the two never read each other's replies.
TEST_F(ConcurrencyTest, ResetWaitsForAnExchangeThatOnlyRaisedBusyFlag) {
  std::atomic<bool> exchangeEnded{false};
  std::atomic<int> endedWhenResetCame{-1};
  module.OnRequest([&](const Request& r, FakeModule& m) {
    if (r.command != CMD_RESET) return;
    endedWhenResetCame = exchangeEnded.load() ? 1 : 0;
    m.Queue(Reply(CMD_RESET, 0));
  });
  std::atomic<int> exchangeCode{1};
  std::thread exchange([&] {
    BusyFlag.store(1);
    uint8_t result = 0;
    uint8_t reply[4];
    uint16_t length = sizeof reply;
    // Never answered: only the cancel ends it.
    exchangeCode = Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, length, 20000);
    exchangeEnded = true;
    BusyFlag.store(0);
  });
  ASSERT_TRUE(module.WaitForRequests(1));
  const ops::Outcome reset = ops::Reset(log);
  exchange.join();
  EXPECT_EQ(endedWhenResetCame.load(), 1);
  EXPECT_EQ(exchangeCode.load(), SDK_ERR_TIMEOUT);
  EXPECT_EQ(reset.code, 0);
  EXPECT_EQ(log.Lines(), Lines{L"OK"});
  EXPECT_EQ(CancelFlag.load(), 0);
}

}  // namespace
}  // namespace orlin::test
