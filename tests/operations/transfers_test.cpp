// The snapshot and template transfers over the fake module: chunk requests, what is dropped,
// the files left behind and the log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>

#include "buffer.h"
#include "fixed_prompt.h"
#include "input_rules.h"
#include "read_ahead.h"
#include "transfers.h"
#include "test_helpers.h"

namespace orlin::test {
namespace {

namespace fs = std::filesystem;
using ops::FixedPrompt;
using ops::LineCollector;

Bytes Pattern(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(random());
  return bytes;
}

// Splits bytes into data frames of frameSize; the last one is filled up with junk to full size
// when padLast, so that its over-long part must be dropped.
Bytes DataFrames(const Bytes& bytes, size_t frameSize, bool padLast, const Bytes& between = {}) {
  Bytes out;
  for (size_t at = 0; at < bytes.size(); at += frameSize) {
    Bytes part(bytes.begin() + at, bytes.begin() + std::min(bytes.size(), at + frameSize));
    if (padLast) part.resize(frameSize, 0xEE);
    out = Concat({out, between, Data(part)});
  }
  return out;
}

class TransfersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = UniqueTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  void TearDown() override {
    ops::detail::SetAllocationLimitForTesting(UINT64_MAX);
    fs::remove_all(dir);
  }
  // Every file in the directory, to show that no temporary file stays behind.
  std::vector<fs::path> Files() const {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path().filename());
    return files;
  }

  fs::path dir;
  FakeModule module;
  LineCollector log;
};

struct SnapshotScript {
  Bytes image;
  size_t frameSize = 4000;
  bool padLast = false;
  Bytes between;  // frames before each data frame
  uint8_t snapResult = 0;
  Bytes sizeData;  // the size reply's data; empty: the image's size
  bool silentChunks = false;
  size_t chunksServed = SIZE_MAX;  // later chunk requests get no answer
};

void ServeSnapshot(FakeModule& module, SnapshotScript script) {
  auto served = std::make_shared<size_t>(0);
  module.OnRequest([script, served](const Request& r, FakeModule& m) {
    switch (r.command) {
      case CMD_SNAP_IMAGE:
        m.Queue(Reply(CMD_SNAP_IMAGE, script.snapResult));
        break;
      case CMD_GET_SAVED_IMAGE:
        m.Queue(Reply(CMD_GET_SAVED_IMAGE, 0,
                      script.sizeData.empty()
                          ? Be32Bytes(static_cast<uint32_t>(script.image.size()))
                          : script.sizeData));
        break;
      case CMD_UPLOAD_IMAGE: {
        if (script.silentChunks || (*served)++ >= script.chunksServed) break;
        const uint32_t offset = ReadBe32(r.payload, 0);
        const uint32_t length = ReadBe32(r.payload, 4);
        const Bytes chunk(script.image.begin() + offset, script.image.begin() + offset + length);
        m.Queue(DataFrames(chunk, script.frameSize, script.padLast, script.between));
        break;
      }
      default:
        break;
    }
  });
}

std::vector<std::pair<uint32_t, uint32_t>> ChunkRequests(const FakeModule& module, uint8_t command,
                                                         size_t offsetAt) {
  std::vector<std::pair<uint32_t, uint32_t>> chunks;
  for (const Request& r : module.Requests())
    if (r.command == command)
      chunks.emplace_back(ReadBe32(r.payload, offsetAt), ReadBe32(r.payload, offsetAt + 4));
  return chunks;
}

TEST_F(TransfersTest, SnapshotSavesTheImageBytesWhateverTheFrameSizes) {
  struct Case {
    const char* what;
    size_t size;
    size_t frameSize;
    bool padLast;
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
  };
  for (const Case& c : {
           Case{"one small frame", 100, 4000, false, {{0, 100}}},
           Case{"frames equal to the chunk", 8000, 4000, false, {{0, 4000}, {4000, 4000}}},
           Case{"one byte over a chunk", 4001, 4000, false, {{0, 4000}, {4000, 1}}},
           Case{"frames smaller than the chunk, last cut", 4000, 1500, true, {{0, 4000}}},
           Case{"frames larger than the chunk",
                9000,
                4096,
                true,
                {{0, 4000}, {4000, 4000}, {8000, 1000}}},
       }) {
    SCOPED_TRACE(c.what);
    FakeModule m;
    LineCollector lines;
    const Bytes image = Pattern(c.size, static_cast<uint32_t>(c.size));
    ServeSnapshot(m, {image, c.frameSize, c.padLast});
    const fs::path path = dir / "capture.jpg";
    FixedPrompt prompt(true, path);
    const ops::FileResult r = ops::SnapUpload(prompt, lines);
    EXPECT_EQ(lines.Lines(), (Lines{L"OK", L"OK", L"Image saved.", L"path=" + path.wstring()}));
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(r.path, path);
    EXPECT_EQ(ReadAll(path), image);
    EXPECT_EQ(ChunkRequests(m, CMD_UPLOAD_IMAGE, 0), c.chunks);
    EXPECT_EQ(Files(), std::vector<fs::path>{"capture.jpg"});
    EXPECT_EQ(BusyFlag.load(), 0);
    fs::remove(path);
  }
}

TEST_F(TransfersTest, SnapshotRequestsAndFileDialog) {
  ServeSnapshot(module, {Pattern(10, 1)});
  FixedPrompt prompt(true, dir / "a.jpg");
  ops::SnapUpload(prompt, log);
  const std::vector<Request> requests = module.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].command, CMD_SNAP_IMAGE);
  EXPECT_EQ(requests[0].payload, (Bytes{0x01, 0x01}));
  EXPECT_EQ(requests[1].command, CMD_GET_SAVED_IMAGE);
  EXPECT_EQ(requests[1].payload, Bytes{0x01});
  EXPECT_EQ(requests[2].payload, (Bytes{0, 0, 0, 0, 0, 0, 0, 10}));
  EXPECT_EQ(prompt.LastChoice().filters,
            (std::vector<ops::FileFilter>{{L"JPEG Files", {L"*.jpg"}}, {L"All Files", {L"*.*"}}}));
  EXPECT_EQ(prompt.LastChoice().defaultFileName, L"capture.jpg");
  EXPECT_EQ(prompt.LastChoice().defaultExtension, L"jpg");
  EXPECT_TRUE(prompt.LastChoice().overwritePrompt);
}

// Qt's file dialogs give forward slashes on Windows too; the log shows the platform's own.
TEST_F(TransfersTest, SavedPathIsShownWithNativeSeparators) {
  ServeSnapshot(module, {Pattern(10, 2)});
  FixedPrompt prompt(true, fs::path(dir.generic_wstring() + L"/slashes.jpg"));
  ops::SnapUpload(prompt, log);
  const std::wstring shown = fs::path(dir / "slashes.jpg").make_preferred().wstring();
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"Image saved.", L"path=" + shown}));
#ifdef _WIN32
  EXPECT_EQ(shown.find(L'/'), std::wstring::npos)
      << "forward slash in " << fs::path(shown).string();
#endif
}

TEST_F(TransfersTest, SnapshotDropsRepliesAndNotesBetweenDataFrames) {
  const Bytes image = Pattern(5000, 7);
  const Bytes between =
      Concat({Reply(CMD_UPLOAD_IMAGE, 0), Note({1, 6, 0}), Note({3, 1}), Data({})});
  ServeSnapshot(module, {image, 1000, false, between});
  FixedPrompt prompt(true, dir / "capture.jpg");
  ops::SnapUpload(prompt, log);
  // No note line: the chunk loop reads frames itself and hands no note on.
  EXPECT_EQ(log.Lines(),
            (Lines{L"OK", L"OK", L"Image saved.", L"path=" + (dir / "capture.jpg").wstring()}));
  EXPECT_EQ(ReadAll(dir / "capture.jpg"), image);
}

TEST_F(TransfersTest, SnapshotReportsChunkProgress) {
  ServeSnapshot(module, {Pattern(10000, 3)});
  FixedPrompt prompt(true, dir / "capture.jpg");
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  ops::SnapUpload(prompt, log,
                  [&](uint64_t done, uint64_t total) { progress.emplace_back(done, total); });
  EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{
                          {4000, 10000}, {8000, 10000}, {10000, 10000}}));
}

TEST_F(TransfersTest, SnapshotEmptyImageOpensNoDialog) {
  ServeSnapshot(module, {Bytes{}});
  FixedPrompt prompt(true, dir / "capture.jpg");
  EXPECT_EQ(ops::SnapUpload(prompt, log).code, ops::kEmptyImage);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"Empty image."}));
  EXPECT_EQ(prompt.FileChoices(), 0);
  EXPECT_EQ(module.Requests().size(), 2u);
  EXPECT_TRUE(Files().empty());
}

TEST_F(TransfersTest, SnapshotSaveCancelledSendsNothingMore) {
  ServeSnapshot(module, {Pattern(100, 1)});
  FixedPrompt prompt(true, std::nullopt);
  EXPECT_EQ(ops::SnapUpload(prompt, log).code, ops::kFileChoiceCancelled);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK"}));
  EXPECT_EQ(prompt.FileChoices(), 1);
  EXPECT_EQ(module.Requests().size(), 2u);
}

TEST_F(TransfersTest, SnapshotStepFailuresStopBeforeTheDialog) {
  struct Case {
    SnapshotScript script;
    Lines lines;
  };
  for (const Case& c : {
           Case{{Pattern(10, 1), 4000, false, {}, 4}, {L"Device error (4): Camera open failed"}},
           Case{{Pattern(10, 1), 4000, false, {}, 0, {0, 0, 10}},
                {L"OK", L"SDK error: Frame format error"}},
       }) {
    FakeModule m;
    LineCollector lines;
    ServeSnapshot(m, c.script);
    FixedPrompt prompt(true, dir / "capture.jpg");
    ops::SnapUpload(prompt, lines);
    EXPECT_EQ(lines.Lines(), c.lines);
    EXPECT_EQ(prompt.FileChoices(), 0);
  }
}

TEST_F(TransfersTest, SnapshotFailuresLeaveNoFileAndAnExistingFileUntouched) {
  const Bytes old = Pattern(77, 99);
  struct Case {
    const char* what;
    SnapshotScript script;
    const wchar_t* line;
  };
  SnapshotScript oversized{Pattern(6000, 5), 5000, true};
  SnapshotScript silent{Pattern(6000, 5)};
  silent.silentChunks = true;
  SnapshotScript stopsAfterOne{Pattern(6000, 5)};
  stopsAfterOne.chunksServed = 1;
  for (const Case& c :
       {Case{"data frame over 4096 bytes", oversized, L"SDK error: Frame format error"},
        Case{"silent module", silent, L"SDK error: Timeout"},
        Case{"silent after the first chunk", stopsAfterOne, L"SDK error: Timeout"}}) {
    for (bool existing : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (existing ? ", existing file" : ", new file"));
      FakeModule m;
      LineCollector lines;
      const fs::path path = dir / "capture.jpg";
      if (existing) WriteAll(path, old);
      ServeSnapshot(m, c.script);
      FixedPrompt prompt(true, path);
      EXPECT_NE(ops::SnapUpload(prompt, lines).code, 0);
      EXPECT_EQ(lines.Lines(), (Lines{L"OK", L"OK", c.line}));
      if (existing) {
        EXPECT_EQ(ReadAll(path), old);
        EXPECT_EQ(Files(), std::vector<fs::path>{"capture.jpg"});
      } else {
        EXPECT_TRUE(Files().empty());
      }
      EXPECT_EQ(BusyFlag.load(), 0);
      fs::remove(path);
    }
  }
}

TEST_F(TransfersTest, SnapshotFileThatCannotBeOpenedStopsBeforeTheChunks) {
  fs::create_directories(dir / "taken.jpg");
  WriteAll(dir / "readonly.jpg", Pattern(5, 1));
  fs::permissions(dir / "readonly.jpg",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const bool rootIgnoresModes = std::ofstream(dir / "readonly.jpg", std::ios::app).good();
  struct Case {
    const char* what;
    fs::path path;
  };
  for (const Case& c : {Case{"directory missing", dir / "missing" / "capture.jpg"},
                        Case{"name taken by a directory", dir / "taken.jpg"},
                        Case{"read-only file", dir / "readonly.jpg"}}) {
    SCOPED_TRACE(c.what);
    if (c.path == dir / "readonly.jpg" && rootIgnoresModes) continue;
    FakeModule m;
    LineCollector lines;
    ServeSnapshot(m, {Pattern(6000, 2)});
    FixedPrompt prompt(true, c.path);
    EXPECT_EQ(ops::SnapUpload(prompt, lines).code, ops::kCannotOpenFileToSave);
    EXPECT_EQ(lines.Lines(), (Lines{L"OK", L"OK", L"Cannot open file to save."}));
    EXPECT_EQ(m.Requests().size(), 2u);
  }
  EXPECT_EQ(ReadAll(dir / "readonly.jpg"), Pattern(5, 1));
  EXPECT_TRUE(fs::is_empty(dir / "taken.jpg"));
  EXPECT_EQ(Files().size(), 2u);
  fs::permissions(dir / "readonly.jpg", fs::perms::owner_write, fs::perm_options::add);
}

#ifndef _WIN32
// Windows keeps a directory with an open file in it; elsewhere it can vanish mid-transfer.
TEST_F(TransfersTest, FileThatCannotBeFinishedIsNeverReportedSaved) {
  fs::create_directories(dir / "sub");
  ServeSnapshot(module, {Pattern(6000, 2)});
  FixedPrompt prompt(true, dir / "sub" / "capture.jpg");
  const ops::FileResult r =
      ops::SnapUpload(prompt, log, [&](uint64_t, uint64_t) { fs::remove_all(dir / "sub"); });
  EXPECT_EQ(r.code, ops::kCannotWriteFile);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"Cannot write file."}));
  EXPECT_TRUE(Files().empty());
}
#endif

TEST_F(TransfersTest, SnapshotSizeThatCannotBeAllocated) {
  const Bytes old = Pattern(77, 99);
  WriteAll(dir / "capture.jpg", old);
  ops::detail::SetAllocationLimitForTesting(4096);
  ServeSnapshot(module, {Pattern(5000, 2)});
  FixedPrompt prompt(true, dir / "capture.jpg");
  EXPECT_EQ(ops::SnapUpload(prompt, log).code, ops::kOutOfMemory);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"Out of memory."}));
  EXPECT_EQ(module.Requests().size(), 2u);
  EXPECT_EQ(ReadAll(dir / "capture.jpg"), old);
  EXPECT_EQ(Files(), std::vector<fs::path>{"capture.jpg"});
}

TEST_F(TransfersTest, SnapshotReplacesAnExistingFileWhole) {
  WriteAll(dir / "capture.jpg", Pattern(20000, 1));
  const Bytes image = Pattern(300, 2);
  ServeSnapshot(module, {image});
  FixedPrompt prompt(true, dir / "capture.jpg");
  EXPECT_EQ(ops::SnapUpload(prompt, log).code, 0);
  EXPECT_EQ(ReadAll(dir / "capture.jpg"), image);
  EXPECT_EQ(Files(), std::vector<fs::path>{"capture.jpg"});
}

TEST_F(TransfersTest, CancelDuringSnapshotEndsItWithNoFile) {
  ServeSnapshot(module, {Pattern(12000, 2)});
  FixedPrompt prompt(true, dir / "capture.jpg");
  // Raised from outside after the first chunk, as Ctrl-C in the command-line tool does.
  const ops::FileResult r =
      ops::SnapUpload(prompt, log, [](uint64_t, uint64_t) { CancelFlag.store(1); });
  CancelFlag.store(0);
  EXPECT_EQ(r.code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), (Lines{L"OK", L"OK", L"SDK error: Timeout"}));
  EXPECT_EQ(ChunkRequests(module, CMD_UPLOAD_IMAGE, 0).size(), 1u);
  EXPECT_TRUE(Files().empty());
}

TEST_F(TransfersTest, ATransferDropsWhatAnEarlierExchangeLeftReadAhead) {
  // A receive broken off by a cancel right after its first read leaves the header of a stale
  // data frame (4000 bytes announced) in the link's read-ahead buffer.
  module.Queue(Data(Pattern(4000, 3)));
  module.CancelAfterNextRead();
  Bytes buffer(4096);
  uint16_t length = 4096;
  uint8_t type = 0;
  ASSERT_EQ(ReceiveFrame(type, buffer.data(), length, 300), SDK_ERR_TIMEOUT);
  ASSERT_GT(ReadAheadBuffered(), 0);
  CancelFlag.store(0);
  // Kept, those bytes would swallow the snap reply as payload of the stale frame.
  ServeSnapshot(module, {Pattern(100, 4)});
  FixedPrompt prompt(true, dir / "capture.jpg");
  const ops::FileResult r = ops::SnapUpload(prompt, log);
  EXPECT_EQ(log.Lines(),
            (Lines{L"OK", L"OK", L"Image saved.", L"path=" + (dir / "capture.jpg").wstring()}));
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(ReadAll(dir / "capture.jpg"), Pattern(100, 4));
}

// A module that holds one 4128-byte template and answers upload chunk requests with it.
struct TemplateScript {
  Bytes bytes = Pattern(4128, 11);
  size_t frameSize = 4000;
  bool padLast = false;
  // Per chunk index: how many bytes go out before the module replies for the command instead.
  std::map<int, size_t> earlyReplyAfter;
  Bytes between;
};

void ServeTemplateUpload(FakeModule& module, TemplateScript script) {
  auto chunk = std::make_shared<int>(0);
  module.OnRequest([script, chunk](const Request& r, FakeModule& m) {
    if (r.command != CMD_TEMPLATE_UPLOAD) return;
    const int index = (*chunk)++;
    const uint32_t offset = ReadBe32(r.payload, 3);
    const uint32_t length = ReadBe32(r.payload, 7);
    Bytes part(script.bytes.begin() + offset, script.bytes.begin() + offset + length);
    auto early = script.earlyReplyAfter.find(index);
    if (early != script.earlyReplyAfter.end()) {
      part.resize(early->second);
      m.Queue(Concat({DataFrames(part, script.frameSize, false), Reply(CMD_TEMPLATE_UPLOAD, 0)}));
      return;
    }
    m.Queue(DataFrames(part, script.frameSize, script.padLast, script.between));
  });
}

TEST_F(TransfersTest, TemplateUploadSavesExactly4128Bytes) {
  struct Case {
    const char* what;
    TemplateScript script;
  };
  TemplateScript thousands;
  thousands.frameSize = 1000;
  thousands.padLast = true;  // the second chunk keeps 128 bytes of a 1000-byte frame
  TemplateScript noisy;
  noisy.frameSize = 700;
  noisy.between = Concat({Reply(CMD_GET_STATUS, 0, {0}), Note({1, 0, 0}),
                          Frame(MSG_REPLY, {CMD_TEMPLATE_UPLOAD}), Data({})});
  for (const Case& c : {Case{"chunk-sized frames", TemplateScript{}},
                        Case{"1000-byte frames", thousands}, Case{"other frames dropped", noisy}}) {
    SCOPED_TRACE(c.what);
    FakeModule m;
    LineCollector lines;
    ServeTemplateUpload(m, c.script);
    const fs::path path = dir / "template.bin";
    FixedPrompt prompt(true, path);
    const ops::FileResult r = ops::TemplateUpload(7, prompt, lines);
    EXPECT_EQ(lines.Lines(), Lines{L"Char saved."});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.size, 4128u);
    EXPECT_EQ(ReadAll(path), c.script.bytes);
    const std::vector<Request> requests = m.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].payload, (Bytes{0x00, 0x00, 0x07, 0, 0, 0, 0, 0, 0, 0x0F, 0xA0}));
    EXPECT_EQ(requests[1].payload, (Bytes{0x00, 0x00, 0x07, 0, 0, 0x0F, 0xA0, 0, 0, 0, 0x80}));
    EXPECT_EQ(Files(), std::vector<fs::path>{"template.bin"});
    fs::remove(path);
  }
}

TEST_F(TransfersTest, TemplateUploadFileDialogAndProgress) {
  ServeTemplateUpload(module, {});
  FixedPrompt prompt(true, dir / "t.bin");
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  const std::optional<uint16_t> id = ops::UserIdField(L"65537", log);
  ASSERT_TRUE(id);
  ops::TemplateUpload(*id, prompt, log,
                      [&](uint64_t d, uint64_t t) { progress.emplace_back(d, t); });
  EXPECT_EQ(prompt.LastChoice().filters,
            (std::vector<ops::FileFilter>{{L"BIN Files", {L"*.bin"}}, {L"All Files", {L"*.*"}}}));
  EXPECT_EQ(prompt.LastChoice().defaultFileName, L"template.bin");
  EXPECT_EQ(prompt.LastChoice().defaultExtension, L"bin");
  EXPECT_TRUE(prompt.LastChoice().overwritePrompt);
  EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{4000, 4128}, {4128, 4128}}));
  // 65537 goes out as its low 16 bits, 1.
  EXPECT_EQ(module.Requests()[0].payload[1], 0x00);
  EXPECT_EQ(module.Requests()[0].payload[2], 0x01);
}

TEST_F(TransfersTest, TemplateUploadEarlyReplyLeavesTheChosenFileAsItWas) {
  const Bytes old = Pattern(50, 3);
  struct Case {
    const char* what;
    int chunk;
    size_t after;
    size_t requests;
  };
  for (const Case& c :
       {Case{"reply and no data", 0, 0, 1}, Case{"reply after part of the chunk", 0, 2500, 1},
        Case{"reply in the second chunk", 1, 100, 2}}) {
    SCOPED_TRACE(c.what);
    FakeModule m;
    LineCollector lines;
    WriteAll(dir / "template.bin", old);
    TemplateScript script;
    script.frameSize = 1000;
    script.earlyReplyAfter[c.chunk] = c.after;
    ServeTemplateUpload(m, script);
    FixedPrompt prompt(true, dir / "template.bin");
    EXPECT_EQ(ops::TemplateUpload(3, prompt, lines).code, SDK_ERR_UNKNOWN);
    EXPECT_EQ(lines.Lines(), Lines{L"SDK error: Unknown"});
    EXPECT_EQ(m.Requests().size(), c.requests);
    EXPECT_EQ(ReadAll(dir / "template.bin"), old);
    EXPECT_EQ(Files(), std::vector<fs::path>{"template.bin"});
    EXPECT_EQ(BusyFlag.load(), 0);
  }
}

TEST_F(TransfersTest, TemplateUploadOtherFailures) {
  struct Case {
    const char* what;
    const wchar_t* id;
    std::optional<fs::path> path;
    size_t frameSize;
    Lines lines;
    size_t requests;
    int fileChoices;
  };
  for (const Case& c : {
           Case{"empty ID", L"", dir / "t.bin", 4000, {L"Invalid ID."}, 0, 0},
           Case{"ID 0", L"0", dir / "t.bin", 4000, {L"Invalid ID."}, 0, 0},
           Case{"negative ID", L"-5", dir / "t.bin", 4000, {L"Invalid ID."}, 0, 0},
           Case{"dialog cancelled", L"3", std::nullopt, 4000, {}, 0, 1},
           Case{"frame over 4096 bytes",
                L"3",
                dir / "t.bin",
                4097,
                {L"SDK error: Frame format error"},
                1,
                1},
           Case{"directory missing",
                L"3",
                dir / "no" / "t.bin",
                4000,
                {L"Cannot open file to save."},
                2,
                1},
       }) {
    SCOPED_TRACE(c.what);
    FakeModule m;
    LineCollector lines;
    TemplateScript script;
    script.frameSize = c.frameSize;
    script.padLast = true;
    ServeTemplateUpload(m, script);
    FixedPrompt prompt(true, c.path);
    // The ID field's text as the dialog reads it.
    if (const std::optional<uint16_t> id = ops::UserIdField(c.id, lines)) {
      EXPECT_NE(ops::TemplateUpload(*id, prompt, lines).code, 0);
    }
    EXPECT_EQ(lines.Lines(), c.lines);
    EXPECT_EQ(m.Requests().size(), c.requests);
    EXPECT_EQ(prompt.FileChoices(), c.fileChoices);
    EXPECT_TRUE(Files().empty());
  }
}

// A module that takes download chunks and the commit, with scripted results.
struct DownloadScript {
  std::map<int, Bytes> chunkReply;  // by chunk index; default Reply(0xA0, 0)
  Bytes before;                     // frames before every chunk reply
  uint8_t commitResult = 0;
};

void ServeTemplateDownload(FakeModule& module, DownloadScript script) {
  auto chunk = std::make_shared<int>(0);
  module.OnRequest([script, chunk](const Request& r, FakeModule& m) {
    if (r.command == CMD_TEMPLATE_DOWNLOAD) {
      auto it = script.chunkReply.find((*chunk)++);
      m.Queue(Concat({script.before, it == script.chunkReply.end() ? Reply(CMD_TEMPLATE_DOWNLOAD, 0)
                                                                   : it->second}));
    } else if (r.command == CMD_TEMPLATE_COMMIT) {
      m.Queue(Reply(CMD_TEMPLATE_COMMIT, script.commitResult));
    }
  });
}

TEST_F(TransfersTest, TemplateDownloadChunksTheFileThenCommits) {
  struct Case {
    size_t size;
    std::vector<std::pair<uint32_t, uint32_t>> chunks;
  };
  for (const Case& c :
       {Case{0, {}}, Case{4128, {{0, 4000}, {4000, 128}}},
        Case{10000, {{0, 4000}, {4000, 4000}, {8000, 2000}}}, Case{4000, {{0, 4000}}}}) {
    SCOPED_TRACE(c.size);
    FakeModule m;
    LineCollector lines;
    const Bytes file = Pattern(c.size, static_cast<uint32_t>(c.size));
    WriteAll(dir / "template.bin", file);
    ServeTemplateDownload(m, {});
    FixedPrompt prompt(true, dir / "template.bin");
    const ops::FileResult r = ops::TemplateDownload(258, prompt, lines);
    EXPECT_EQ(lines.Lines(), Lines{L"OK"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.size, c.size);
    EXPECT_EQ(ChunkRequests(m, CMD_TEMPLATE_DOWNLOAD, 1), c.chunks);
    Bytes sent;
    const std::vector<Request> requests = m.Requests();
    ASSERT_EQ(requests.size(), c.chunks.size() + 1);
    for (size_t i = 0; i < c.chunks.size(); ++i) {
      EXPECT_EQ(requests[i].payload.size(), 9 + c.chunks[i].second);
      EXPECT_EQ(requests[i].payload[0], 0x00);
      sent.insert(sent.end(), requests[i].payload.begin() + 9, requests[i].payload.end());
    }
    EXPECT_EQ(sent, file);
    EXPECT_EQ(requests.back().command, CMD_TEMPLATE_COMMIT);
    EXPECT_EQ(requests.back().payload, (Bytes{0x00, 0x01, 0x02}));
  }
}

TEST_F(TransfersTest, TemplateDownloadFileDialogAndProgress) {
  WriteAll(dir / "template.bin", Pattern(4128, 1));
  ServeTemplateDownload(module,
                        {{}, Concat({Reply(CMD_GET_STATUS, 0), Note({1, 0}), Data({1, 2, 3})})});
  FixedPrompt prompt(true, dir / "template.bin");
  std::vector<std::pair<uint64_t, uint64_t>> progress;
  ops::TemplateDownload(1, prompt, log,
                        [&](uint64_t d, uint64_t t) { progress.emplace_back(d, t); });
  EXPECT_EQ(prompt.LastChoice().filters,
            (std::vector<ops::FileFilter>{{L"BIN Files", {L"*.bin"}}, {L"All Files", {L"*.*"}}}));
  EXPECT_EQ(prompt.LastChoice().defaultFileName, L"");
  EXPECT_EQ(prompt.LastChoice().defaultExtension, L"bin");
  EXPECT_TRUE(prompt.LastChoice().mustExist);
  EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{4000, 4128}, {4128, 4128}}));
  // Frames before each chunk reply are dropped without a line.
  EXPECT_EQ(log.Lines(), Lines{L"OK"});
}

TEST_F(TransfersTest, TemplateDownloadFailures) {
  struct Case {
    const char* what;
    DownloadScript script;
    const wchar_t* line;
    std::vector<uint8_t> commands;
  };
  const uint8_t A0 = CMD_TEMPLATE_DOWNLOAD;
  const uint8_t A1 = CMD_TEMPLATE_COMMIT;
  for (const Case& c : {
           Case{"device error on the first chunk",
                {{{0, Reply(A0, 9)}}},
                L"Device error (9): Exceeded maximum user count",
                {A0}},
           Case{"device error on the second chunk",
                {{{1, Reply(A0, 20)}}},
                L"Device error (20): Write file failed",
                {A0, A0}},
           Case{"chunk reply of one byte",
                {{{0, Frame(MSG_REPLY, {A0})}}},
                L"SDK error: Frame format error",
                {A0}},
           Case{"chunk reply over 64 bytes",
                {{{0, Reply(A0, 0, Bytes(63, 0))}}},
                L"SDK error: Frame format error",
                {A0}},
           Case{"no chunk reply", {{{0, Bytes{}}}}, L"SDK error: Timeout", {A0}},
           Case{"commit fails", {{}, {}, 19}, L"Device error (19): Read file failed", {A0, A0, A1}},
       }) {
    SCOPED_TRACE(c.what);
    FakeModule m;
    LineCollector lines;
    WriteAll(dir / "template.bin", Pattern(4128, 1));
    ServeTemplateDownload(m, c.script);
    FixedPrompt prompt(true, dir / "template.bin");
    EXPECT_NE(ops::TemplateDownload(5, prompt, lines).code, 0);
    EXPECT_EQ(lines.Lines(), Lines{c.line});
    EXPECT_EQ(Commands(m), c.commands);
    EXPECT_EQ(BusyFlag.load(), 0);
  }
}

TEST_F(TransfersTest, TemplateDownloadRefusesFilesBeforeSending) {
  WriteAll(dir / "small.bin", Pattern(5000, 1));
  fs::create_directories(dir / "folder.bin");
  {
    std::ofstream(dir / "huge.bin").close();
    // Sparse: one byte more than the 32-bit offsets can reach, no disk space taken.
    fs::resize_file(dir / "huge.bin", (uint64_t{1} << 32));
  }
  struct Case {
    const char* what;
    const wchar_t* id;
    std::optional<fs::path> path;
    uint64_t allocationLimit;
    Lines lines;
    int fileChoices;
  };
  for (const Case& c : {
           Case{"invalid ID", L"abc", dir / "small.bin", UINT64_MAX, {L"Invalid ID."}, 0},
           Case{"dialog cancelled", L"1", std::nullopt, UINT64_MAX, {}, 1},
           Case{"missing file", L"1", dir / "none.bin", UINT64_MAX, {L"Open file failed."}, 1},
           Case{"a directory", L"1", dir / "folder.bin", UINT64_MAX, {L"Open file failed."}, 1},
           Case{"too large for 32-bit offsets",
                L"1",
                dir / "huge.bin",
                UINT64_MAX,
                {L"File too large to send."},
                1},
           Case{"cannot be allocated", L"1", dir / "small.bin", 4096, {L"Out of memory."}, 1},
       }) {
    SCOPED_TRACE(c.what);
    FakeModule m;
    LineCollector lines;
    ServeTemplateDownload(m, {});
    ops::detail::SetAllocationLimitForTesting(c.allocationLimit);
    FixedPrompt prompt(true, c.path);
    if (const std::optional<uint16_t> id = ops::UserIdField(c.id, lines)) {
      EXPECT_NE(ops::TemplateDownload(*id, prompt, lines).code, 0);
    }
    ops::detail::SetAllocationLimitForTesting(UINT64_MAX);
    EXPECT_EQ(lines.Lines(), c.lines);
    EXPECT_TRUE(m.Requests().empty());
    EXPECT_EQ(prompt.FileChoices(), c.fileChoices);
  }
}

TEST_F(TransfersTest, CancelDuringDownloadSendsNoFurtherChunkNorCommit) {
  WriteAll(dir / "template.bin", Pattern(10000, 1));
  ServeTemplateDownload(module, {});
  FixedPrompt prompt(true, dir / "template.bin");
  const ops::FileResult r =
      ops::TemplateDownload(1, prompt, log, [](uint64_t, uint64_t) { CancelFlag.store(1); });
  CancelFlag.store(0);
  EXPECT_EQ(r.code, SDK_ERR_TIMEOUT);
  EXPECT_EQ(log.Lines(), Lines{L"SDK error: Timeout"});
  EXPECT_EQ(Commands(module), std::vector<uint8_t>{CMD_TEMPLATE_DOWNLOAD});
}

}  // namespace
}  // namespace orlin::test
