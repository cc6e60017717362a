// orlinctl backup and restore end to end: the binary as a child process against the module
// simulator on a pseudo-terminal, started with numbered users.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "backup.h"
#include "codes.h"
#include "json_reader.h"
#include "pty_simulator.h"
#include "sha256.h"
#include "tool_process.h"

namespace orlin::cli::test {
using namespace orlin::test;
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// The tests lean on this number: IDs 1 to 50 exist, with 7 a non-ASCII name and 10 an admin, and
// 51 is free to stand for an unknown user.
constexpr size_t kUsers = 50;

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The manifest without its time, for comparing two backups.
std::string Timeless(const fs::path& manifest) {
  std::string error;
  std::optional<ops::BackupManifest> m = ops::ParseManifest(ReadText(manifest), error);
  // An ASSERT needs a void function, so the failure is recorded here and the early return below
  // keeps the empty optional from being read.
  EXPECT_TRUE(m.has_value()) << error;
  if (!m) return {};
  m->time.clear();
  return ops::ManifestJson(*m);
}

class BackupTest : public ToolOnSimulatorTest {
 protected:
  void SetUp() override {
    sim::SimOptions options;
    options.users = kUsers;
    StartSimulator(options, "orlinctl-backup-");
  }

  fs::path Folder(const std::string& name) const { return dir_ / name; }

  // A complete backup into the folder; its manifest's text.
  std::string BackUp(const fs::path& folder) {
    const ToolResult r = Run({"backup", folder.string()});
    EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
    return ReadText(folder / ops::kManifestFileName);
  }
};

TEST_F(BackupTest, BackupDeleteAllRestoreBackupGivesTheSameManifest) {
  // Taken from the module itself, as the reference that the restored table has to match.
  const std::vector<sim::SimUser> before = Module().Users();
  ASSERT_EQ(before.size(), kUsers);
  BackUp(Folder("a"));
  const ToolResult backup = Run({"backup", Folder("a").string()});  // again into the same folder
  ASSERT_EQ(backup.exitStatus, 0);
  // One line comes before the users and one after them, so the line at index n belongs to user n.
  EXPECT_EQ(backup.OutLines().size(), kUsers + 2);
  // The file name is derived from the ID and the SHA-256 of the template, so the expected name can
  // be computed from what the module holds.
  EXPECT_EQ(backup.OutLines()[7],
            "User 7 \"Zoë 7\" admin=0: 4128 bytes, " +
                ops::BackupFileName(7, ops::Sha256Hex(Module().Template(7)->data(), 4128)));

  ASSERT_EQ(Run({"delete-all", "--yes"}).exitStatus, 0);
  ASSERT_TRUE(Module().Users().empty());
  const ToolResult restore = Run({"restore", Folder("a").string(), "--json"});
  ASSERT_EQ(restore.exitStatus, 0) << restore.out << restore.err;
  const std::optional<ops::JsonValue> json = ops::ParseJson(restore.out);
  ASSERT_TRUE(json.has_value()) << restore.out;
  EXPECT_EQ((*json)["restored"].Int(), static_cast<long long>(kUsers));
  // The simulator's templates carry name and flag in their head, so a restore onto an empty module
  // brings them back.
  EXPECT_EQ((*json)["recordsLost"].Int(), 0);

  // A fresh folder, so that the second manifest owes nothing to the first backup's files.
  BackUp(Folder("b"));
  EXPECT_EQ(Timeless(Folder("a") / ops::kManifestFileName),
            Timeless(Folder("b") / ops::kManifestFileName));
  const std::vector<sim::SimUser> after = Module().Users();
  ASSERT_EQ(after.size(), before.size());
  // Compared directly as well, since two equal manifests would not reveal a mistake that both
  // backups share.
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].id, before[i].id);
    EXPECT_EQ(after[i].name, before[i].name);
    EXPECT_EQ(after[i].admin, before[i].admin);
    EXPECT_EQ(after[i].faceTemplate, before[i].faceTemplate);
  }
  // One template file per user and the manifest, nothing left over.
  EXPECT_EQ(static_cast<size_t>(
                std::distance(fs::directory_iterator(Folder("a")), fs::directory_iterator())),
            kUsers + 1);
}

TEST_F(BackupTest, ADamagedBackupSendsNothing) {
  BackUp(Folder("good"));
  const std::string manifest = ReadText(Folder("good") / ops::kManifestFileName);
  std::string error;
  const ops::BackupManifest m = *ops::ParseManifest(manifest, error);
  // The list counts from zero and user IDs from one, so index 4 is user 5.
  const fs::path user5 = m.users[4].file;
  const struct {
    const char* name;
    std::function<void(const fs::path&)> damage;
    const char* cause;
  } cases[] = {
      {"a changed byte",
       [&](const fs::path& f) {
         Bytes b = ReadFile(f / user5);
         // The length stays 4128, which leaves the checksum as the thing to catch it. Byte 100
         // lies past the 39-byte record, so name and flag are still readable.
         b[100] ^= 1;
         WriteFile(f / user5, b);
       },
       "SHA-256"},
      {"a wrong sum",
       [&](const fs::path& f) {
         std::string text = manifest;
         const size_t at = text.find(m.users[4].sha256);
         // A '0' becomes '1' and any other digit '0', so the digit is certain to change and
         // remains valid hex.
         text[at] = text[at] == '0' ? '1' : '0';
         WriteFile(f / ops::kManifestFileName, Bytes(text.begin(), text.end()));
       },
       "SHA-256"},
      {"a cut file",
       [&](const fs::path& f) {
         Bytes b = ReadFile(f / user5);
         // The expected message quotes the length found, not the 4128 bytes wanted.
         b.resize(4000);
         WriteFile(f / user5, b);
       },
       "4000 bytes"},
      {"a missing file", [&](const fs::path& f) { fs::remove(f / user5); }, "is missing"},
      {"no manifest", [&](const fs::path& f) { fs::remove(f / ops::kManifestFileName); },
       "manifest.json is missing"},
      {"a later version",
       [&](const fs::path& f) {
         std::string text = manifest;
         // 12 is the length of the text searched for, quotes and space included, so just the
         // number changes.
         text.replace(text.find("\"version\": 1"), 12, "\"version\": 2");
         WriteFile(f / ops::kManifestFileName, Bytes(text.begin(), text.end()));
       },
       "version 2"},
  };
  // With the module empty, a single user found after a restore would show that something got
  // through.
  ASSERT_EQ(Run({"delete-all", "--yes"}).exitStatus, 0);
  for (const auto& c : cases) {
    // c refers to an element of the array, so the subtraction yields its index, and the folders
    // become copy-0 to copy-5.
    const fs::path copy = Folder(std::string("copy-") + std::to_string(&c - cases));
    fs::copy(Folder("good"), copy);
    c.damage(copy);
    // Forgets the delete-all and earlier traffic, so whatever is recorded next comes from the
    // restores below.
    Module().ClearReceivedFrames();
    // Replacing must not weaken the checks, so both forms of the command have to refuse.
    for (const bool replace : {false, true}) {
      const ToolResult r =
          Run(replace ? std::vector<std::string>{"restore", copy.string(), "--replace"}
                      : std::vector<std::string>{"restore", copy.string()});
      EXPECT_EQ(r.exitStatus, 2) << c.name << "\n" << r.out << r.err;
      // Fatal, because the lines are indexed next.
      ASSERT_EQ(r.OutLines().size(), 2u) << c.name << "\n" << r.out;
      EXPECT_NE(r.OutLines()[0].find(c.cause), std::string::npos)
          << c.name << ": " << r.OutLines()[0];
      EXPECT_EQ(r.OutLines()[1], "Nothing was sent.");
    }
    // Not even a request for the user list is expected: the folder is judged before the module is
    // spoken to.
    EXPECT_TRUE(Module().ReceivedFrames().empty()) << c.name;
    EXPECT_TRUE(Module().Users().empty()) << c.name;
  }
  // The undamaged backup still restores.
  EXPECT_EQ(Run({"restore", Folder("good").string()}).exitStatus, 0);
  EXPECT_EQ(Module().Users().size(), kUsers);
}

TEST_F(BackupTest, CtrlCDuringABackupLeavesThePreviousOneIntact) {
  const fs::path folder = Folder("kept");
  // Kept as text with its time, so that even a rewrite with the same users would show later.
  const std::string manifest = BackUp(folder);
  // The next backup would differ: user 1 has another template now.
  const Bytes other = sim::MakeTemplate(1, "Someone else");
  WriteFile(Folder("other.bin"), other);
  ASSERT_EQ(Run({"template", "put", "1", Folder("other.bin").string()}).exitStatus, 0);
  // Data frames in small delayed pieces make the backup slow enough to be interrupted.
  SlowFrames(400, 5);
  // Started without waiting for its end, since the signal has to arrive while it runs.
  ToolProcess process;
  ASSERT_TRUE(process.Start(Args({"backup", folder.string()}), ToolEnvironment()));
  // Status, list, then a few users' info and template chunks.
  ASSERT_TRUE(Module().WaitForFrames(2 + 3 * 4, 30000));
  process.Signal(SIGINT);
  const ToolResult r = process.Finish();
  // The shell convention for a process ended by a signal: 128 plus 2 for SIGINT.
  EXPECT_EQ(r.exitStatus, 130) << r.out << r.err;
  ASSERT_FALSE(r.OutLines().empty());
  // The next check counts back from the end; with a single line, size() - 2 would wrap round to a
  // huge index.
  ASSERT_GE(r.OutLines().size(), 2u);
  EXPECT_EQ(r.OutLines()[r.OutLines().size() - 2],
            "Backup not written; an earlier backup in the folder is as it was.");
  EXPECT_EQ(r.OutLines().back(), "Cancelled.");

  EXPECT_EQ(ReadText(folder / ops::kManifestFileName), manifest);
  std::string error;
  // An unchanged manifest alone does not prove that the template files it names are still intact.
  EXPECT_TRUE(ops::CheckBackup(folder, error).has_value()) << error;
  // And it restores what it held, the old template of user 1 included.
  Module().SetFaults({});
  // User 1 exists on the module with the other template, so without --replace it would be skipped.
  ASSERT_EQ(Run({"restore", folder.string(), "--replace", "--only", "1"}).exitStatus, 0);
  // Equal input gives equal template bytes, so the original can be rebuilt here and need not have
  // been saved.
  EXPECT_EQ(Module().Template(1), sim::MakeTemplate(1, "User 1"));

  // The interrupted run's files are gone after the next complete backup; a stranger's stays.
  ASSERT_EQ(Run({"template", "put", "1", Folder("other.bin").string()}).exitStatus, 0);
  WriteFile(folder / "notes.txt", {'h', 'i'});
  BackUp(folder);
  // 50 templates, the manifest and notes.txt make 52; a leftover of user 1's old template or of
  // the interrupted run would raise the count.
  EXPECT_EQ(
      static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator())),
      kUsers + 2);
  EXPECT_TRUE(
      fs::exists(folder / ops::BackupFileName(1, ops::Sha256Hex(other.data(), other.size()))));
  EXPECT_TRUE(ops::CheckBackup(folder, error).has_value()) << error;
}

TEST_F(BackupTest, ADryRunSendsNothing) {
  BackUp(Folder("a"));
  ASSERT_EQ(Run({"delete-all", "--yes"}).exitStatus, 0);
  Module().ClearReceivedFrames();
  const ToolResult r = Run({"restore", Folder("a").string(), "--dry-run", "--only", "3,10"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  // The total is two templates of 4128 bytes, 8256 in all.
  EXPECT_EQ(r.OutLines(),
            (Lines{"User 3 \"User 3\": would send 4128 bytes and commit them.",
                   "User 10 \"User 10\": would send 4128 bytes and commit them.",
                   "Dry run: 2 users, 8256 bytes; nothing was sent. Users the module has would be "
                   "skipped."}));
  // No port is needed either.
  const ToolResult offline =
      RunTool({"restore", Folder("a").string(), "--dry-run"}, ToolEnvironment());
  EXPECT_EQ(offline.exitStatus, 0) << offline.err;
  // Covers both dry runs, as the record was last cleared before the first.
  EXPECT_TRUE(Module().ReceivedFrames().empty());
  EXPECT_TRUE(Module().Users().empty());
}

TEST_F(BackupTest, PresentUsersAreSkippedUnlessReplaced) {
  BackUp(Folder("a"));
  // Leaves user 3 present and user 4 absent, so one command meets both cases.
  ASSERT_EQ(Run({"delete", "4"}).exitStatus, 0);
  Module().ClearReceivedFrames();
  const ToolResult r = Run({"restore", Folder("a").string(), "--only", "3,4"});
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(r.OutLines(),
            (Lines{"User 3: skipped, the module has this ID (replace sends it).",
                   "User 4: restored.", "Restore: 1 restored, 1 skipped, 0 failed."}));
  // The user list, then user 4's two chunks, its commit and its record read back.
  std::vector<uint8_t> ids;
  for (const sim::HostFrame& f : Module().ReceivedFrames()) ids.push_back(f.id);
  // The exact list also shows that nothing was sent for the skipped user 3.
  EXPECT_EQ(ids,
            (std::vector<uint8_t>{CMD_GET_ALL_USER_ID, CMD_TEMPLATE_DOWNLOAD, CMD_TEMPLATE_DOWNLOAD,
                                  CMD_TEMPLATE_COMMIT, CMD_GET_USER_INFO}));
  const ToolResult replaced = Run({"restore", Folder("a").string(), "--only", "3", "--replace"});
  EXPECT_EQ(replaced.OutLines().front(), "User 3: restored.");
  // An ID that the backup does not hold gives the same status as an unusable backup.
  EXPECT_EQ(Run({"restore", Folder("a").string(), "--only", "51"}).exitStatus, 2);
}

// Someone who may write the folder plants links where a backup writes and a restore reads.
TEST_F(BackupTest, LinksPlantedInTheFolderAreNeitherWrittenNorReadThrough) {
  const fs::path folder = Folder("d");
  fs::create_directories(folder);
  WriteFile(Folder("v"), {'V', '\n'});
  // A write that followed this link would overwrite the file outside the folder.
  fs::create_symlink(Folder("v"), folder / ops::kManifestFileName);
  const Bytes user1 = *Module().Template(1);
  // The name follows from the template, so it can be worked out before the backup runs and a link
  // be waiting there.
  const std::string file1 = ops::BackupFileName(1, ops::Sha256Hex(user1.data(), user1.size()));
  fs::create_symlink(Folder("v"), folder / file1);
  // Neither a template of this backup nor its manifest, so clearing old files must pass it by.
  WriteFile(folder / "user-manual.bin", {'d', 'a', 't', 'a', '\n'});
  BackUp(folder);
  EXPECT_EQ(ReadText(Folder("v")), "V\n");
  // symlink_status looks at the entry itself; following it would report a regular file even if the
  // link were still there.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / ops::kManifestFileName)));
  EXPECT_EQ(ReadFile(folder / file1), user1);
  EXPECT_EQ(ReadText(folder / "user-manual.bin"), "data\n");

  // A template that leads to a file only its owner (the one who restores) may read.
  WriteFile(Folder("secret"), Bytes(663, 'x'));
  fs::permissions(Folder("secret"), fs::perms::owner_read | fs::perms::owner_write);
  fs::remove(folder / file1);
  fs::create_symlink(Folder("secret"), folder / file1);
  // A dry run is enough, because the folder is checked before anything would be sent.
  const ToolResult r = Run({"restore", folder.string(), "--dry-run"});
  EXPECT_EQ(r.exitStatus, 2) << r.out << r.err;
  // The message names the link and tells nothing of its target, neither a size nor a checksum.
  EXPECT_EQ(r.OutLines(),
            (Lines{"Backup not usable: " + file1 +
                       " is a link, which a backup folder does not follow (use a complete copy)",
                   "Nothing was sent."}));
}

TEST_F(BackupTest, ControlCharactersOfANameAreShownEscaped) {
  Module().ClearUsers();
  // A real escape sequence that clears a terminal, and a real line break.
  const uint16_t id = Module().AddUser("Ann\x1b[2J\n", true);
  const ToolResult r = Run({"backup", Folder("a").string()});
  ASSERT_EQ(r.exitStatus, 0) << r.out << r.err;
  // Heading, one user, closing line: a raw line break from the name would make a fourth.
  ASSERT_EQ(r.OutLines().size(), 3u) << r.out;
  // 29 characters reach to the end of "admin=1" with a one-digit ID, which leaves out the size and
  // file name.
  EXPECT_EQ(r.OutLines()[1].substr(0, 29),
            "User " + std::to_string(id) + " \"Ann\\x1b[2J\\n\" admin=1");
}

TEST_F(BackupTest, ANameTheCommitCannotCarryIsReported) {
  // A template of another origin: the module makes an unnamed user from it.
  Bytes foreign(4128, 0x5A);
  WriteFile(Folder("foreign.bin"), foreign);
  ASSERT_EQ(Run({"template", "put", "3", Folder("foreign.bin").string()}).exitStatus, 0);
  // User 3 still has its name on the module at this point, so the manifest records "User 3";
  // deleting the user is what loses it.
  BackUp(Folder("a"));
  ASSERT_EQ(Run({"delete-all", "--yes"}).exitStatus, 0);
  // User 2 is the contrast: its own template brings the name back, so its line carries no remark.
  const ToolResult r = Run({"restore", Folder("a").string(), "--only", "2,3"});
  // A lost name is reported but does not count as a failed restore.
  EXPECT_EQ(r.exitStatus, 0) << r.out << r.err;
  EXPECT_EQ(
      r.OutLines(),
      (Lines{
          "User 2: restored.",
          "User 3: restored; the module has name \"\" admin=0, the backup \"User 3\" admin=0 "
          "(a commit carries neither).",
          "Restore: 2 restored, 0 skipped, 0 failed.",
          "Restored without the backup's name or admin flag: 1 user; the manifest keeps them."}));
}

}  // namespace
}  // namespace orlin::cli::test
