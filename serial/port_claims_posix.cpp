#include "port_claims_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

// Printable ASCII as is, everything else as \xNN: a process name is not ours to trust.
std::string Escaped(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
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
  return Escaped(name);
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The names a lock file may have for the device: the path under /dev with '/' as '_', then the
// bare file name when that differs.
std::vector<std::string> LockNames(const std::string& devicePath) {
  std::string relative = devicePath.rfind("/dev/", 0) == 0 ? devicePath.substr(5) : devicePath;
  while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
  std::string flat = relative;
  for (char& c : flat) {
    if (c == '/') c = '_';
  }
  std::vector<std::string> names{"LCK.." + flat};
  const size_t slash = devicePath.rfind('/');
  const std::string base = slash == std::string::npos ? devicePath : devicePath.substr(slash + 1);
  if (base != flat) names.push_back("LCK.." + base);
  return names;
}

std::optional<Claimant> LiveOwnerOf(const std::string& file) {
  const pid_t pid = LockFilePid(file);
  if (pid == getpid() || !Alive(pid)) return std::nullopt;
  return Claimant{pid, ProgramName(pid), file};
}

}  // namespace

pid_t LockFilePid(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return 0;
  char buffer[32] = {};
  const ssize_t n = read(fd, buffer, sizeof buffer - 1);
  close(fd);
  if (n <= 0) return 0;
  // Some programs write the PID as a binary int. Four bytes are text only when all are digits,
  // spaces or a line feed: a binary PID's last byte is 0 (PIDs stay below 2^22), whatever its
  // first bytes look like.
  if (n == 4) {
    const bool text = std::all_of(
        buffer, buffer + 4, [](char c) { return c == ' ' || c == '\n' || (c >= '0' && c <= '9'); });
    if (!text) {
      int value = 0;
      std::memcpy(&value, buffer, sizeof value);
      return value > 0 ? static_cast<pid_t>(value) : 0;
    }
  }
  const long value = std::strtol(buffer, nullptr, 10);
  return value > 0 ? static_cast<pid_t>(value) : 0;
}

void SetLockFolders(std::vector<std::string> folders) {
  std::lock_guard<std::mutex> lock(g_foldersMutex);
  g_folders = std::move(folders);
}

std::optional<Claimant> LiveLockOwner(const std::string& devicePath) {
  for (const std::string& folder : LockFolders()) {
    for (const std::string& name : LockNames(devicePath)) {
      if (auto owner = LiveOwnerOf(folder + "/" + name)) return owner;
    }
  }
  return std::nullopt;
}

std::string WriteLockFile(const std::string& devicePath, std::optional<Claimant>& raced) {
  char content[16];
  std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(getpid()));
  const std::string name = LockNames(devicePath).front();
  for (const std::string& folder : LockFolders()) {
    // Written whole under a name of our own, then linked into place: the lock never exists
    // half written, and link() fails when someone else's is there.
    const std::string temporary = folder + "/LTMP." + std::to_string(getpid());
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) continue;  // not writable for us: try the next folder
    const bool written =
        write(fd, content, std::strlen(content)) == static_cast<ssize_t>(std::strlen(content));
    close(fd);
    if (!written) {
      unlink(temporary.c_str());
      continue;
    }
    const std::string file = folder + "/" + name;
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (link(temporary.c_str(), file.c_str()) == 0) {
        unlink(temporary.c_str());
        return file;
      }
      if (errno != EEXIST) break;
      if (auto owner = LiveOwnerOf(file)) {
        unlink(temporary.c_str());
        raced = owner;
        return {};
      }
      unlink(file.c_str());  // stale, or our own from before
    }
    unlink(temporary.c_str());
  }
  return {};
}

void RemoveLockFile(const std::string& file) {
  if (!file.empty() && LockFilePid(file) == getpid()) unlink(file.c_str());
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
      holders.push_back({static_cast<pid_t>(pid), ProgramName(static_cast<pid_t>(pid)), {}});
  }
  closedir(proc);
  return holders;
}

std::string Describe(const Claimant& claimant) {
  std::string who = claimant.program.empty()
                        ? "PID " + std::to_string(claimant.pid)
                        : claimant.program + " (PID " + std::to_string(claimant.pid) + ")";
  if (!claimant.lockFile.empty()) return "the lock file " + claimant.lockFile + " of " + who;
  return who;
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
