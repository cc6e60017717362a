// Saving a file whole or not at all: what a killed save leaves, names at the length limit,
// and symbolic links as the target.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "atomic_file.h"
#include "test_helpers.h"

namespace orlin::ops::detail {
namespace {

namespace fs = std::filesystem;
using Temporary = AtomicFile::Temporary;

// Lists the entries of one folder without following links or entering subfolders, so a leftover
// temporary shows up whatever it is called. The set makes comparisons independent of the order in
// which the directory is read.
std::set<std::string> Names(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir))
    names.insert(entry.path().filename().string());
  return names;
}

// A file that cannot be opened gives an empty string rather than an error, so comparing the result
// with non-empty text also shows that the file exists.
std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs a complete save and stops at the first step that fails: when Open returns false, Write and
// Commit are never called. The AtomicFile is destroyed on return, so callers look at the folder
// after its cleanup.
bool Save(const fs::path& target, const std::string& text,
          Temporary temporary = Temporary::kUnnamedWherePossible) {
  AtomicFile file(target, temporary);
  return file.Open() && file.Write(reinterpret_cast<const uint8_t*>(text.data()), text.size()) &&
         file.Commit();
}

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root); }
  void TearDown() override { fs::remove_all(root); }

  struct Dir {
    fs::path root;
    const fs::path& path() const { return root; }
  };
  // Must stay declared before dir, because members are initialized in declaration order and dir
  // copies this path.
  fs::path root = test::UniqueTempDir("atomic");
  Dir dir{root};
};

TEST_F(AtomicFileTest, ASaveReplacesTheFileAndLeavesNothingElse) {
  WriteText(dir.path() / "old.jpg", "old");
  for (const Temporary temporary : {Temporary::kUnnamedWherePossible, Temporary::kNamed}) {
    ASSERT_TRUE(Save(dir.path() / "old.jpg", "new", temporary));
    EXPECT_EQ(Contents(dir.path() / "old.jpg"), "new");
    EXPECT_EQ(Names(dir.path()), std::set<std::string>{"old.jpg"});
  }
}

TEST_F(AtomicFileTest, NamesUpToTheFileSystemsLimitAreSaved) {
  for (const size_t length : {250u, 254u, 255u}) {
    // The extension takes 4 characters, so length 255 means 251 times 'n' plus ".jpg". 255 bytes
    // is the usual limit for one name on Linux file systems, so a temporary named by adding a
    // suffix to the target's name would no longer fit.
    const std::string name = std::string(length - 4, 'n') + ".jpg";
    for (const Temporary temporary : {Temporary::kUnnamedWherePossible, Temporary::kNamed}) {
      ASSERT_TRUE(Save(dir.path() / name, "image", temporary)) << length;
      EXPECT_EQ(Contents(dir.path() / name), "image");
      EXPECT_EQ(Names(dir.path()), std::set<std::string>{name});
    }
    // The next length starts from an empty folder; otherwise the check for exactly one name would
    // fail.
    fs::remove(dir.path() / name);
  }
}

#ifndef _WIN32

// Live and dangling links, relative and absolute, and a chain of two: the links stay as they
// are, and the file at their end holds the bytes.
TEST_F(AtomicFileTest, ALinkAsTargetIsWrittenThroughLiveOrDangling) {
  struct Case {
    const char* name;
    bool fileExists;
    bool absolute;
    bool chain;
  };
  for (const Case& c :
       {Case{"live", true, false, false}, Case{"dangling", false, false, false},
        Case{"live absolute", true, true, false}, Case{"dangling absolute", false, true, false},
        Case{"live chain", true, false, true}, Case{"dangling chain", false, false, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path real = dir.path() / "photos" / "real.jpg";
    fs::create_directories(real.parent_path());
    if (c.fileExists) WriteText(real, "old");
    // A relative link is resolved from the folder that holds it, not from the working directory,
    // so this text leads from the test folder to the same file as the absolute path.
    const fs::path pointsAt = c.absolute ? real : fs::path("photos/real.jpg");
    fs::create_symlink(pointsAt, dir.path() / (c.chain ? "inner.jpg" : "capture.jpg"));
    // In a chain, capture.jpg leads to inner.jpg, which leads to photos/real.jpg.
    if (c.chain) fs::create_symlink("inner.jpg", dir.path() / "capture.jpg");

    ASSERT_TRUE(Save(dir.path() / "capture.jpg", "new"));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "capture.jpg"));
    EXPECT_EQ(Contents(real), "new");
    // Reads the text stored in the link, which shows that the last link was neither replaced nor
    // rewritten.
    EXPECT_EQ(fs::read_symlink(dir.path() / (c.chain ? "inner.jpg" : "capture.jpg")), pointsAt);
    // The folder of the real file is checked too, since a temporary could have been left beside it
    // instead of beside the link.
    EXPECT_EQ(Names(real.parent_path()), std::set<std::string>{"real.jpg"});
    fs::remove_all(dir.path() / "photos");
    fs::remove(dir.path() / "capture.jpg");
    // Only the chain cases have made this link; fs::remove returns false for a missing name and
    // does not throw.
    fs::remove(dir.path() / "inner.jpg");
  }
}

TEST_F(AtomicFileTest, ALinkThatEndsInALoopIsRefused) {
  fs::create_symlink("b.jpg", dir.path() / "a.jpg");
  fs::create_symlink("a.jpg", dir.path() / "b.jpg");
  AtomicFile file(dir.path() / "a.jpg");
  EXPECT_FALSE(file.Open());
  // Checked while file is still in scope, so the refused Open itself must have left no temporary.
  EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.jpg", "b.jpg"}));
}

// A process killed (SIGKILL) in the middle of a save, after the temporary is open and some
// bytes are written.
pid_t StartSaveAndKillIt(const fs::path& target, Temporary temporary) {
  // The pipe tells the parent when the child has finished writing, so the kill cannot come too
  // early.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    AtomicFile file(target, temporary);
    const uint8_t part[3] = {1, 2, 3};
    const char done = file.Open() && file.Write(part, sizeof part) ? 'y' : 'n';
    (void)!::write(ready[1], &done, 1);
    // The child never leaves this loop by itself. Returning would run the AtomicFile destructor,
    // and with it the cleanup that a killed process does not get.
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char done = 0;
  // The read blocks until the child reports. If the child dies first, no write end is left open,
  // so the read returns 0 and opened is false.
  const bool opened = ::read(ready[0], &done, 1) == 1 && done == 'y';
  ::close(ready[0]);
  ::kill(child, SIGKILL);
  // Waiting for the child reaps it; until then its process ID would still be taken by a zombie.
  int status = 0;
  ::waitpid(child, &status, 0);
  return opened ? child : -1;
}

TEST_F(AtomicFileTest, AKilledSaveLeavesNothingBehind) {
  WriteText(dir.path() / "old.jpg", "old");
  // Several kills in a row would let leftovers pile up beside the old file.
  for (int kill = 0; kill < 3; ++kill)
    ASSERT_GT(StartSaveAndKillIt(dir.path() / "old.jpg", Temporary::kUnnamedWherePossible), 0);
  EXPECT_EQ(Names(dir.path()), std::set<std::string>{"old.jpg"});
  EXPECT_EQ(Contents(dir.path() / "old.jpg"), "old");
}

TEST_F(AtomicFileTest, WhereTemporariesHaveNamesTheNextSaveRemovesThoseOfEndedProcesses) {
  WriteText(dir.path() / "old.jpg", "old");
  const pid_t killed = StartSaveAndKillIt(dir.path() / "old.jpg", Temporary::kNamed);
  ASSERT_GT(killed, 0);
  std::set<std::string> names = Names(dir.path());
  ASSERT_EQ(names.size(), 2u);
  // Taking out the target leaves the killed child's temporary as the only element, which
  // names.begin() then refers to.
  names.erase("old.jpg");
  // Its temporary, named after it.
  ASSERT_EQ(names.begin()->rfind(".orlin-" + std::to_string(killed) + "-", 0), 0u)
      << *names.begin();
  // The temporary of a process that still runs is its own business, and so are other files.
  const std::string running = AtomicFile::TemporaryName(static_cast<unsigned long>(::getppid()), 7);
  WriteText(dir.path() / running, "in use");
  // Starts and ends like a temporary's name but has no process number in it.
  WriteText(dir.path() / ".orlin-notes.tmp", "mine");

  // Saves to a different target than the killed child did, so the cleanup has to cover the folder
  // and not just leftovers of the same file.
  ASSERT_TRUE(Save(dir.path() / "other.jpg", "new", Temporary::kNamed));
  EXPECT_EQ(Names(dir.path()),
            (std::set<std::string>{"old.jpg", "other.jpg", running, ".orlin-notes.tmp"}));
  EXPECT_EQ(Contents(dir.path() / "old.jpg"), "old");
}

TEST_F(AtomicFileTest, TemporaryNamesOfEndedProcessesThatAreLinksOrOthersFilesStay) {
  // A name of an ended process's temporary, given to a link and to a file of another user.
  const std::string link = AtomicFile::TemporaryName(999999999, 1);
  // Linux process IDs do not go above 4194304, so 999999999 belongs to no running process and only
  // the kind or owner of the file can protect it.
  const std::string foreign = AtomicFile::TemporaryName(999999999, 2);
  WriteText(dir.path() / "target", "kept");
  std::filesystem::create_symlink(dir.path() / "target", dir.path() / link);
  std::set<std::string> kept{"target", link, "new.jpg"};
  // Only root can give a file to another user.
  if (::geteuid() == 0) {
    WriteText(dir.path() / foreign, "theirs");
    ASSERT_EQ(::chown((dir.path() / foreign).c_str(), 4242, 4242), 0);
    // Expected only when running as root, because otherwise the foreign file is not created.
    kept.insert(foreign);
  }
  ASSERT_TRUE(Save(dir.path() / "new.jpg", "new", Temporary::kNamed));
  EXPECT_EQ(Names(dir.path()), kept);
}

#endif

}  // namespace
}  // namespace orlin::ops::detail
