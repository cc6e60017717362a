// A noisy, chatty or slow module: stray bytes and damaged frames between the frames, replies
// in delayed pieces, floods of notes, an oversized frame, and a line paced at 9600 baud. The
// console finds the right frames, reports each command with its one outcome line, and keeps
// working afterwards.
#include <chrono>

#include "commands.h"
#include "fixed_prompt.h"
#include "transfers.h"
#include "protocol.h"
#include "module_line.h"

namespace orlin::reliability {
using namespace orlin::test;
namespace {

namespace fs = std::filesystem;

class NoisyLineTest : public ModuleLineTest {
 protected:
  void SetUp() override {
    ModuleLineTest::SetUp();
    ann = Module().AddUser("Ann", true);
    Module().SetVerifyUser(ann);
  }

  // Every kind of exchange once; each must come out as on a clean line.
  void RunTheWholeRound() {
    const std::wstring id = std::to_wstring(ann);
    Expect(Command::kStatus, [&](ops::LogSink& l) { ops::GetStatus(l); },
           {L"OK", L"Status=Standby"});
    Expect(Command::kListAll, [&](ops::LogSink& l) { ops::ListAll(l); },
           {L"OK", L"Total users=1", L"ID[0]=" + id});
    Expect(Command::kGetInfo, [&](ops::LogSink& l) { ops::GetInfo(ann, l); },
           {L"OK", L"UserInfo: id=" + id + L", name=Ann, admin=1"});
    Expect(Command::kVerify, [&](ops::LogSink& l) { ops::Verify(l); },
           {L"[NOTE] FACE STATE: No face detected", L"[NOTE] FACE STATE: Face too far",
            L"[NOTE] FACE STATE: Face normal", L"OK",
            L"Verify OK: id=" + id + L", admin=1, name=Ann, unlock=1"});

    const fs::path jpeg = Dir() / "capture.jpg";
    ops::FixedPrompt saveJpeg(true, jpeg);
    Expect(Command::kSnapshot, [&](ops::LogSink& l) { ops::SnapUpload(saveJpeg, l); },
           {L"OK", L"OK", L"Image saved.", L"path=" + jpeg.wstring()});
    EXPECT_EQ(ReadFileBytes(jpeg), Module().SnapshotJpeg());

    const fs::path bin = Dir() / "template.bin";
    ops::FixedPrompt saveBin(true, bin);
    Expect(Command::kTemplateUpload, [&](ops::LogSink& l) { ops::TemplateUpload(ann, saveBin, l); },
           {L"Char saved."});
    EXPECT_EQ(ReadFileBytes(bin), *Module().Template(ann));
    ops::FixedPrompt openBin(true, bin);
    Expect(Command::kTemplateDownload,
           [&](ops::LogSink& l) { ops::TemplateDownload(200, openBin, l); }, {L"OK"});
    EXPECT_EQ(Module().Template(200), Module().Template(ann));
    Expect(Command::kDeleteUser, [&](ops::LogSink& l) { ops::DeleteUser(200, l); }, {L"OK"});
  }

  template <typename Run>
  void Expect(Command command, Run run, const Lines& expected) {
    SCOPED_TRACE(CommandName(command));
    ops::LineCollector lines;
    run(lines);
    EXPECT_EQ(lines.Lines(), expected);
    EXPECT_TRUE(WellFormed(command, lines.Lines()));
  }

  uint16_t ann = 0;
};

TEST_F(NoisyLineTest, StrayBytesBetweenFrames) {
  const Bytes strays[] = {
      {0x00, 0x13, 0xFF, 0xAA},
      // EF followed by anything but AA is dropped; of EF EF AA the second EF starts the frame.
      {0xAA, 0x00, 0xEF, 0x01, 0xEF},
      // A whole reply frame for the status with a wrong check byte (0x13 would be right).
      {0xEF, 0xAA, 0x00, 0x00, 0x02, 0x11, 0x00, 0x14},
  };
  for (const Bytes& stray : strays) {
    SCOPED_TRACE(testing::PrintToString(stray));
    sim::FaultSwitches faults;
    faults.strayBytes = stray;
    Module().SetFaults(faults);
    RunTheWholeRound();
  }
}

TEST_F(NoisyLineTest, DamagedNoteIsDroppedAndTheReplyStillFound) {
  // Two notes before each reply; the second goes out with a wrong check byte. The switches are
  // set afresh before each command, so their count of frames starts again.
  auto damageTheSecondNote = [&] {
    sim::FaultSwitches faults;
    faults.extraNotes = {{0x03, 0x07}, {0x04, 0x01}};
    faults.badCheckEveryN = 2;
    Module().SetFaults(faults);
  };
  damageTheSecondNote();
  ops::GetStatus(log);
  damageTheSecondNote();
  ops::DeleteUser(77, log);
  damageTheSecondNote();
  ops::GetInfo(ann, log);
  EXPECT_EQ(log.Lines(), (Lines{L"[NOTE] NOTE(3)", L"OK", L"Status=Standby", L"[NOTE] NOTE(3)",
                                L"Device error (8): No enrolled user", L"[NOTE] NOTE(3)", L"OK",
                                L"UserInfo: id=" + std::to_wstring(ann) + L", name=Ann, admin=1"}));
}

TEST_F(NoisyLineTest, DamagedReplyTimesOutAndTheNextCommandWorks) {
  sim::FaultSwitches faults;
  faults.badCheckEveryN = 1;
  Module().SetFaults(faults);
  EXPECT_EQ(ops::GetStatus(log).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  Module().SetFaults({});
  ExpectStatusWorks();
}

TEST_F(NoisyLineTest, DamagedDataFrameFailsTheTransferWithoutAFile) {
  // The last of the four data frames of the first chunk is dropped: the chunk never fills.
  Module().SetDataFrameSize(1000);
  sim::FaultSwitches faults;
  faults.badCheckEveryN = 4;
  Module().SetFaults(faults);
  ops::FixedPrompt prompt(true, Dir() / "template.bin");
  EXPECT_EQ(ops::TemplateUpload(ann, prompt, log).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_TRUE(FileNames().empty());
  Module().SetFaults({});
  ExpectStatusWorks();
}

TEST_F(NoisyLineTest, RepliesInDelayedPieces) {
  struct Split {
    size_t pieceBytes;
    int delayMs;
    bool transfers;  // small pieces would make the transfers take minutes
  };
  // Every read slice brings a byte, so even the 300 ms of a status never run out.
  for (const Split split : {Split{1, 20, false}, Split{7, 60, false}, Split{1500, 40, true}}) {
    SCOPED_TRACE(std::to_string(split.pieceBytes) + " bytes every " +
                 std::to_string(split.delayMs) + " ms");
    sim::FaultSwitches faults;
    faults.splitPieceBytes = split.pieceBytes;
    faults.splitDelayMs = split.delayMs;
    Module().SetFaults(faults);
    if (split.transfers) {
      RunTheWholeRound();
    } else {
      const std::wstring id = std::to_wstring(ann);
      Expect(Command::kStatus, [&](ops::LogSink& l) { ops::GetStatus(l); },
             {L"OK", L"Status=Standby"});
      Expect(Command::kGetInfo, [&](ops::LogSink& l) { ops::GetInfo(ann, l); },
             {L"OK", L"UserInfo: id=" + id + L", name=Ann, admin=1"});
    }
  }
}

TEST_F(NoisyLineTest, PiecesSlowerThanTheTimeOutFailOnceThenTheLineRecovers) {
  const uint64_t sentBefore = Module().BytesSent();
  sim::FaultSwitches faults;
  faults.splitPieceBytes = 3;
  faults.splitDelayMs = 450;
  Module().SetFaults(faults);
  EXPECT_EQ(ops::GetStatus(log).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  Module().SetFaults({});
  // Once the late pieces of the old reply are out, they are hunted through like any noise.
  ASSERT_TRUE(WaitUntilSent(sentBefore + 9));
  ExpectStatusWorks();
  ExpectStatusWorks();
}

TEST_F(NoisyLineTest, FloodOfNotesDuringCommands) {
  constexpr size_t kFlood = 300;
  sim::FaultSwitches faults;
  for (size_t i = 0; i < kFlood; ++i) faults.extraNotes.push_back({0x03, static_cast<uint8_t>(i)});
  Module().SetFaults(faults);
  const Lines flood(kFlood, L"[NOTE] NOTE(3)");
  auto withFlood = [&](const Lines& tail) {
    Lines lines = flood;
    lines.insert(lines.end(), tail.begin(), tail.end());
    return lines;
  };
  const std::wstring id = std::to_wstring(ann);
  Expect(
      Command::kStatus, [&](ops::LogSink& l) { ops::GetStatus(l); },
      withFlood({L"OK", L"Status=Standby"}));
  Expect(
      Command::kListAll, [&](ops::LogSink& l) { ops::ListAll(l); },
      withFlood({L"OK", L"Total users=1", L"ID[0]=" + id}));

  // A transfer drops the notes between its chunks; only the commit's exchange logs them.
  const fs::path bin = Dir() / "ann.bin";
  WriteFileBytes(bin, *Module().Template(ann));
  ops::FixedPrompt open(true, bin);
  Expect(
      Command::kTemplateDownload, [&](ops::LogSink& l) { ops::TemplateDownload(31, open, l); },
      withFlood({L"OK"}));
  EXPECT_EQ(Module().Template(31), Module().Template(ann));

  // Five passes, each answered after its flood: every note in the log, tagged with its pass.
  ops::LineCollector enroll;
  const ops::EnrollResult r =
      ops::Enroll(ops::EnrollMode::kFiveDirections, {"Bob", false, 10}, enroll);
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(WellFormed(Command::kEnroll5, enroll.Lines()));
  size_t notes = 0;
  for (const std::wstring& line : enroll.Lines()) notes += line.ends_with(L"NOTE(3)") ? 1 : 0;
  EXPECT_EQ(notes, 5 * kFlood);
}

TEST_F(NoisyLineTest, FloodOfFaceStatesDuringAVerification) {
  constexpr size_t kFlood = 200;
  sim::FaultSwitches faults;
  Bytes faceState(17, 0);
  faceState[0] = 0x01;
  faceState[1] = 6;  // "Face too far"
  faults.extraNotes.assign(kFlood, faceState);
  Module().SetFaults(faults);
  ops::Verify(log);
  EXPECT_TRUE(WellFormed(Command::kVerify, log.Lines()));
  ASSERT_EQ(log.Lines().size(), 3 + kFlood + 2);
  EXPECT_EQ(log.Lines()[3 + kFlood], L"OK");

  // The same notes are longer than the four bytes of a status reply: still notes, each shown.
  log.Clear();
  EXPECT_EQ(ops::GetStatus(log).code, 0);
  Lines expected(kFlood, L"[NOTE] FACE STATE: Face too far");
  expected.push_back(L"OK");
  expected.push_back(L"Status=Standby");
  EXPECT_EQ(log.Lines(), expected);
}

// A data frame longer than the buffer fails only an exchange that waits for data frames (a
// chunk); before a reply it is read through by its length and dropped. Either way the very next
// status works.
TEST_F(NoisyLineTest, OversizedFrameFailsOnlyAChunkAndTheLineRecoversAtOnce) {
  struct Case {
    Command command;
    uint8_t before;
    uint16_t length;
    bool fails;
  };
  const Case cases[] = {
      {Command::kStatus, CMD_GET_STATUS, 5, false},
      {Command::kStatus, CMD_GET_STATUS, 65535, false},
      {Command::kVerify, CMD_VERIFY, 321, false},
      {Command::kGetInfo, CMD_GET_USER_INFO, 5000, false},
      {Command::kTemplateUpload, CMD_TEMPLATE_UPLOAD, 4097, true},
      {Command::kTemplateDownload, CMD_TEMPLATE_DOWNLOAD, 65, false},
      {Command::kSnapshot, CMD_UPLOAD_IMAGE, 4097, true},
  };
  const fs::path target = Dir() / "out.bin";
  WriteFileBytes(Dir() / "in.bin", *Module().Template(ann));
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(CommandName(c.command)) + " after " + std::to_string(c.length) +
                 " bytes");
    sim::FaultSwitches faults;
    faults.oversizedFrameBefore = c.before;
    faults.oversizedFrameLength = c.length;
    Module().SetFaults(faults);
    ops::LineCollector lines;
    ops::FixedPrompt save(true, target);
    ops::FixedPrompt open(true, Dir() / "in.bin");
    switch (c.command) {
      case Command::kStatus:
        ops::GetStatus(lines);
        break;
      case Command::kVerify:
        ops::Verify(lines);
        break;
      case Command::kGetInfo:
        ops::GetInfo(ann, lines);
        break;
      case Command::kTemplateUpload:
        ops::TemplateUpload(ann, save, lines);
        break;
      case Command::kTemplateDownload:
        ops::TemplateDownload(ann, open, lines);
        break;
      default:
        ops::SnapUpload(save, lines);
        break;
    }
    ASSERT_FALSE(lines.Lines().empty());
    EXPECT_TRUE(WellFormed(c.command, lines.Lines()));
    if (c.fails) {
      EXPECT_EQ(lines.Lines().back(), L"SDK error: Frame format error");
      EXPECT_FALSE(fs::exists(target));
    } else {
      EXPECT_TRUE(CheckLines(c.command, lines.Lines()).ok);
    }
    Module().SetFaults({});
    // What the module sent after the oversized frame may still be on its way; it is read through.
    ExpectStatusWorks();
    // The next case on a line of its own: a reply left over here would answer its command.
    Replug();
  }
}

// A template upload fails on an oversized frame, and the module's real data frame for that
// chunk follows it onto the line. Data frames carry no offset: were that leftover taken as the
// next upload's first chunk (of another user), a mix of two templates would be saved with
// "Char saved.". The transfer drops what is waiting on the line before its first request.
TEST_F(NoisyLineTest, UploadAfterAnOversizedFrameIsNotMixedWithItsLeftovers) {
  const uint16_t bob = Module().AddUser("Bob", false);
  sim::FaultSwitches faults;
  faults.oversizedFrameBefore = CMD_TEMPLATE_UPLOAD;
  faults.oversizedFrameLength = 5000;
  Module().SetFaults(faults);
  const uint64_t sentBefore = Module().BytesSent();
  ops::FixedPrompt annFile(true, Dir() / "ann.bin");
  EXPECT_EQ(ops::TemplateUpload(ann, annFile, log).code, SDK_ERR_FRAME);
  Module().SetFaults({});
  // The oversized frame and Ann's first chunk are out before Bob's upload starts.
  ASSERT_TRUE(WaitUntilSent(sentBefore + 5006 + 4006));

  log.Clear();
  ops::FixedPrompt bobFile(true, Dir() / "bob.bin");
  const ops::FileResult r = ops::TemplateUpload(bob, bobFile, log);
  if (r.code == 0) {
    EXPECT_EQ(ReadFileBytes(Dir() / "bob.bin"), *Module().Template(bob));
  } else {
    EXPECT_TRUE(WellFormed(Command::kTemplateUpload, log.Lines()));
    EXPECT_FALSE(fs::exists(Dir() / "bob.bin"));
  }
}

class SlowLineTest : public NoisyLineTest {
 protected:
  sim::SimOptions Options() const override {
    sim::SimOptions options = NoisyLineTest::Options();
    options.baud = 9600;
    return options;
  }
  int Baud() const override { return 9600; }
};

TEST_F(SlowLineTest, At9600BaudSlowButCorrect) {
  const std::wstring id = std::to_wstring(ann);
  Expect(Command::kStatus, [&](ops::LogSink& l) { ops::GetStatus(l); }, {L"OK", L"Status=Standby"});
  Expect(Command::kGetInfo, [&](ops::LogSink& l) { ops::GetInfo(ann, l); },
         {L"OK", L"UserInfo: id=" + id + L", name=Ann, admin=1"});
  // 4128 template bytes take about 4.3 s of line time; every read slice brings some of them.
  const fs::path bin = Dir() / "template.bin";
  ops::FixedPrompt save(true, bin);
  const auto start = std::chrono::steady_clock::now();
  Expect(Command::kTemplateUpload, [&](ops::LogSink& l) { ops::TemplateUpload(ann, save, l); },
         {L"Char saved."});
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(4128 * 10 * 1000 / 9600 - 100));
  EXPECT_EQ(ReadFileBytes(bin), *Module().Template(ann));
}

}  // namespace
}  // namespace orlin::reliability
