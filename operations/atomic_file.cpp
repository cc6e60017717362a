#include "atomic_file.h"

#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orlin::ops::detail {

namespace {

constexpr char kTempPrefix[] = ".orlin-";
constexpr char kTempSuffix[] = ".tmp";
// As many links as the system itself follows before it gives up.
constexpr int kMaxLinks = 40;

std::atomic<unsigned> gTempCounter{0};

unsigned long ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned long>(GetCurrentProcessId());
#else
  return static_cast<unsigned long>(getpid());
#endif
}

bool ProcessAlive(unsigned long pid) {
#ifdef _WIN32
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // no such process
  DWORD exitCode = 0;
  const bool running = GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
  CloseHandle(process);
  return running;
#else
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
#endif
}

// The process that made a temporary of ours with this file name; 0 for any other name.
unsigned long OwnerOfTemporary(const std::string& name) {
  const std::string prefix = kTempPrefix;
  const std::string suffix = kTempSuffix;
  if (name.size() <= prefix.size() + suffix.size() || name.compare(0, prefix.size(), prefix) != 0 ||
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return 0;
  }
  const std::string middle =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  const size_t dash = middle.find('-');
  if (dash == 0 || dash == std::string::npos || dash + 1 == middle.size()) return 0;
  for (size_t i = 0; i < middle.size(); ++i) {
    if (i != dash && (middle[i] < '0' || middle[i] > '9')) return 0;
  }
  return std::strtoul(middle.substr(0, dash).c_str(), nullptr, 10);
}

std::filesystem::path FolderOf(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.parent_path();
  return folder.empty() ? std::filesystem::path(".") : folder;
}

}  // namespace

std::string AtomicFile::TemporaryName(unsigned long pid, unsigned n) {
  return kTempPrefix + std::to_string(pid) + "-" + std::to_string(n) + kTempSuffix;
}

AtomicFile::AtomicFile(std::filesystem::path target, Temporary temporary)
    : target_(std::move(target)), temporary_(temporary) {
  // Follow the links to the name they end in, existing or not, so that the link stays a link.
  std::error_code ec;
  int links = 0;
  while (std::filesystem::is_symlink(std::filesystem::symlink_status(target_, ec))) {
    const std::filesystem::path next = std::filesystem::read_symlink(target_, ec);
    if (ec || ++links > kMaxLinks) {
      resolved_ = false;
      return;
    }
    target_ = next.is_absolute() ? next : target_.parent_path() / next;
  }
}

AtomicFile::~AtomicFile() { Discard(); }

void AtomicFile::RemoveStaleTemporaries() const {
  std::error_code ec;
  std::filesystem::directory_iterator it(FolderOf(target_), ec);
  const std::filesystem::directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const unsigned long owner = OwnerOfTemporary(it->path().filename().string());
    if (owner == 0 || owner == ProcessId() || ProcessAlive(owner)) continue;
#ifndef _WIN32
    // Only a file of this user's: anyone may give a file or a link such a name, in a folder
    // they share with the operator or in the folder a link leads to.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
      continue;
#endif
    std::error_code ignored;
    std::filesystem::remove(it->path(), ignored);
  }
}

#ifdef _WIN32

bool AtomicFile::Open() {
  if (!resolved_) return false;
  // A file the operator may not write, or a directory, is refused as opening it would be.
  const DWORD attributes = GetFileAttributesW(target_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return false;
  RemoveStaleTemporaries();
  return OpenNamed();
}

bool AtomicFile::OpenNamed() {
  for (int attempt = 0; attempt < 16 && !open_; ++attempt) {
    temp_ = FolderOf(target_) / TemporaryName(ProcessId(), gTempCounter.fetch_add(1));
    HANDLE h = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = h;
      open_ = true;
    } else if (GetLastError() != ERROR_FILE_EXISTS) {
      break;
    }
  }
  return open_;
}

bool AtomicFile::Write(const uint8_t* data, size_t size) {
  if (!open_) return false;
  while (size > 0) {
    const DWORD part = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(static_cast<HANDLE>(handle_), data, part, &written, nullptr) || written == 0)
      return false;
    data += written;
    size -= written;
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!open_) return false;
  const bool flushed = FlushFileBuffers(static_cast<HANDLE>(handle_)) != 0;
  const bool closed = CloseHandle(static_cast<HANDLE>(handle_)) != 0;
  handle_ = nullptr;
  if (!flushed || !closed) {
    Discard();
    return false;
  }
  if (!MoveFileExW(temp_.c_str(), target_.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Discard();
    return false;
  }
  open_ = false;
  return true;
}

void AtomicFile::Discard() {
  if (!open_) return;
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
  handle_ = nullptr;
  DeleteFileW(temp_.c_str());
  open_ = false;
}

#else

bool AtomicFile::Open() {
  if (!resolved_) return false;
  // A file the operator may not write, or a directory, is refused as opening it would be.
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && (!S_ISREG(existing.st_mode) || ::access(target_.c_str(), W_OK) != 0)) return false;
  RemoveStaleTemporaries();
#ifdef O_TMPFILE
  if (temporary_ == Temporary::kUnnamedWherePossible) {
    // 0666 under the umask, as a newly created file would get.
    const int fd = ::open(FolderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      temp_.clear();
      open_ = true;
    }
  }
#endif
  // File systems without unnamed files refuse O_TMPFILE with one error or another.
  if (!open_ && !OpenNamed()) return false;
  // Replacing a file keeps its permission bits.
  if (exists) (void)::fchmod(fd_, existing.st_mode & 07777);
  return true;
}

bool AtomicFile::OpenNamed() {
  for (int attempt = 0; attempt < 16 && !open_; ++attempt) {
    temp_ = FolderOf(target_) / TemporaryName(ProcessId(), gTempCounter.fetch_add(1));
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      open_ = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  return open_;
}

bool AtomicFile::Write(const uint8_t* data, size_t size) {
  if (!open_) return false;
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool AtomicFile::Commit() {
  if (!open_) return false;
  if (::fsync(fd_) != 0) {
    Discard();
    return false;
  }
  if (temp_.empty()) {
    // The unnamed file gets a name of ours first (linkat cannot replace a file), then the
    // rename puts it in place; only a kill between the two leaves it, for the next save.
    const std::string self = "/proc/self/fd/" + std::to_string(fd_);
    for (int attempt = 0; attempt < 16 && temp_.empty(); ++attempt) {
      const std::filesystem::path name =
          FolderOf(target_) / TemporaryName(ProcessId(), gTempCounter.fetch_add(1));
      int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW);
#ifdef AT_EMPTY_PATH
      if (linked != 0 && errno == ENOENT)
        linked = ::linkat(fd_, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH);
#endif
      if (linked == 0) {
        temp_ = name;
      } else if (errno != EEXIST) {
        break;
      }
    }
    if (temp_.empty()) {
      Discard();
      return false;
    }
  }
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!closed || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  open_ = false;
  // Make the rename itself durable; the file is already complete under its name.
  const int dirFd = ::open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    (void)::fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

void AtomicFile::Discard() {
  if (!open_) return;
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  open_ = false;
}

#endif

}  // namespace orlin::ops::detail
