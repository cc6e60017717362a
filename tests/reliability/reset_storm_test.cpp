// RESET pressed again and again while enrollments run on workers, from the owner's thread and
// from another one: every enrollment ends with exactly one outcome line (its result, the
// cancel's time-out or the Busy refusal), every RESET with one line, and the link is sound
// afterwards. Also RESET and a cancelling owner while a transfer runs on a worker.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "commands.h"
#include "fixed_prompt.h"
#include "frame_codec.h"
#include "transfers.h"
#include "worker_set.h"
#include "protocol.h"
#include "module_line.h"

namespace orlin::reliability {
using namespace orlin::test;
namespace {

class ResetStormTest : public ModuleLineTest {
 protected:
  sim::SimOptions Options() const override {
    sim::SimOptions options = ModuleLineTest::Options();
    options.enrollPassMs = 80;
    options.allowDuplicates = true;
    return options;
  }

  struct Enrollment {
    Command command;
    ops::LineCollector log;
  };

  // Starts one enrollment on a worker, with a log of its own.
  void StartEnrollment(bool five) {
    enrollments.push_back(std::make_unique<Enrollment>());
    Enrollment& e = *enrollments.back();
    e.command = five ? Command::kEnroll5 : Command::kEnroll1;
    const ops::EnrollMode mode = five ? ops::EnrollMode::kFiveDirections : ops::EnrollMode::kSingle;
    const std::string name = "U" + std::to_string(enrollments.size());
    workers.Start([&e, mode, name] { ops::Enroll(mode, {name, false, 5}, e.log); });
  }

  void PressReset() {
    auto log = std::make_unique<ops::LineCollector>();
    ops::Reset(*log);
    std::lock_guard lock(resetsMutex);
    resets.push_back(std::move(log));
  }

  std::vector<std::unique_ptr<Enrollment>> enrollments;
  std::mutex resetsMutex;
  std::vector<std::unique_ptr<ops::LineCollector>> resets;
  ops::WorkerSet workers;
};

TEST_F(ResetStormTest, EveryEnrollmentEndsWithOneOutcomeLine) {
  // One certain cancel first: RESET once the module has the request.
  StartEnrollment(true);
  ASSERT_TRUE(Module().WaitForFrames(1, 20000));
  PressReset();
  workers.Join();

  // Then RESET at random moments from a thread of its own, while the owner starts enrollments
  // (two at a time now and then, so that one is refused) and presses RESET itself too.
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::atomic<bool> done{false};
  std::thread resetter([&] {
    std::mt19937 random(seed + 1);
    while (!done.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
      PressReset();
    }
  });
  std::mt19937 random(seed);
  for (int i = 0; i < 24; ++i) {
    StartEnrollment(random() % 3 == 0);
    if (random() % 4 == 0) StartEnrollment(false);
    if (random() % 5 == 0) PressReset();
    std::this_thread::sleep_for(std::chrono::milliseconds(random() % 300));
  }
  workers.Join();
  done.store(true);
  resetter.join();

  std::map<std::string, int> outcomes;
  std::set<uint16_t> reportedIds;
  for (const auto& e : enrollments) {
    const Lines lines = e->log.Lines();
    EXPECT_TRUE(WellFormed(e->command, lines));
    const LogCheck check = CheckLines(e->command, lines);
    ++outcomes[check.outcome];
    if (check.ok) {
      const std::wstring& success = lines.back();
      reportedIds.insert(
          static_cast<uint16_t>(std::stoul(success.substr(success.find(L"id=") + 3))));
    }
  }
  std::map<std::string, int> resetOutcomes;
  for (const auto& r : resets) {
    EXPECT_TRUE(WellFormed(Command::kReset, r->Lines()));
    ++resetOutcomes[CheckLines(Command::kReset, r->Lines()).outcome];
  }
  for (const auto& [outcome, count] : resetOutcomes)
    std::printf("reset %s: %d\n", outcome.c_str(), count);
  // The certain cancel at least; the rest is left to chance.
  EXPECT_GE(outcomes["SDK error: Timeout"], 1);
  for (const auto& [outcome, count] : outcomes) std::printf("%s: %d\n", outcome.c_str(), count);
  std::printf("resets: %zu\n", resets.size());

  // A user the console reported as enrolled is enrolled.
  std::set<uint16_t> enrolled;
  for (const sim::SimUser& user : Module().Users()) enrolled.insert(user.id);
  for (const uint16_t id : reportedIds) EXPECT_TRUE(enrolled.count(id)) << id;

  EXPECT_EQ(CancelFlag.load(), 0);
  EXPECT_EQ(BusyFlag.load(), 0);
  // Replies to exchanges that were given up may still be on the line (a long one fails the
  // exchange that meets it, RESET's too): once a status goes through, all of them are read.
  ExpectUsableAgain();
  log.Clear();
  EXPECT_EQ(ops::Reset(log).code, 0);
  ExpectUsableAgain();
}

// RESET from another thread while a transfer runs on a worker (as the command-line tool's
// Ctrl-C does): the transfer ends with one line and leaves no file; RESET reaches the module
// and reports "OK".
class ResetDuringTransferTest : public ResetStormTest {
 protected:
  void RunWithDataFrames(uint16_t frameSize) {
    const uint16_t ann = Module().AddUser("Ann", false);
    Module().SetDataFrameSize(frameSize);
    // Pieces slow enough that the transfer is surely still running when RESET comes.
    sim::FaultSwitches faults;
    faults.splitPieceBytes = 200;
    faults.splitDelayMs = 40;
    for (const Command command : {Command::kSnapshot, Command::kTemplateUpload}) {
      SCOPED_TRACE(CommandName(command));
      Module().SetFaults(faults);
      ops::FixedPrompt prompt(true, Dir() / "out.bin");
      ops::LineCollector transfer;
      const uint64_t sentBefore = Module().BytesSent();
      workers.Start([&] {
        if (command == Command::kSnapshot)
          ops::SnapUpload(prompt, transfer);
        else
          ops::TemplateUpload(ann, prompt, transfer);
      });
      ASSERT_TRUE(WaitUntilSent(sentBefore + 1000));
      ops::LineCollector reset;
      ops::Reset(reset);
      workers.Join();
      EXPECT_TRUE(WellFormed(command, transfer.Lines()));
      EXPECT_EQ(transfer.Lines().back(), L"SDK error: Timeout");
      EXPECT_TRUE(FileNames().empty());
      EXPECT_EQ(reset.Lines(), Lines{L"OK"});
      Module().SetFaults({});
      // The very next command works: nothing of the broken-off chunk is left to trip it.
      ExpectStatusWorks();
      Replug();
    }
  }
};

// One data frame to a chunk: what is left of it after the cancel is hunted through as noise.
TEST_F(ResetDuringTransferTest, OneDataFrameToAChunk) { RunWithDataFrames(4000); }

// Several data frames to a chunk: whole data frames of the broken-off chunk are still on their
// way when RESET waits for its reply, each longer than RESET's 4-byte reply buffer. RESET drops
// what is waiting, reads the rest through by their lengths, and reports "OK"; the next status
// works.
TEST_F(ResetDuringTransferTest, SeveralDataFramesToAChunk) { RunWithDataFrames(500); }

// A template upload on a worker broken off by its owner (WorkerSet::CancelAndJoin, as a
// closing owner or Ctrl-C does) while the module is still sending the chunk's data frames; then,
// once the module is quiet, the same upload again. The leftover frames of the broken-off chunk
// are still queued on the line and carry no offset; the second upload drops them and saves
// the template, not them as the start of its own chunk.
TEST_F(ResetDuringTransferTest, LeftoversOfACancelledUploadAreNotSavedAsTheNextOne) {
  const uint16_t ann = Module().AddUser("Ann", false);
  Module().SetDataFrameSize(500);
  sim::FaultSwitches faults;
  faults.splitPieceBytes = 200;
  faults.splitDelayMs = 40;
  Module().SetFaults(faults);
  ops::FixedPrompt prompt(true, Dir() / "template.bin");
  ops::LineCollector first;
  const uint64_t sentBefore = Module().BytesSent();
  workers.Start([&] { ops::TemplateUpload(ann, prompt, first); });
  ASSERT_TRUE(WaitUntilSent(sentBefore + 1000));
  workers.CancelAndJoin();
  EXPECT_EQ(first.Lines(), Lines{L"SDK error: Timeout"});
  Module().SetFaults({});
  // All of the first chunk (8 frames of 506 bytes) is out before the second upload starts.
  ASSERT_TRUE(WaitUntilSent(sentBefore + 8 * 506));

  // The leftovers are dropped before the first request: the upload succeeds with the
  // template's own bytes.
  ops::LineCollector second;
  const ops::FileResult r = ops::TemplateUpload(ann, prompt, second);
  ASSERT_EQ(r.code, 0) << (second.Lines().empty() ? std::wstring() : second.Lines().back());
  EXPECT_EQ(second.Lines(), Lines{L"Char saved."});
  EXPECT_EQ(ReadFileBytes(Dir() / "template.bin"), *Module().Template(ann));
}

// The same for a snapshot: the leftovers of the broken-off chunk would not fit the snap
// command's 4-byte reply buffer and fail the next press; they are dropped first, so the next
// snapshot succeeds at once and saves the new picture.
TEST_F(ResetDuringTransferTest, LeftoversOfACancelledSnapshotDoNotFailTheNextOne) {
  Module().SetDataFrameSize(500);
  sim::FaultSwitches faults;
  faults.splitPieceBytes = 200;
  faults.splitDelayMs = 40;
  Module().SetFaults(faults);
  ops::FixedPrompt prompt(true, Dir() / "capture.jpg");
  ops::LineCollector first;
  const uint64_t sentBefore = Module().BytesSent();
  workers.Start([&] { ops::SnapUpload(prompt, first); });
  ASSERT_TRUE(WaitUntilSent(sentBefore + 1000));
  workers.CancelAndJoin();
  EXPECT_EQ(first.Lines().back(), L"SDK error: Timeout");
  Module().SetFaults({});
  // The snap and size replies (2 and 6 bytes of payload) and all of the first chunk (8 frames
  // of 506 bytes) are out: nothing of the broken-off snapshot is still to come.
  ASSERT_TRUE(WaitUntilSent(sentBefore + (kFrameOverhead + 2) + (kFrameOverhead + 6) + 8 * 506));

  ops::LineCollector second;
  const ops::FileResult r = ops::SnapUpload(prompt, second);
  ASSERT_EQ(r.code, 0) << (second.Lines().empty() ? std::wstring() : second.Lines().back());
  EXPECT_EQ(ReadFileBytes(Dir() / "capture.jpg"), Module().SnapshotJpeg());
}

}  // namespace
}  // namespace orlin::reliability
