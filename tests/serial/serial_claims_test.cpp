// Why an open fails, told so that the operator knows what to do: no permission (as an
// unprivileged user), a port held by another process, a missing port, UUCP lock files live and
// stale; the lock file of the open port; and a line that goes away.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "port_claims_posix.h"
#include "pty_pair.h"
#include "serial_port.h"

namespace orlin::test {
namespace {

namespace fs = std::filesystem;

// A child process that runs until the test ends it; it reports on a pipe once it is ready.
class Child {
 public:
  template <typename Body>
  explicit Child(Body body) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      const char ok = body() ? 1 : 0;
      if (write(ready[1], &ok, 1) != 1) _exit(2);
      for (;;) pause();
    }
    close(ready[1]);
    char ok = 0;
    ready_ = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
  }
  ~Child() { End(); }
  bool Ready() const { return pid_ > 0 && ready_; }
  pid_t Pid() const { return pid_; }
  void End() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool ready_ = false;
};

// What SerialOpen said in a child process, or finished false when it had not returned within a
// generous bound (it blocked): the test then ends instead of hanging with it.
struct ChildOpen {
  bool finished = false;
  bool opened = false;
  int kind = 0;
  std::string cause;
  std::string remedy;
};
ChildOpen OpenInChild(const std::wstring& name) {
  ChildOpen result;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return result;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    const bool opened = SerialOpen(name, kDefaultBaudRate);
    const SerialOpenError e = SerialLastFailure();
    const std::string text = std::string(opened ? "1" : "0") + "\n" +
                             std::to_string(static_cast<int>(e.kind)) + "\n" + e.cause + "\n" +
                             e.remedy;
    if (write(pipeEnds[1], text.data(), text.size()) < 0) _exit(4);
    SerialClose();
    _exit(0);
  }
  close(pipeEnds[1]);
  std::string text;
  pollfd readable{pipeEnds[0], POLLIN, 0};
  for (;;) {
    if (poll(&readable, 1, 20000) <= 0) break;  // blocked: no answer in 20 s
    char buffer[512];
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n <= 0) {
      result.finished = n == 0;
      break;
    }
    text.append(buffer, static_cast<size_t>(n));
  }
  close(pipeEnds[0]);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::vector<std::string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? end : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (lines.size() < 4) {
    result.finished = false;
    return result;
  }
  result.opened = lines[0] == "1";
  result.kind = std::stoi(lines[1]);
  result.cause = lines[2];
  result.remedy = lines[3];
  return result;
}

class SerialClaimsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal";
    locks_ = fs::temp_directory_path() /
             ("orlin-locks-" + std::to_string(getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(locks_);
    fs::create_directories(locks_);
    SerialSetLockFolders({locks_.string()});
  }
  void TearDown() override {
    SerialClose();
    SerialSetLockFolders({"/run/lock", "/var/lock"});
    fs::remove_all(locks_);
  }

  // The lock file name minicom writes for the pty: its path under /dev, '/' as '_'.
  fs::path LockFile() const {
    std::string name = pty_.SlavePath().substr(5);
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    return locks_ / ("LCK.." + name);
  }
  static void WriteLock(const fs::path& file, pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof text, "%10d\n", static_cast<int>(pid));
    std::ofstream(file) << text;
  }
  static std::string Read(const fs::path& file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  PtyPair pty_;
  fs::path locks_;
};

TEST_F(SerialClaimsTest, MissingPortNamesThePortsThereAre) {
  EXPECT_FALSE(SerialOpen(L"/dev/orlin-no-such-port", kDefaultBaudRate));
  const SerialOpenError e = SerialLastFailure();
  EXPECT_EQ(e.kind, OpenFailure::kNoSuchPort);
  EXPECT_NE(e.cause.find("/dev/orlin-no-such-port: No such file or directory"), std::string::npos)
      << e.cause;
  EXPECT_NE(e.remedy.find("orlinctl ports"), std::string::npos) << e.remedy;
}

TEST_F(SerialClaimsTest, BareNameOfAFileHereAsksWhetherItWasMeant) {
  // A bare name is a device under /dev; a link of that name in the current folder (as
  // orlin-sim --link makes one) was probably meant.
  const fs::path before = fs::current_path();
  const fs::path folder = locks_ / "here";
  fs::create_directories(folder);
  fs::current_path(folder);
  fs::create_symlink(pty_.SlavePath(), "orlin-mod");
  const bool opened = SerialOpen(L"orlin-mod", kDefaultBaudRate);
  const SerialOpenError e = SerialLastFailure();
  const bool missingOpened = SerialOpen(L"orlin-mod-missing", kDefaultBaudRate);
  const SerialOpenError missing = SerialLastFailure();
  fs::current_path(before);
  ASSERT_FALSE(opened);
  EXPECT_EQ(e.kind, OpenFailure::kNoSuchPort);
  EXPECT_NE(e.cause.find("/dev/orlin-mod: No such file or directory; did you mean ./orlin-mod?"),
            std::string::npos)
      << e.cause;
  EXPECT_NE(e.remedy.find("give ./orlin-mod for the file in the current folder"), std::string::npos)
      << e.remedy;
  // Nothing of that name here: no guess.
  ASSERT_FALSE(missingOpened);
  EXPECT_EQ(missing.cause.find("did you mean"), std::string::npos) << missing.cause;
}

TEST_F(SerialClaimsTest, NoPermissionNamesTheGroupAndTheRemedy) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to give the pty a group and open it as an unprivileged user";
  const group* dialout = getgrnam("dialout");
  const gid_t gid = dialout != nullptr ? dialout->gr_gid : 20;
  const std::string groupName = dialout != nullptr ? dialout->gr_name : "20";
  ASSERT_EQ(chown(pty_.SlavePath().c_str(), 0, gid), 0) << std::strerror(errno);
  ASSERT_EQ(chmod(pty_.SlavePath().c_str(), 0660), 0);

  int result[2];
  ASSERT_EQ(pipe(result), 0);
  const pid_t child = fork();
  if (child == 0) {
    close(result[0]);
    // nobody, without root's groups.
    if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    const bool opened = SerialOpen(pty_.SlaveName(), kDefaultBaudRate);
    const SerialOpenError e = SerialLastFailure();
    const std::string text =
        std::to_string(static_cast<int>(e.kind)) + "\n" + e.cause + "\n" + e.remedy;
    if (write(result[1], text.data(), text.size()) < 0) _exit(4);
    _exit(opened ? 1 : 0);
  }
  close(result[1]);
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = read(result[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(result[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
    GTEST_SKIP() << "cannot become an unprivileged user here";
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the unprivileged open succeeded: " << text;
  EXPECT_EQ(text.substr(0, text.find('\n')),
            std::to_string(static_cast<int>(OpenFailure::kNoAccess)))
      << text;
  EXPECT_NE(text.find("Permission denied (the device belongs to the group " + groupName + ")"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("sudo usermod -aG " + groupName + " $USER, then log in again."),
            std::string::npos)
      << text;
}

TEST_F(SerialClaimsTest, BusyNamesTheProcessThatHoldsThePort) {
  const std::string path = pty_.SlavePath();
  Child holder([&path] {
    prctl(PR_SET_NAME, "orlin-holder");
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    return fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  });
  ASSERT_TRUE(holder.Ready());
  EXPECT_FALSE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate));
  const SerialOpenError e = SerialLastFailure();
  EXPECT_EQ(e.kind, OpenFailure::kBusy);
  EXPECT_NE(e.cause.find("in use by another program: orlin-holder (PID " +
                         std::to_string(holder.Pid()) + ")"),
            std::string::npos)
      << e.cause;
  EXPECT_NE(e.remedy.find("kill " + std::to_string(holder.Pid())), std::string::npos) << e.remedy;
  holder.End();
  EXPECT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
}

TEST_F(SerialClaimsTest, LiveLockFileRefusesAndNamesItsOwner) {
  Child owner([] {
    prctl(PR_SET_NAME, "orlin-minicom");
    return true;
  });
  ASSERT_TRUE(owner.Ready());
  WriteLock(LockFile(), owner.Pid());
  EXPECT_FALSE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate));
  const SerialOpenError e = SerialLastFailure();
  EXPECT_EQ(e.kind, OpenFailure::kBusy);
  EXPECT_NE(e.cause.find("the lock file " + LockFile().string() + " of orlin-minicom (PID " +
                         std::to_string(owner.Pid()) + ")"),
            std::string::npos)
      << e.cause;
  // Left as it was.
  EXPECT_EQ(std::stoi(Read(LockFile())), owner.Pid());
}

// The cause names things from outside (the port's path, a lock file's, a program's name): their
// control characters come escaped, so the cause cannot act on the terminal or log it reaches.
TEST_F(SerialClaimsTest, NamesFromOutsideAreEscapedInTheCause) {
  EXPECT_FALSE(SerialOpen(L"/dev/orlin-\x1b[2J-missing", kDefaultBaudRate));
  EXPECT_NE(SerialLastError().find("/dev/orlin-\\x1b[2J-missing"), std::string::npos)
      << SerialLastError();

  Child owner([] {
    prctl(PR_SET_NAME, "orlin\x1b[2J");
    return true;
  });
  ASSERT_TRUE(owner.Ready());
  const fs::path link = locks_ / "mod\nule";
  fs::create_symlink(pty_.SlavePath(), link);
  WriteLock(locks_ / "LCK..mod\nule", owner.Pid());
  EXPECT_FALSE(SerialOpen(link.wstring(), kDefaultBaudRate));
  const SerialOpenError e = SerialLastFailure();
  EXPECT_EQ(e.kind, OpenFailure::kBusy);
  EXPECT_NE(e.cause.find((locks_ / "mod\\nule").string() + " is claimed by the lock file " +
                         (locks_ / "LCK..mod\\nule").string() + " of orlin\\x1b[2J (PID "),
            std::string::npos)
      << e.cause;
  for (const std::string& text : {e.cause, e.remedy}) {
    EXPECT_TRUE(std::none_of(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20;
    })) << text;
  }
}

TEST_F(SerialClaimsTest, LockFileByBareNameOrBinaryPidCountsToo) {
  Child owner([] { return true; });
  ASSERT_TRUE(owner.Ready());
  const std::string base = pty_.SlavePath().substr(pty_.SlavePath().rfind('/') + 1);
  const fs::path bare = locks_ / ("LCK.." + base);
  WriteLock(bare, owner.Pid());
  EXPECT_FALSE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate));
  EXPECT_NE(SerialLastError().find(bare.string()), std::string::npos) << SerialLastError();
  fs::remove(bare);

  const int pid = owner.Pid();
  std::ofstream(LockFile(), std::ios::binary)
      .write(reinterpret_cast<const char*>(&pid), sizeof pid);
  EXPECT_FALSE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate));
  EXPECT_EQ(SerialLastFailure().kind, OpenFailure::kBusy) << SerialLastError();
}

// The PID of a lock file as text or as a binary int, whatever the binary PID's first bytes look
// like: a low byte of '5' or ' ' is still a binary PID.
TEST_F(SerialClaimsTest, LockFilePidReadsTextAndBinaryForms) {
  auto binary = [](int pid) {
    std::string bytes(sizeof pid, '\0');
    std::memcpy(bytes.data(), &pid, sizeof pid);
    return bytes;
  };
  const std::pair<std::string, pid_t> cases[] = {
      {"      4321\n", 4321},
      {"123\n", 123},
      {" 42\n", 42},
      {"7", 7},
      {binary(4321), 4321},
      {binary(0x1235), 0x1235},
      {binary(0x4720), 0x4720},
      {binary(0x3938), 0x3938},
      {binary(0x303132), 0x303132},
      {"", 0},
      {"none\n", 0},
      {binary(0), 0},
  };
  const fs::path file = locks_ / "LCK..probe";
  for (const auto& [content, pid] : cases) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
    EXPECT_EQ(serial::LockFilePid(file.string()), pid) << '"' << content << '"';
  }
}

TEST_F(SerialClaimsTest, StaleLockFileIsIgnoredAndReplacedByOurs) {
  pid_t dead = 0;
  {
    Child gone([] { return true; });
    ASSERT_TRUE(gone.Ready());
    dead = gone.Pid();
  }  // ended and reaped: its PID names no process now
  WriteLock(LockFile(), dead);
  ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  // Ours now, in the form minicom and picocom read.
  char expected[16];
  std::snprintf(expected, sizeof expected, "%10d\n", static_cast<int>(getpid()));
  EXPECT_EQ(Read(LockFile()), expected);
  SerialClose();
  EXPECT_FALSE(fs::exists(LockFile()));
}

TEST_F(SerialClaimsTest, OpenPortHasALockFileThatOthersSee) {
  ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  ASSERT_TRUE(fs::exists(LockFile()));
  EXPECT_EQ(std::stoi(Read(LockFile())), getpid());
  // No other file is left behind in the lock folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(locks_), fs::directory_iterator()), 1);
  SerialClose();
  EXPECT_FALSE(fs::exists(LockFile()));
  // A folder we may not write into is passed over: the open goes on without a lock file.
  SerialSetLockFolders({(locks_ / "missing").string()});
  ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
}

// The lock folder is writable by everyone: what stands at a lock name may be anything. What is
// not a regular file is neither opened to be read (a FIFO would block the open for ever) nor
// taken for a stale lock; it refuses the port, naming itself and what to do.
TEST_F(SerialClaimsTest, LockNameThatIsNoFileRefusesThePortWithoutWaiting) {
  const fs::path target = locks_ / "elsewhere";
  WriteLock(target, getppid());  // a live PID, should a link be followed
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> make;
  };
  const Case cases[] = {
      {"a FIFO", [](const fs::path& p) { return mkfifo(p.c_str(), 0666) == 0; }},
      {"a directory", [](const fs::path& p) { return mkdir(p.c_str(), 0777) == 0; }},
      {"a device",
       [](const fs::path& p) { return mknod(p.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }},
      {"a symbolic link",
       [&target](const fs::path& p) { return symlink(target.c_str(), p.c_str()) == 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.make(LockFile())) {
      ASSERT_STREQ(c.what, "a device") << std::strerror(errno);
      continue;  // making device nodes needs root
    }
    const ChildOpen r = OpenInChild(pty_.SlaveName());
    ASSERT_TRUE(r.finished) << "the open blocked on the lock name";
    EXPECT_FALSE(r.opened);
    EXPECT_EQ(r.kind, static_cast<int>(OpenFailure::kBusy));
    EXPECT_NE(r.cause.find(LockFile().string() + " is " + c.what + ", not a lock file"),
              std::string::npos)
        << r.cause;
    EXPECT_NE(r.remedy.find("Remove it (sudo rm -r " + LockFile().string() + ")"),
              std::string::npos)
        << r.remedy;
    // Left where it was.
    struct stat st {};
    EXPECT_EQ(lstat(LockFile().c_str(), &st), 0);
    fs::remove(LockFile());
  }
  EXPECT_EQ(std::stoi(Read(target)), getppid());
}

// The lock is made under a fresh name nobody could plant beforehand: a link or another user's
// file at the name a lock's temporary once had is neither written through nor used.
TEST_F(SerialClaimsTest, LockIsWrittenAfreshWhateverWasPlantedBeside) {
  const fs::path planted = locks_ / ("LTMP." + std::to_string(getpid()));
  const fs::path victim = locks_ / "victim";
  struct Case {
    const char* what;
    std::function<bool()> plant;
  };
  const Case cases[] = {
      {"a link",
       [&] {
         std::ofstream(victim) << "V\n";
         return symlink(victim.c_str(), planted.c_str()) == 0;
       }},
      {"another user's file",
       [&] {
         std::ofstream(planted) << "V\n";
         return chown(planted.c_str(), 65534, 65534) == 0 && chmod(planted.c_str(), 0666) == 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.plant()) {
      std::error_code ignored;
      fs::remove(planted, ignored);
      ASSERT_NE(geteuid(), 0u) << std::strerror(errno);
      continue;  // giving a file away needs root
    }
    ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
    struct stat st {};
    ASSERT_EQ(lstat(LockFile().c_str(), &st), 0) << "no lock file";
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(std::stoi(Read(LockFile())), getpid());
    // What was planted is as it was, and nothing else of ours is left.
    EXPECT_EQ(Read(planted), "V\n");
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(locks_)) {
      (void)entry;
      ++files;
    }
    EXPECT_EQ(files, fs::exists(victim) ? 3u : 2u);
    SerialClose();
    EXPECT_FALSE(fs::exists(LockFile()));
    fs::remove(planted);
    fs::remove(victim);
  }
}

// minicom and picocom name the lock after the path they were given (or its file name), ser2net
// after the given path with '/' as '_' (LCK.._tmp_module for /tmp/module), others after the
// device the path leads to: a live lock under any of them claims the port.
TEST_F(SerialClaimsTest, LiveLockUnderAnyProgramsNameClaimsThePort) {
  const fs::path link = locks_ / "module";
  fs::create_symlink(pty_.SlavePath(), link);
  std::string flatLink = link.string();
  for (char& c : flatLink) {
    if (c == '/') c = '_';
  }
  const std::string base = pty_.SlavePath().substr(pty_.SlavePath().rfind('/') + 1);
  Child owner([] { return true; });
  ASSERT_TRUE(owner.Ready());
  for (const fs::path& lock : {locks_ / ("LCK.." + flatLink), locks_ / fs::path("LCK..module"),
                               LockFile(), locks_ / ("LCK.." + base)}) {
    SCOPED_TRACE(lock.string());
    WriteLock(lock, owner.Pid());
    EXPECT_FALSE(SerialOpen(link.wstring(), kDefaultBaudRate));
    EXPECT_EQ(SerialLastFailure().kind, OpenFailure::kBusy);
    EXPECT_NE(SerialLastError().find("the lock file " + lock.string() + " of "), std::string::npos)
        << SerialLastError();
    EXPECT_NE(SerialLastError().find("(PID " + std::to_string(owner.Pid()) + ")"),
              std::string::npos)
        << SerialLastError();
    fs::remove(lock);
  }
  // Opened through the link, the port is locked under the device's name and under the link's
  // as ser2net spells it, so that ser2net given either refuses it too; both go at the close.
  ASSERT_TRUE(SerialOpen(link.wstring(), kDefaultBaudRate)) << SerialLastError();
  EXPECT_EQ(std::stoi(Read(LockFile())), getpid());
  EXPECT_EQ(std::stoi(Read(locks_ / ("LCK.." + flatLink))), getpid());
  SerialClose();
  EXPECT_FALSE(fs::exists(LockFile()));
  EXPECT_FALSE(fs::exists(locks_ / ("LCK.." + flatLink)));
}

TEST_F(SerialClaimsTest, HangUpIsALostLine) {
  ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  EXPECT_FALSE(SerialLineLost());
  pty_.CloseMaster();
  EXPECT_TRUE(SerialLineLost());
  SerialClose();
  EXPECT_FALSE(SerialLineLost());  // closed: nothing to lose
}

TEST_F(SerialClaimsTest, LinkThatNamesAnotherDeviceIsALostLine) {
  PtyPair next;
  ASSERT_TRUE(next.Ok());
  const fs::path link = locks_ / "module";
  fs::create_symlink(pty_.SlavePath(), link);
  ASSERT_TRUE(SerialOpen(link.wstring(), kDefaultBaudRate)) << SerialLastError();
  EXPECT_FALSE(SerialLineLost());
  // The device came back as another node and the link follows it.
  fs::remove(link);
  fs::create_symlink(next.SlavePath(), link);
  EXPECT_TRUE(SerialLineLost());
  SerialClose();
  // The lock file named the device the link pointed at, and is gone again.
  EXPECT_FALSE(fs::exists(LockFile()));
}

TEST_F(SerialClaimsTest, ReadThatMeetsTheHangUpMarksTheLineLost) {
  ASSERT_TRUE(SerialOpen(pty_.SlaveName(), kDefaultBaudRate)) << SerialLastError();
  pty_.CloseMaster();
  uint8_t byte = 0;
  EXPECT_EQ(SerialRead(&byte, 1, 100), -1);
  EXPECT_TRUE(SerialLineLost());
}

}  // namespace
}  // namespace orlin::test
