// Backup and restore on disk against a fake module, with the folder in the hands of someone
// else: links, pipes and files planted under the names a backup uses, manifests made to crash,
// exhaust or mislead the check, and a module whose user list is wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "backup.h"
#include "json_reader.h"
#include "sha256.h"
#include "test_helpers.h"

namespace orlin::test {
namespace {

namespace fs = std::filesystem;
using ops::BackupManifest;

constexpr size_t kTemplate = 4128;

struct ModuleUser {
  std::string name;
  bool admin = false;
  Bytes faceTemplate;
};

Bytes TemplateOf(uint16_t id) {
  Bytes bytes(kTemplate);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + id);
  return bytes;
}

std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// A module that holds these users and answers what a backup and a restore ask; listed
// gives the user list it reports (its own IDs when empty); the template of user silent
// never comes.
void ServeUsers(FakeModule& module, std::map<uint16_t, ModuleUser> users,
                std::vector<uint16_t> listed = {}, uint16_t silent = 0) {
  if (listed.empty())
    for (const auto& [id, user] : users) listed.push_back(id);
  module.OnRequest([users, listed, silent](const Request& r, FakeModule& m) {
    switch (r.command) {
      case CMD_GET_STATUS:
        m.Queue(Reply(CMD_GET_STATUS, 0, {0}));
        break;
      case CMD_GET_ALL_USER_ID: {
        Bytes data;
        PutBe16(data, static_cast<uint16_t>(listed.size()));
        for (const uint16_t id : listed) PutBe16(data, id);
        m.Queue(Reply(CMD_GET_ALL_USER_ID, 0, data));
        break;
      }
      case CMD_GET_USER_INFO: {
        const uint16_t id = Be16(r.payload.data());
        const auto it = users.find(id);
        Bytes data;
        PutBe16(data, id);
        Bytes name(32, 0);
        if (it != users.end())
          std::copy(it->second.name.begin(), it->second.name.end(), name.begin());
        data.insert(data.end(), name.begin(), name.end());
        data.push_back(it != users.end() && it->second.admin ? 1 : 0);
        m.Queue(Reply(CMD_GET_USER_INFO, 0, data));
        break;
      }
      case CMD_TEMPLATE_UPLOAD: {
        const uint16_t id = Be16(r.payload.data() + 1);
        if (id == silent) break;
        const uint32_t offset = ReadBe32(r.payload, 3);
        const uint32_t length = ReadBe32(r.payload, 7);
        const auto it = users.find(id);
        const Bytes bytes = it != users.end() ? it->second.faceTemplate : TemplateOf(id);
        m.Queue(Data(Bytes(bytes.begin() + offset, bytes.begin() + offset + length)));
        break;
      }
      case CMD_TEMPLATE_DOWNLOAD:
      case CMD_TEMPLATE_COMMIT:
        m.Queue(Reply(r.command, 0));
        break;
      default:
        m.Queue(Reply(r.command, DEV_COMMAND_REJECTED));
    }
  });
}

std::map<uint16_t, ModuleUser> Users(std::initializer_list<uint16_t> ids) {
  std::map<uint16_t, ModuleUser> users;
  for (const uint16_t id : ids) users[id] = {"User " + std::to_string(id), id == 1, TemplateOf(id)};
  return users;
}

std::string FileOf(uint16_t id) {
  const Bytes t = TemplateOf(id);
  return ops::BackupFileName(id, ops::Sha256Hex(t.data(), t.size()));
}

bool Contains(const Lines& lines, const std::wstring& part) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
    return line.find(part) != std::wstring::npos;
  });
}

std::string Joined(const Lines& lines) {
  std::string text;
  for (const std::wstring& line : lines) text += std::string(line.begin(), line.end()) + "\n";
  return text;
}

class BackupFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = UniqueTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    folder = root / "backup";
    outside = root / "outside";
    fs::create_directories(folder);
    fs::create_directories(outside);
  }
  void TearDown() override { fs::remove_all(root); }

  ops::BackupResult BackUp(const std::map<uint16_t, ModuleUser>& users,
                           std::vector<uint16_t> listed = {}) {
    FakeModule module;
    ServeUsers(module, users, std::move(listed));
    log.Clear();
    ops::BackupResult r = ops::Backup({folder, "/dev/ttyTEST"}, log);
    requests = Commands(module);
    return r;
  }
  ops::RestoreResult RestoreAll(bool dryRun = false) {
    FakeModule module;
    ServeUsers(module, {});
    log.Clear();
    ops::RestoreSettings settings;
    settings.folder = folder;
    settings.dryRun = dryRun;
    ops::RestoreResult r = ops::Restore(settings, log);
    requests = Commands(module);
    return r;
  }
  // A backup folder of users 1 and 2 whose manifest text is changed by edit.
  void WriteBackupWith(const std::function<void(std::string&)>& edit) {
    ASSERT_TRUE(BackUp(Users({1, 2})).Ok()) << Joined(log.Lines());
    std::string text = Text(ReadAll(folder / ops::kManifestFileName));
    edit(text);
    WriteAll(folder / ops::kManifestFileName, BytesOf(text));
  }

  fs::path root, folder, outside;
  ops::LineCollector log;
  std::vector<uint8_t> requests;
};

// The planted links of someone who may write the folder, against a run by someone else. Where
// links cannot be made (Windows without the right to make them), these tests skip themselves.
#define PLANT_LINK(target, at)                                                       \
  do {                                                                               \
    std::error_code planted;                                                         \
    fs::create_symlink(target, at, planted);                                         \
    if (planted) GTEST_SKIP() << "links cannot be made here: " << planted.message(); \
  } while (false)

TEST_F(BackupFolderTest, PlantedLinksAreReplacedNotWrittenThrough) {
  const fs::path victim = outside / "victim";
  WriteAll(victim, BytesOf("V\n"));
  PLANT_LINK(victim, folder / ops::kManifestFileName);
  // A template's name is known beforehand from its ID and its content.
  PLANT_LINK(victim, folder / FileOf(2));
  const ops::BackupResult r = BackUp(Users({1, 2}));
  ASSERT_TRUE(r.Ok()) << Joined(log.Lines());
  EXPECT_EQ(Text(ReadAll(victim)), "V\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / ops::kManifestFileName)));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / FileOf(2))));
  EXPECT_EQ(ReadAll(folder / FileOf(2)), TemplateOf(2));
  std::string error;
  EXPECT_TRUE(ops::CheckBackup(folder, error).has_value()) << error;
}

TEST_F(BackupFolderTest, TemporaryNamesOfDeadProcessesBesideALinksTargetAreLeftAlone) {
  // The manifest's name leads to a file in a folder of someone else's, next to files that look
  // like the temporaries of a process that has ended.
  PLANT_LINK(outside / "v", folder / ops::kManifestFileName);
  const fs::path stranger = outside / ".orlin-999999999-0.tmp";
  WriteAll(stranger, BytesOf("keep"));
  ASSERT_TRUE(BackUp(Users({1})).Ok()) << Joined(log.Lines());
  EXPECT_EQ(Text(ReadAll(stranger)), "keep");
  EXPECT_FALSE(fs::exists(outside / "v"));
  // Nothing of the run is left in the folder but the backup.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{ops::kManifestFileName, FileOf(1)}));
}

TEST_F(BackupFolderTest, AFolderThatIsALinkIsFollowedOnceAndSaidInTheLog) {
  const fs::path real = outside / "real";
  fs::create_directories(real);
  fs::remove(folder);
  std::error_code planted;
  fs::create_directory_symlink(real, folder, planted);
  if (planted) GTEST_SKIP() << "links cannot be made here: " << planted.message();
  ASSERT_TRUE(BackUp(Users({1})).Ok()) << Joined(log.Lines());
  const std::wstring said = L"is a link to " + fs::canonical(real).wstring();
  EXPECT_TRUE(Contains(log.Lines(), said)) << Joined(log.Lines());
  EXPECT_TRUE(fs::is_regular_file(real / ops::kManifestFileName));
  EXPECT_TRUE(RestoreAll(true).Ok()) << Joined(log.Lines());
  EXPECT_TRUE(Contains(log.Lines(), said)) << Joined(log.Lines());
}

TEST_F(BackupFolderTest, RestoreReadsNoTemplateThroughALink) {
  ASSERT_TRUE(BackUp(Users({1, 2})).Ok()) << Joined(log.Lines());
  // A file only its owner may read, of a size worth learning; the run reads as that owner.
  const fs::path secret = outside / "secret";
  WriteAll(secret, Bytes(663, 'x'));
  fs::permissions(secret, fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(folder / FileOf(2));
  PLANT_LINK(secret, folder / FileOf(2));
  for (const bool dryRun : {true, false}) {
    const ops::RestoreResult r = RestoreAll(dryRun);
    EXPECT_EQ(r.code, ops::kBackupUnusable);
    EXPECT_TRUE(requests.empty());
    const std::string lines = Joined(log.Lines());
    EXPECT_NE(lines.find(FileOf(2) + " is a link, which a backup folder does not follow"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("663"), std::string::npos) << lines;
  }
  // Nor anything that is not a regular file, nor a manifest through a link.
  fs::remove(folder / FileOf(2));
#ifdef _WIN32
  fs::create_directory(folder / FileOf(2));
#else
  ASSERT_EQ(::mkfifo((folder / FileOf(2)).c_str(), 0600), 0);
#endif
  EXPECT_EQ(RestoreAll(true).code, ops::kBackupUnusable);
  EXPECT_TRUE(Contains(log.Lines(), L"is not a regular file")) << Joined(log.Lines());
  fs::rename(folder / ops::kManifestFileName, outside / ops::kManifestFileName);
  PLANT_LINK(outside / ops::kManifestFileName, folder / ops::kManifestFileName);
  EXPECT_EQ(RestoreAll(true).code, ops::kBackupUnusable);
  EXPECT_TRUE(Contains(log.Lines(), L"manifest.json is a link")) << Joined(log.Lines());
}

TEST_F(BackupFolderTest, OnlyTheFilesOfThePreviousBackupThatAreRegularFilesAreRemoved) {
  ASSERT_TRUE(BackUp(Users({1, 2, 3})).Ok()) << Joined(log.Lines());
  // User 3's file is now a link to a file outside, user 2's is a folder.
  const fs::path kept = outside / "kept";
  WriteAll(kept, BytesOf("kept"));
  fs::remove(folder / FileOf(3));
  PLANT_LINK(kept, folder / FileOf(3));
  fs::remove(folder / FileOf(2));
  fs::create_directory(folder / FileOf(2));
  ASSERT_TRUE(BackUp(Users({1})).Ok()) << Joined(log.Lines());
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / FileOf(3))));
  EXPECT_EQ(Text(ReadAll(kept)), "kept");
  EXPECT_TRUE(fs::is_directory(folder / FileOf(2)));
}

TEST_F(BackupFolderTest, FilesTheBackupDidNotMakeStay) {
  WriteAll(folder / "user-manual.bin", BytesOf("data\n"));
  WriteAll(folder / ops::BackupFileName(7, std::string(64, 'c')), BytesOf("someone's"));
  WriteAll(folder / "notes.txt", BytesOf("hi"));
  ASSERT_TRUE(BackUp(Users({1, 2})).Ok()) << Joined(log.Lines());
  ASSERT_TRUE(BackUp(Users({1})).Ok()) << Joined(log.Lines());
  EXPECT_EQ(Text(ReadAll(folder / "user-manual.bin")), "data\n");
  EXPECT_EQ(Text(ReadAll(folder / ops::BackupFileName(7, std::string(64, 'c')))), "someone's");
  EXPECT_EQ(Text(ReadAll(folder / "notes.txt")), "hi");
  // The previous backup's file that the new one no longer names is gone.
  EXPECT_FALSE(fs::exists(folder / FileOf(2)));
  EXPECT_TRUE(fs::exists(folder / FileOf(1)));
}

TEST_F(BackupFolderTest, AnInconsistentUserListIsRefusedAndTheEarlierBackupKept) {
  ASSERT_TRUE(BackUp(Users({4, 5})).Ok()) << Joined(log.Lines());
  const Bytes manifest = ReadAll(folder / ops::kManifestFileName);
  const struct {
    std::vector<uint16_t> listed;
    std::wstring cause;
  } cases[] = {
      {{4, 4}, L"ID 4 appears twice"},
      {{0, 5}, L"ID 0 is outside 1 to 65534"},
      {{5, 65535}, L"ID 65535 is outside 1 to 65534"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Joined({c.cause}));
    const ops::BackupResult r = BackUp(Users({4, 5}), c.listed);
    EXPECT_FALSE(r.Ok());
    EXPECT_TRUE(Contains(log.Lines(), L"the module's user list is inconsistent: " + c.cause))
        << Joined(log.Lines());
    EXPECT_FALSE(Contains(log.Lines(), L"Backup complete")) << Joined(log.Lines());
    // Nothing was asked after the list, nothing was written.
    EXPECT_EQ(requests, (std::vector<uint8_t>{CMD_GET_STATUS, CMD_GET_ALL_USER_ID}));
    EXPECT_EQ(ReadAll(folder / ops::kManifestFileName), manifest);
    std::string error;
    EXPECT_TRUE(ops::CheckBackup(folder, error).has_value()) << error;
  }
}

TEST_F(BackupFolderTest, AFailedBackupTakesAwayTheFilesItMade) {
  ASSERT_TRUE(BackUp(Users({1})).Ok()) << Joined(log.Lines());
  const Bytes manifest = ReadAll(folder / ops::kManifestFileName);
  FakeModule module;
  // User 3's template never comes, after user 2's file is written.
  ServeUsers(module, Users({1, 2, 3}), {}, 3);
  const ops::BackupResult r = ops::Backup({folder, "/dev/ttyTEST"}, log);
  EXPECT_FALSE(r.Ok());
  EXPECT_EQ(ReadAll(folder / ops::kManifestFileName), manifest);
  EXPECT_FALSE(fs::exists(folder / FileOf(2)));
  EXPECT_TRUE(fs::exists(folder / FileOf(1)));
}

// Manifests made to break the check: each is refused with its cause before anything is sent.
TEST_F(BackupFolderTest, ADeeplyNestedManifestIsRefusedNotACrash) {
  const struct {
    std::string text;
    std::wstring where;  // the first value one level too deep
  } cases[] = {
      {std::string(100000, '['), L"at byte 64: "},
      {"{\"users\": " + std::string(70, '[') + std::string(70, ']') + "}", L"at byte 73: "},
  };
  for (const auto& c : cases) {
    WriteAll(folder / ops::kManifestFileName, BytesOf(c.text));
    EXPECT_EQ(RestoreAll().code, ops::kBackupUnusable);
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(Contains(log.Lines(), c.where + L"nested deeper than 64 levels"))
        << Joined(log.Lines());
  }
}

TEST_F(BackupFolderTest, NumbersThatAreNotExactAreRefusedBeforeAnythingIsSent) {
  const std::string empty = ops::Sha256Hex(nullptr, 0);
  const Bytes mib(1 << 20, 0x5A);
  const struct {
    std::string from, to;
    std::wstring cause;
    Bytes file2;  // user 2's file instead of its template, when not empty
  } cases[] = {
      // Sizes that an unchecked reader made 0, with an empty file and the empty file's sum.
      {"\"size\":4128,\"sha256\":\"" + ops::Sha256Hex(TemplateOf(2).data(), kTemplate),
       "\"size\":1e400,\"sha256\":\"" + empty, L"not a whole decimal"},
      {"\"size\":4128,\"sha256\":\"" + ops::Sha256Hex(TemplateOf(2).data(), kTemplate),
       "\"size\":inf,\"sha256\":\"" + empty, L"not a JSON value"},
      {"\"size\":4128,\"sha256\":\"" + ops::Sha256Hex(TemplateOf(2).data(), kTemplate),
       "\"size\":18446744073709551616,\"sha256\":\"" + empty, L"out of range"},
      {"\"size\":4128,\"sha256\":\"" + ops::Sha256Hex(TemplateOf(2).data(), kTemplate),
       "\"size\":0,\"sha256\":\"" + empty, L"a template is 4128 bytes"},
      // Templates of any other size, though their files match.
      {"\"size\":4128,\"sha256\":\"" + ops::Sha256Hex(TemplateOf(2).data(), kTemplate),
       "\"size\":1048576,\"sha256\":\"" + ops::Sha256Hex(mib.data(), mib.size()),
       L"a template is 4128 bytes", mib},
      {"\"size\":4128,", "\"size\":0x1020,", L"not a whole decimal"},
      {"\"size\":4128,", "\"size\":4128.9,", L"not a whole decimal"},
      {"\"id\":2,", "\"id\":0x2,", L"not a whole decimal"},
      {"\"version\": 1,", "\"version\": 1.0000001,", L"not a whole decimal"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    fs::remove_all(folder);
    WriteBackupWith([&](std::string& text) {
      const size_t at = text.rfind(c.from);
      ASSERT_NE(at, std::string::npos) << c.from << "\n" << text;
      text.replace(at, c.from.size(), c.to);
    });
    if (c.to.find(empty) != std::string::npos) WriteAll(folder / FileOf(2), {});
    if (!c.file2.empty()) WriteAll(folder / FileOf(2), c.file2);
    const ops::RestoreResult r = RestoreAll();
    EXPECT_EQ(r.code, ops::kBackupUnusable) << Joined(log.Lines());
    EXPECT_TRUE(requests.empty());
    EXPECT_TRUE(Contains(log.Lines(), c.cause)) << Joined(log.Lines());
  }
}

TEST_F(BackupFolderTest, AHugeManifestNamingOneFileForEveryUserIsRefusedAtOnce) {
  // 65534 users, all with one file of 1 MiB: read for each user, that was 64 GiB.
  const Bytes mib(1 << 20, 0x5A);
  WriteAll(folder / "big.bin", mib);
  const std::string sum = ops::Sha256Hex(mib.data(), mib.size());
  auto manifest = [&](const std::string& size) {
    std::string text = "{\"format\": \"orlin-backup\", \"version\": 1, \"users\": [";
    for (unsigned id = 1; id <= 65534; ++id) {
      text += (id == 1 ? "\n" : ",\n") + std::string("{\"id\":") + std::to_string(id) +
              ",\"nameBytes\":\"\",\"admin\":false,\"file\":\"big.bin\",\"size\":" + size +
              ",\"sha256\":\"" + sum + "\"}";
    }
    return text + "]}\n";
  };
  const std::string text = manifest("1048576");
  ASSERT_GT(text.size(), 9u << 20);
  WriteAll(folder / ops::kManifestFileName, BytesOf(text));
  EXPECT_EQ(RestoreAll().code, ops::kBackupUnusable);
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(Contains(log.Lines(), L"a template is 4128 bytes")) << Joined(log.Lines());
  // The same with the right size: one file for two users is refused before it is read twice.
  const std::string same = manifest("4128");
  WriteAll(folder / ops::kManifestFileName, BytesOf(same));
  EXPECT_EQ(RestoreAll().code, ops::kBackupUnusable);
  EXPECT_TRUE(Contains(log.Lines(), L"user 2: \"file\" is the file of user 1 too"))
      << Joined(log.Lines());
  // More users than a module has IDs for, or a manifest larger than any backup writes, is
  // refused without looking further.
  std::string more =
      same.substr(0, same.size() - 3) +
      ",{\"id\":65535,\"nameBytes\":\"\",\"admin\":false,\"file\":\"x\",\"size\":4128,"
      "\"sha256\":\"" +
      sum + "\"}]}\n";
  WriteAll(folder / ops::kManifestFileName, BytesOf(more));
  EXPECT_EQ(RestoreAll().code, ops::kBackupUnusable);
  EXPECT_TRUE(Contains(log.Lines(), L"lists 65535 users, more than a module can hold (65534)"))
      << Joined(log.Lines());
  fs::resize_file(folder / ops::kManifestFileName, (32u << 20) + 1);
  EXPECT_EQ(RestoreAll().code, ops::kBackupUnusable);
  EXPECT_TRUE(Contains(log.Lines(), L"manifest.json is too large (33554433 bytes)"))
      << Joined(log.Lines());
}

TEST_F(BackupFolderTest, TheLargestBackupAModuleCanHaveFitsTheLimits) {
  BackupManifest m;
  m.time = "2026-12-30T09:15:02Z";
  m.port = std::string(200, '\x01');
  m.moduleStatus = "Standby";
  const std::string sum(64, 'f');
  for (unsigned id = 1; id <= 65534; ++id)
    m.users.push_back({static_cast<uint16_t>(id), std::string(32, '\x01'), id % 2 == 0,
                       ops::BackupFileName(static_cast<uint16_t>(id), sum), kTemplate, sum});
  const std::string text = ops::ManifestJson(m);
  EXPECT_LT(text.size(), 32u << 20);
  std::string error;
  const std::optional<BackupManifest> back = ops::ParseManifest(text, error);
  ASSERT_TRUE(back.has_value()) << error;
  EXPECT_EQ(back->users.size(), 65534u);
}

}  // namespace
}  // namespace orlin::test
