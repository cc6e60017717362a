// The snapshot and template transfers against the module simulator, with files on disk.
#include <fstream>
#include <thread>

#include "commands.h"
#include "fixed_prompt.h"
#include "link_watch.h"
#include "transfers.h"
#include "sim_fixture.h"

namespace orlin::test {
namespace {

namespace fs = std::filesystem;

class SimTransfersTest : public SimulatorTest {
 protected:
  void SetUp() override {
    SimulatorTest::SetUp();
    dir = UniqueTempDir("sim");
    fs::create_directories(dir);
  }
  void TearDown() override {
    SimulatorTest::TearDown();
    fs::remove_all(dir);
  }
  size_t FileCount() const {
    return static_cast<size_t>(
        std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  std::vector<std::pair<uint32_t, uint32_t>> Chunks(uint8_t command, size_t offsetAt) {
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
    for (const sim::HostFrame& f : Module().ReceivedFrames())
      if (f.id == command)
        chunks.emplace_back(ReadBe32(f.payload, offsetAt), ReadBe32(f.payload, offsetAt + 4));
    return chunks;
  }

  fs::path dir;
};

TEST_F(SimTransfersTest, SnapshotBytesEqualTheModulesPicture) {
  for (uint16_t frameSize : {1000, 4000, 4096}) {
    SCOPED_TRACE(frameSize);
    Module().SetDataFrameSize(frameSize);
    Module().ClearReceivedFrames();
    log.Clear();
    const fs::path path = dir / ("capture-" + std::to_string(frameSize) + ".jpg");
    ops::FixedPrompt prompt(true, path);
    const ops::FileResult r = ops::SnapUpload(prompt, log);
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"Image saved.", L"path=" + path.wstring()}));
    const Bytes picture = Module().SnapshotJpeg();
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(ReadAll(path), picture);
    EXPECT_EQ(r.size, picture.size());
    const auto chunks = Chunks(CMD_UPLOAD_IMAGE, 0);
    ASSERT_EQ(chunks.size(), (picture.size() + 3999) / 4000);
    EXPECT_EQ(chunks.back().first + chunks.back().second, picture.size());
  }
}

TEST_F(SimTransfersTest, SnapshotSaveCancelledSendsNothingAfterTheTwoOks) {
  ops::FixedPrompt prompt(true, std::nullopt);
  ops::SnapUpload(prompt, log);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK"}));
  EXPECT_EQ(Received(), (std::vector<uint8_t>{CMD_SNAP_IMAGE, CMD_GET_SAVED_IMAGE}));
}

// One simulator per case: the bytes an aborted transfer leaves on the line belong to it.
TEST_F(SimTransfersTest, SnapshotDataFrameOver4096BytesLeavesNoFile) {
  sim::FaultSwitches faults;
  faults.oversizedFrameBefore = CMD_UPLOAD_IMAGE;
  Module().SetFaults(faults);
  ops::FixedPrompt prompt(true, dir / "capture.jpg");
  EXPECT_EQ(ops::SnapUpload(prompt, log).code, SDK_ERR_FRAME);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"SDK error: Frame format error"}));
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(SimTransfersTest, SnapshotSilentModuleLeavesAnExistingFileAsItWas) {
  const Bytes old(321, 0x17);
  WriteAll(dir / "capture.jpg", old);
  sim::FaultSwitches faults;
  faults.silentCommands = {CMD_UPLOAD_IMAGE};
  Module().SetFaults(faults);
  ops::FixedPrompt prompt(true, dir / "capture.jpg");
  EXPECT_EQ(ops::SnapUpload(prompt, log).code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"SDK error: Timeout"}));
  EXPECT_EQ(ReadAll(dir / "capture.jpg"), old);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(SimTransfersTest, TemplateUploadSavesTheUsersTemplate) {
  const uint16_t id = Module().AddUser("Ann", false);
  ops::FixedPrompt prompt(true, dir / "template.bin");
  const ops::FileResult r = ops::TemplateUpload(id, prompt, log);
  EXPECT_EQ(log.Lines(), Lines{L"Char saved."});
  EXPECT_EQ(r.size, 4128u);
  EXPECT_EQ(ReadAll(dir / "template.bin"), *Module().Template(id));
  EXPECT_EQ(Chunks(CMD_TEMPLATE_UPLOAD, 3),
            (std::vector<std::pair<uint32_t, uint32_t>>{{0, 4000}, {4000, 128}}));
  for (const sim::HostFrame& f : Module().ReceivedFrames())
    EXPECT_EQ(ReadBe32(f.payload, 0) >> 8, id);
}

TEST_F(SimTransfersTest, TemplateUploadEndedByAReplyLeavesTheFileAsItWas) {
  const uint16_t id = Module().AddUser("Ann", false);
  const Bytes old(100, 0x42);
  WriteAll(dir / "template.bin", old);
  // The reply after the first chunk is read as the end of the second.
  sim::FaultSwitches faults;
  faults.trailingDataReply = true;
  Module().SetFaults(faults);
  ops::FixedPrompt prompt(true, dir / "template.bin");
  EXPECT_EQ(ops::TemplateUpload(id, prompt, log).code, SDK_ERR_UNKNOWN);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Unknown"});
  EXPECT_EQ(ReadAll(dir / "template.bin"), old);
  EXPECT_EQ(FileCount(), 1u);
}

TEST_F(SimTransfersTest, TemplateDownloadChunking) {
  struct Case {
    size_t size;
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
  };
  // The module takes whole templates only; longer files are covered over the fake module.
  for (const Case& c : {Case{0, {}}, Case{4128, {{0, 4000}, {4000, 128}}}}) {
    SCOPED_TRACE(c.size);
    Module().ClearReceivedFrames();
    log.Clear();
    Bytes file(c.size);
    for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 7);
    WriteAll(dir / "in.bin", file);
    ops::FixedPrompt prompt(true, dir / "in.bin");
    const ops::FileResult r = ops::TemplateDownload(9, prompt, log);
    EXPECT_EQ(Chunks(CMD_TEMPLATE_DOWNLOAD, 1), c.chunks);
    ASSERT_FALSE(Received().empty());
    EXPECT_EQ(Received().back(), CMD_TEMPLATE_COMMIT);
    ASSERT_EQ(log.Lines().size(), 1u);
    if (c.size == 4128) {
      // The module takes a whole template: the commit's "OK", the user now holds it.
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(log.Lines(), Lines{L"OK"});
      EXPECT_EQ(*Module().Template(9), file);
    } else {
      EXPECT_GT(r.code, 0);  // refused by the module, in words
    }
  }
}

TEST_F(SimTransfersTest, TemplateDownloadDeviceErrorOnTheFirstChunk) {
  sim::FaultSwitches faults;
  faults.forcedResults[CMD_TEMPLATE_DOWNLOAD] = 9;
  Module().SetFaults(faults);
  WriteAll(dir / "in.bin", Bytes(4128, 1));
  ops::FixedPrompt prompt(true, dir / "in.bin");
  ops::TemplateDownload(9, prompt, log);
  EXPECT_EQ(log.Lines(), Lines{L"Device error (9): Exceeded maximum user count"});
  EXPECT_EQ(Received(), std::vector<uint8_t>{CMD_TEMPLATE_DOWNLOAD});
}

// A transfer broken off on a slow line: the module sends the rest of its chunk before it takes
// the reset (seconds at 9600 baud). The reset after the cancel waits for its answer past that,
// and the next command finds the line clean.
TEST_F(SimTransfersTest, ResetAfterACancelWaitsForTheRestOfTheChunkOnASlowLine) {
  struct OpenAt9600 {
    OpenAt9600() { ops::LinkOpened(L"sim", 9600, nullptr); }
    ~OpenAt9600() { ops::LinkClosed(); }
  } open;
  const uint16_t id = Module().AddUser("Ann", false);
  Module().SetDataFrameSize(1000);
  Module().SetBaud(9600);
  std::thread transfer([&] {
    ops::FixedPrompt prompt(true, dir / "template.bin");
    ops::TemplateUpload(id, prompt, log);
  });
  // Cancelled once the module has the chunk's request: it sends the chunk's 4000 bytes anyway.
  bool asked = false;
  for (size_t n = 1; !asked && Module().WaitForFrames(n, 30000); ++n)
    asked = Module().ReceivedFrames().back().id == CMD_TEMPLATE_UPLOAD;
  CancelFlag.fetch_add(1);
  transfer.join();
  CancelFlag.fetch_sub(1);
  ASSERT_TRUE(asked) << "no template request within 30 s";

  ops::LineCollector resetLog;
  EXPECT_EQ(ops::ResetAfterCancel(resetLog).code, 0);
  EXPECT_EQ(resetLog.Lines(), Lines{L"OK"});
  EXPECT_FALSE(fs::exists(dir / "template.bin"));
  ops::LineCollector next;
  EXPECT_EQ(ops::GetStatus(next).code, 0);
  EXPECT_EQ(next.Lines(), (Lines{L"OK", L"Status=Standby"}));
}

TEST_F(SimTransfersTest, TemplateRoundTrip) {
  const uint16_t id = Module().AddUser("Ann", true);
  const Bytes original = *Module().Template(id);
  ops::FixedPrompt save(true, dir / "ann.bin");
  ops::TemplateUpload(id, save, log);
  ops::DeleteAll(log);
  ops::FixedPrompt open(true, dir / "ann.bin");
  ops::TemplateDownload(12, open, log);
  EXPECT_EQ(log.Lines(), (Lines{L"Char saved.", L"OK", L"OK"}));
  EXPECT_EQ(*Module().Template(12), original);
}

}  // namespace
}  // namespace orlin::test
