// The line vanishes in the middle of an exchange (the module's side closes after N bytes, as
// an unplugged adapter does): the exchange fails with one line, nothing half written is left
// behind, and after Close and Open on the line that came back the next command works.
#include "commands.h"
#include "fixed_prompt.h"
#include "transfers.h"
#include "protocol.h"
#include "module_line.h"

namespace orlin::reliability {
using namespace orlin::test;
namespace {

constexpr uint16_t kDataFrame = 1000;  // payload bytes per data frame; a frame is 1006 bytes
constexpr uint64_t kDataFrameBytes = kDataFrame + 6;
constexpr uint64_t kSnapReplyBytes = 8;   // EF AA 00 00 02 16 00 check
constexpr uint64_t kSizeReplyBytes = 12;  // the same with four size bytes
constexpr uint64_t kChunkReplyBytes = 8;  // A0 00

class LineLossTest : public ModuleLineTest {
 protected:
  sim::SimOptions Options() const override {
    sim::SimOptions options = ModuleLineTest::Options();
    options.dataFrameSize = kDataFrame;
    return options;
  }
  void CutAfter(uint64_t bytes) {
    sim::FaultSwitches faults;
    faults.closeAfterBytes = bytes;
    Module().SetFaults(faults);
  }
};

struct Cut {
  const char* where;
  uint64_t afterBytes;
  int oks;  // steps that end with "OK" before the failure
};

TEST_F(LineLossTest, MidSnapshotFailsWithOneLineAndLeavesNoFile) {
  const Cut cuts[] = {
      {"in the snap reply", 3, 0},
      {"in the size reply", kSnapReplyBytes + 5, 1},
      {"before the first data frame", kSnapReplyBytes + kSizeReplyBytes, 2},
      {"in the third data frame", kSnapReplyBytes + kSizeReplyBytes + 2 * kDataFrameBytes + 500, 2},
      {"in the second chunk", kSnapReplyBytes + kSizeReplyBytes + 4 * kDataFrameBytes + 700, 2},
  };
  const Bytes old(777, 0x5A);
  for (const Cut& cut : cuts) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE(std::string(cut.where) +
                   (existing ? ", over an existing file" : ", no file yet"));
      const std::filesystem::path target = Dir() / "capture.jpg";
      std::filesystem::remove(target);
      if (existing) WriteFileBytes(target, old);
      log.Clear();
      CutAfter(cut.afterBytes);
      ops::FixedPrompt prompt(true, target);
      const ops::FileResult r = ops::SnapUpload(prompt, log);

      EXPECT_EQ(r.code, SDK_ERR_IO);
      Lines expected(static_cast<size_t>(cut.oks), L"OK");
      expected.push_back(L"SDK error: I/O failed");
      EXPECT_EQ(log.Lines(), expected);
      EXPECT_TRUE(WellFormed(Command::kSnapshot, log.Lines()));
      // No temporary left over, and the chosen file as it was.
      if (existing) {
        EXPECT_EQ(FileNames(), std::vector<std::string>{"capture.jpg"});
        EXPECT_EQ(ReadFileBytes(target), old);
      } else {
        EXPECT_TRUE(FileNames().empty());
      }
      Replug();
      ExpectStatusWorks();
    }
  }
  // The picture is long enough for the cut in the second chunk to have been one.
  EXPECT_GT(Module().SnapshotJpeg().size(), 4000 + kDataFrame);

  log.Clear();
  ops::FixedPrompt prompt(true, Dir() / "capture.jpg");
  ASSERT_EQ(ops::SnapUpload(prompt, log).code, 0);
  EXPECT_EQ(ReadFileBytes(Dir() / "capture.jpg"), Module().SnapshotJpeg());
}

TEST_F(LineLossTest, MidTemplateUploadFailsWithOneLineAndLeavesTheFileAlone) {
  const uint16_t id = Module().AddUser("Ann", false);
  const uint64_t cuts[] = {0, 2 * kDataFrameBytes + 17, 4 * kDataFrameBytes + 60};
  const Bytes old(4128, 0x33);
  for (const uint64_t cut : cuts) {
    for (const bool existing : {false, true}) {
      SCOPED_TRACE("after " + std::to_string(cut) +
                   (existing ? " bytes, over an existing file" : " bytes"));
      const std::filesystem::path target = Dir() / "template.bin";
      std::filesystem::remove(target);
      if (existing) WriteFileBytes(target, old);
      log.Clear();
      CutAfter(cut);
      ops::FixedPrompt prompt(true, target);
      EXPECT_EQ(ops::TemplateUpload(id, prompt, log).code, SDK_ERR_IO);
      EXPECT_EQ(log.Lines(), Lines{L"SDK error: I/O failed"});
      if (existing) {
        EXPECT_EQ(FileNames(), std::vector<std::string>{"template.bin"});
        EXPECT_EQ(ReadFileBytes(target), old);
      } else {
        EXPECT_TRUE(FileNames().empty());
      }
      Replug();
      ExpectStatusWorks();
    }
  }
  log.Clear();
  ops::FixedPrompt prompt(true, Dir() / "template.bin");
  ASSERT_EQ(ops::TemplateUpload(id, prompt, log).code, 0);
  EXPECT_EQ(ReadFileBytes(Dir() / "template.bin"), *Module().Template(id));
}

TEST_F(LineLossTest, MidTemplateDownloadFailsWithOneLineAndCommitsNothing) {
  const uint16_t id = Module().AddUser("Ann", false);
  const Bytes before = *Module().Template(id);
  Bytes file(4128);
  for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 13 + 1);
  WriteFileBytes(Dir() / "in.bin", file);
  // The answer to the first chunk, to the second: the commit is never sent.
  for (const uint64_t cut : {uint64_t{0}, kChunkReplyBytes}) {
    SCOPED_TRACE(cut);
    log.Clear();
    Module().ClearReceivedFrames();
    CutAfter(cut);
    ops::FixedPrompt prompt(true, Dir() / "in.bin");
    EXPECT_EQ(ops::TemplateDownload(id, prompt, log).code, SDK_ERR_IO);
    EXPECT_EQ(log.Lines(), Lines{L"SDK error: I/O failed"});
    for (const uint8_t command : Received()) EXPECT_NE(command, CMD_TEMPLATE_COMMIT);
    EXPECT_EQ(*Module().Template(id), before);
    EXPECT_EQ(ReadFileBytes(Dir() / "in.bin"), file);
    Replug();
    ExpectStatusWorks();
  }
  log.Clear();
  ops::FixedPrompt prompt(true, Dir() / "in.bin");
  ASSERT_EQ(ops::TemplateDownload(id, prompt, log).code, 0);
  EXPECT_EQ(*Module().Template(id), file);
}

TEST_F(LineLossTest, DuringCommandsAndNotes) {
  Module().AddUser("Ann", true);
  struct Case {
    Command command;
    uint64_t afterBytes;
  };
  // A face-state note is 23 bytes: the verification loses its line after the first note.
  const Case cases[] = {{Command::kStatus, 4},
                        {Command::kListAll, 9},
                        {Command::kVerify, 23 + 5},
                        {Command::kEnroll1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandName(c.command));
    log.Clear();
    CutAfter(c.afterBytes);
    int code = 0;
    switch (c.command) {
      case Command::kStatus:
        code = ops::GetStatus(log).code;
        break;
      case Command::kListAll:
        code = ops::ListAll(log).code;
        break;
      case Command::kVerify:
        code = ops::Verify(log).code;
        break;
      default:
        code = ops::Enroll(ops::EnrollMode::kSingle, {"Bob", false, 5}, log).code;
        break;
    }
    EXPECT_EQ(code, SDK_ERR_IO);
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back(), L"SDK error: I/O failed");
    EXPECT_TRUE(WellFormed(c.command, log.Lines()));
    EXPECT_EQ(BusyFlag.load(), 0);
    Replug();
    ExpectStatusWorks();
  }
}

}  // namespace
}  // namespace orlin::reliability
