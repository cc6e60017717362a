#include "port_claims_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace orlin::serial {

namespace {

std::mutex g_foldersMutex;
std::vector<std::string> g_folders = {"/run/lock", "/var/lock"};

std::vector<std::string> LockFolders() {
  std::lock_guard<std::mutex> lock(g_foldersMutex);
  return g_folders;
}

std::string ProgramName(pid_t pid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/comm";
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[64];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  close(fd);
  if (n <= 0) return {};
  std::string name(buffer, static_cast<size_t>(n));
  while (!name.empty() && name.back() == '\n') name.pop_back();
  return name;
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// A path as lock names spell it: a leading /dev/ left out, '/' as '_'.
std::string Flattened(const std::string& path) {
  std::string flat = path.rfind("/dev/", 0) == 0 ? path.substr(5) : path;
  for (char& c : flat) {
    if (c == '/') c = '_';
  }
  return flat;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a lock name holds, by its type: empty for a regular file (or nothing at all).
std::string OddType(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

struct LockRead {
  pid_t pid = 0;
  std::string oddType;  // set when the name holds something other than a regular file
};

// Reads the lock at file without following a link and without waiting: what is not a regular
// file is not opened at all, and a FIFO swapped in after the look opens without a writer.
LockRead ReadLock(const std::string& file) {
  LockRead lock;
  struct stat st {};
  if (lstat(file.c_str(), &st) != 0) return lock;
  lock.oddType = OddType(st.st_mode);
  if (!lock.oddType.empty()) return lock;
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ELOOP) lock.oddType = OddType(S_IFLNK);
    return lock;
  }
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    lock.oddType = OddType(st.st_mode);
    close(fd);
    return lock;
  }
  char buffer[32] = {};
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return lock;
  // Some programs write the PID as a binary int. Four bytes are text only when all are digits,
  // spaces or a line feed: a binary PID's last byte is 0 (PIDs stay below 2^22), whatever its
  // first bytes look like.
  if (n == 4) {
    const bool text = std::all_of(
        buffer, buffer + 4, [](char c) { return c == ' ' || c == '\n' || (c >= '0' && c <= '9'); });
    if (!text) {
      int value = 0;
      std::memcpy(&value, buffer, sizeof value);
      lock.pid = value > 0 ? static_cast<pid_t>(value) : 0;
      return lock;
    }
  }
  const long value = std::strtol(buffer, nullptr, 10);
  lock.pid = value > 0 && value <= INT_MAX ? static_cast<pid_t>(value) : 0;
  return lock;
}

// The claim at file: a live owner other than us, or something that is no lock file.
std::optional<Claimant> ClaimAt(const std::string& file) {
  const LockRead lock = ReadLock(file);
  if (!lock.oddType.empty()) return Claimant{0, {}, file, lock.oddType};
  if (lock.pid == getpid() || !Alive(lock.pid)) return std::nullopt;
  return Claimant{lock.pid, ProgramName(lock.pid), file, {}};
}

// The names we write: the device's, and the given path's when that differs (ser2net, given
// the same link, then finds ours).
std::vector<std::string> OwnNames(const std::string& givenPath, const std::string& devicePath) {
  std::vector<std::string> names{"LCK.." + Flattened(devicePath)};
  const std::string given = "LCK.." + Flattened(givenPath);
  if (given != names.front()) names.push_back(given);
  return names;
}

// Links our finished temporary to each name in folder; on a claim, or a name that cannot be
// had, undoes what it linked. The paths linked, empty when not all were.
std::vector<std::string> LinkAll(const std::string& temporary, const std::string& folder,
                                 const std::vector<std::string>& names,
                                 std::optional<Claimant>& raced) {
  std::vector<std::string> linked;
  for (const std::string& name : names) {
    const std::string file = folder + "/" + name;
    bool done = false;
    for (int attempt = 0; attempt < 2 && !done; ++attempt) {
      if (link(temporary.c_str(), file.c_str()) == 0) {
        done = true;
        break;
      }
      if (errno != EEXIST) break;
      raced = ClaimAt(file);
      if (raced) break;
      unlink(file.c_str());  // a stale regular file, or our own from before
    }
    if (!done) {
      for (const std::string& mine : linked) unlink(mine.c_str());
      return {};
    }
    linked.push_back(file);
  }
  return linked;
}

}  // namespace

pid_t LockFilePid(const std::string& file) { return ReadLock(file).pid; }

std::vector<std::string> LockNames(const std::string& givenPath, const std::string& devicePath) {
  std::vector<std::string> names;
  for (const std::string& name :
       {Flattened(devicePath), BaseName(devicePath), Flattened(givenPath), BaseName(givenPath)}) {
    const std::string file = "LCK.." + name;
    if (!name.empty() && std::find(names.begin(), names.end(), file) == names.end())
      names.push_back(file);
  }
  return names;
}

void SetLockFolders(std::vector<std::string> folders) {
  std::lock_guard<std::mutex> lock(g_foldersMutex);
  g_folders = std::move(folders);
}

std::optional<Claimant> LockClaim(const std::string& givenPath, const std::string& devicePath) {
  for (const std::string& folder : LockFolders()) {
    for (const std::string& name : LockNames(givenPath, devicePath)) {
      if (auto claim = ClaimAt(folder + "/" + name)) return claim;
    }
  }
  return std::nullopt;
}

std::vector<std::string> WriteLockFiles(const std::string& givenPath, const std::string& devicePath,
                                        std::optional<Claimant>& raced) {
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(getpid()));
  const size_t length = std::strlen(content);
  const std::vector<std::string> names = OwnNames(givenPath, devicePath);
  for (const std::string& folder : LockFolders()) {
    // Written whole under a new name of our own that nobody can guess or plant beforehand
    // (O_EXCL), then linked into place: the lock never exists half written, link() fails when
    // someone else's is there, and the file is ours, readable by all, writable by us alone.
    std::string temporary = folder + "/LTMP.XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) continue;  // not writable for us: try the next folder
    const bool written =
        fchmod(fd, 0644) == 0 && write(fd, content, length) == static_cast<ssize_t>(length);
    close(fd);
    std::vector<std::string> linked;
    if (written) linked = LinkAll(temporary, folder, names, raced);
    unlink(temporary.c_str());
    if (raced || !linked.empty()) return linked;
  }
  return {};
}

void RemoveLockFiles(const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    if (LockFilePid(file) == getpid()) unlink(file.c_str());
  }
}

std::vector<Claimant> ProcessesHolding(dev_t device) {
  std::vector<Claimant> holders;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return holders;
  const pid_t self = getpid();
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == self) continue;
    const std::string fdFolder = "/proc/" + std::string(entry->d_name) + "/fd";
    DIR* fds = opendir(fdFolder.c_str());
    if (fds == nullptr) continue;  // gone, or another user's
    bool holds = false;
    while (const dirent* fd = readdir(fds)) {
      if (fd->d_name[0] == '.') continue;
      struct stat st {};
      if (stat((fdFolder + "/" + fd->d_name).c_str(), &st) == 0 && S_ISCHR(st.st_mode) &&
          st.st_rdev == device) {
        holds = true;
        break;
      }
    }
    closedir(fds);
    if (holds)
      holders.push_back({static_cast<pid_t>(pid), ProgramName(static_cast<pid_t>(pid)), {}, {}});
  }
  closedir(proc);
  return holders;
}

std::string Describe(const Claimant& claimant) {
  if (!claimant.notAFile.empty())
    return "the lock file name " + claimant.lockFile + ", which is " + claimant.notAFile;
  std::string who = claimant.program.empty()
                        ? "PID " + std::to_string(claimant.pid)
                        : claimant.program + " (PID " + std::to_string(claimant.pid) + ")";
  if (!claimant.lockFile.empty()) return "the lock file " + claimant.lockFile + " of " + who;
  return who;
}

void DescribeClaim(const std::string& path, const Claimant& claimant, std::string& cause,
                   std::string& remedy) {
  if (!claimant.notAFile.empty()) {
    cause = path + " cannot be locked: " + claimant.lockFile + " is " + claimant.notAFile +
            ", not a lock file";
    remedy = "Remove it (sudo rm -r " + claimant.lockFile +
             "): a lock file is a regular file holding its program's PID. Then try again.";
    return;
  }
  cause = path + " is claimed by " + Describe(claimant);
  remedy =
      "Close that program first, then try again (a lock file whose program has ended is ignored).";
}

void DescribeAccess(const std::string& path, std::string& groupNote, std::string& remedy) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  const group* owner = getgrgid(st.st_gid);
  const std::string name = owner != nullptr ? owner->gr_name : std::to_string(st.st_gid);
  groupNote = " (the device belongs to the group " + name + ")";
  if ((st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
    remedy = "Join that group: sudo usermod -aG " + name + " $USER, then log in again.";
  } else {
    remedy = "Its group " + name +
             " may not read and write it either: ask the administrator for access (a udev rule).";
  }
}

}  // namespace orlin::serial
