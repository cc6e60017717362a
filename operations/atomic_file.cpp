#include "atomic_file.h"

#include <atomic>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orlin::ops::detail {

namespace {

std::atomic<unsigned> gTempCounter{0};

unsigned ProcessId() {
#ifdef _WIN32
  return static_cast<unsigned>(GetCurrentProcessId());
#else
  return static_cast<unsigned>(getpid());
#endif
}

// A fresh name next to the target, so that the rename stays within one file system.
std::filesystem::path TempNameFor(const std::filesystem::path& target) {
  // Hidden while it is being written.
  std::filesystem::path name = ".";
  name += target.filename();
  name += "." + std::to_string(ProcessId()) + "-" + std::to_string(gTempCounter.fetch_add(1)) +
          ".part";
  return target.parent_path() / name;
}

}  // namespace

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  // A link chosen as target keeps pointing at the file it names: replace that file instead.
  std::error_code ec;
  if (std::filesystem::is_symlink(target_, ec)) {
    const std::filesystem::path resolved = std::filesystem::canonical(target_, ec);
    if (!ec) target_ = resolved;
  }
}

AtomicFile::~AtomicFile() { Discard(); }

#ifdef _WIN32

bool AtomicFile::Open() {
  // A file the operator may not write, or a directory, is refused as opening it would be.
  const DWORD attributes = GetFileAttributesW(target_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return false;
  for (int attempt = 0; attempt < 16 && !open_; ++attempt) {
    temp_ = TempNameFor(target_);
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
  // A file the operator may not write, or a directory, is refused as opening it would be.
  struct stat existing {};
  const bool exists = ::stat(target_.c_str(), &existing) == 0;
  if (exists && (!S_ISREG(existing.st_mode) || ::access(target_.c_str(), W_OK) != 0)) return false;
  for (int attempt = 0; attempt < 16 && !open_; ++attempt) {
    temp_ = TempNameFor(target_);
    // 0666 under the umask, as a newly created file would get.
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      open_ = true;
    } else if (errno != EEXIST) {
      break;
    }
  }
  if (!open_) return false;
  // Replacing a file keeps its permission bits.
  if (exists) (void)::fchmod(fd_, existing.st_mode & 07777);
  return true;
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
  const bool synced = ::fsync(fd_) == 0;
  const bool closed = ::close(fd_) == 0;
  fd_ = -1;
  if (!synced || !closed || ::rename(temp_.c_str(), target_.c_str()) != 0) {
    Discard();
    return false;
  }
  open_ = false;
  // Make the rename itself durable; the file is already complete under its name.
  std::filesystem::path dir = target_.parent_path();
  if (dir.empty()) dir = ".";
  const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  ::unlink(temp_.c_str());
  open_ = false;
}

#endif

}  // namespace orlin::ops::detail
