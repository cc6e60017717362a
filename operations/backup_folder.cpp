#include "backup_folder.h"

#include <algorithm>
#include <random>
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

namespace fs = std::filesystem;

namespace {

constexpr const char* kLinkRefused = "is a link, which a backup folder does not follow";
constexpr const char* kNotRegular = "is not a regular file";

// A temporary's name that no one else can guess in advance, so none can be planted there.
std::string TemporaryName() {
  thread_local std::mt19937_64 random{[] {
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
  }()};
  static constexpr char kHex[] = "0123456789abcdef";
  std::string name = ".orlin-";
  for (uint64_t bits = random(), i = 0; i < 16; ++i, bits >>= 4) name.push_back(kHex[bits & 15]);
  return name + ".tmp";
}

std::string TooLarge(uint64_t size) { return "is too large (" + std::to_string(size) + " bytes)"; }

#ifndef _WIN32
std::string SystemText(int error) { return std::generic_category().message(error); }
#endif

}  // namespace

fs::path BackupFolder::Inside(const std::string& name) const { return path_ / fs::path(name); }

#ifdef _WIN32

namespace {

std::string SystemText(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool Regular(const BY_HANDLE_FILE_INFORMATION& info) {
  return (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

BackupFolder::~BackupFolder() {
  if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
}

bool BackupFolder::Open(const fs::path& folder, bool create, std::string& why) {
  if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (!Missing(error) || !create) {
      why = Missing(error) ? "is missing" : SystemText(error);
      return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      why = ec.message();
      return false;
    }
  }
  // Without FILE_SHARE_DELETE, so that the folder cannot be moved away while it is used.
  const DWORD access = FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE h = CreateFileW(folder.c_str(), access, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // The folder is a link: followed this once, and the folder it leads to is used from here.
    CloseHandle(h);
    h = CreateFileW(folder.c_str(), access, share, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      wchar_t target[32768];
      const DWORD n = GetFinalPathNameByHandleW(h, target, 32768, FILE_NAME_NORMALIZED);
      if (n == 0 || n >= 32768 || !GetFileInformationByHandle(h, &info)) {
        why = "is a link that cannot be followed: " + SystemText(GetLastError());
        CloseHandle(h);
        return false;
      }
      std::wstring text(target, n);
      if (text.rfind(L"\\\\?\\", 0) == 0 && text.rfind(L"\\\\?\\UNC\\", 0) != 0) text.erase(0, 4);
      linkTarget_ = text;
    }
  }
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    why = Missing(error) ? "is missing" : SystemText(error);
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(h);
    why = "is not a folder";
    return false;
  }
  handle_ = h;
  path_ = linkTarget_.empty() ? folder : linkTarget_;
  return true;
}

BackupFolder::ReadResult BackupFolder::Read(const std::string& name, uint64_t most,
                                            std::vector<uint8_t>& bytes, std::string& why) const {
  const fs::path path = Inside(name);
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (Missing(error)) {
      why = "is missing";
      return ReadResult::kMissing;
    }
    const DWORD attributes = GetFileAttributesW(path.c_str());
    why = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
              ? kNotRegular
              : "cannot be read: " + SystemText(error);
    return ReadResult::kRefused;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  ReadResult result = ReadResult::kRefused;
  if (!GetFileInformationByHandle(h, &info)) {
    why = "cannot be read: " + SystemText(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    why = kLinkRefused;
  } else if (!Regular(info) || GetFileType(h) != FILE_TYPE_DISK) {
    why = kNotRegular;
  } else if (const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
             size > most) {
    why = TooLarge(size);
    result = ReadResult::kTooLarge;
  } else {
    bytes.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < bytes.size()) {
      DWORD got = 0;
      const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
      if (!ReadFile(h, bytes.data() + done, part, &got, nullptr) || got == 0) break;
      done += got;
    }
    if (done == bytes.size()) {
      result = ReadResult::kRead;
    } else {
      why = "cannot be read: it changed while it was read";
    }
  }
  CloseHandle(h);
  return result;
}

bool BackupFolder::Write(const std::string& name, const uint8_t* data, size_t size) const {
  fs::path temp;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int attempt = 0; attempt < 16 && h == INVALID_HANDLE_VALUE; ++attempt) {
    temp = Inside(TemporaryName());
    h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
  }
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (ok && size > 0) {
    const DWORD part = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    ok = WriteFile(h, data, part, &written, nullptr) && written != 0;
    data += written;
    size -= written;
  }
  ok = ok && FlushFileBuffers(h);
  ok = CloseHandle(h) && ok;
  // Renaming replaces a link at the name itself, never the file it leads to.
  ok = ok && MoveFileExW(temp.c_str(), Inside(name).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileW(temp.c_str());
  return ok;
}

bool BackupFolder::RemoveRegularFile(const std::string& name) const {
  HANDLE h = CreateFileW(Inside(name).c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  bool removed = false;
  if (GetFileInformationByHandle(h, &info) && Regular(info)) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    removed = SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition);
  }
  CloseHandle(h);
  return removed;
}

bool BackupFolder::Has(const std::string& name) const {
  return GetFileAttributesW(Inside(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

void BackupFolder::Sync() const {}

#else

BackupFolder::~BackupFolder() {
  if (fd_ >= 0) ::close(fd_);
}

bool BackupFolder::Open(const fs::path& folder, bool create, std::string& why) {
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    const int error = errno;
    if (error != ENOENT || !create) {
      why = error == ENOENT ? "is missing" : SystemText(error);
      return false;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      why = ec == std::errc::not_a_directory ? "a file of that name is in the way" : ec.message();
      return false;
    }
    if (::lstat(folder.c_str(), &st) != 0) {
      why = SystemText(errno);
      return false;
    }
  }
  path_ = folder;
  if (S_ISLNK(st.st_mode)) {
    // Followed this once; the folder it leads to (a path without links) is used from here.
    std::error_code ec;
    linkTarget_ = fs::canonical(folder, ec);
    if (ec) {
      why = "is a link that leads nowhere (" + ec.message() + ")";
      return false;
    }
    path_ = linkTarget_;
  }
  fd_ = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    why = error == ENOTDIR ? (create ? "a file of that name is in the way" : "is not a folder")
          : error == ELOOP ? "was changed into a link while it was opened"
                           : SystemText(error);
    return false;
  }
  return true;
}

BackupFolder::ReadResult BackupFolder::Read(const std::string& name, uint64_t most,
                                            std::vector<uint8_t>& bytes, std::string& why) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    const int error = errno;
    why = error == ENOENT ? "is missing" : "cannot be read: " + SystemText(error);
    return error == ENOENT ? ReadResult::kMissing : ReadResult::kRefused;
  }
  if (S_ISLNK(st.st_mode)) {
    why = kLinkRefused;
    return ReadResult::kRefused;
  }
  if (!S_ISREG(st.st_mode)) {
    why = kNotRegular;
    return ReadResult::kRefused;
  }
  // Not blocking, in case a pipe took the name's place since: it is refused below.
  const int fd =
      ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    why = error == ELOOP ? kLinkRefused : "cannot be read: " + SystemText(error);
    return error == ENOENT ? ReadResult::kMissing : ReadResult::kRefused;
  }
  ReadResult result = ReadResult::kRefused;
  if (::fstat(fd, &st) != 0) {
    why = "cannot be read: " + SystemText(errno);
  } else if (!S_ISREG(st.st_mode)) {
    why = kNotRegular;
  } else if (static_cast<uint64_t>(st.st_size) > most) {
    why = TooLarge(static_cast<uint64_t>(st.st_size));
    result = ReadResult::kTooLarge;
  } else {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    int error = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : 0;
        break;
      }
      done += static_cast<size_t>(n);
    }
    if (done == bytes.size()) {
      result = ReadResult::kRead;
    } else {
      why = "cannot be read: " + (error != 0 ? SystemText(error) : "it changed while it was read");
    }
  }
  ::close(fd);
  return result;
}

bool BackupFolder::Write(const std::string& name, const uint8_t* data, size_t size) const {
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = TemporaryName();
    fd = ::openat(fd_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  while (ok && size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) {
      data += n;
      size -= static_cast<size_t>(n);
    }
  }
  ok = ok && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  // Renaming replaces a link at the name itself, never the file it leads to.
  ok = ok && ::renameat(fd_, temp.c_str(), fd_, name.c_str()) == 0;
  if (!ok) ::unlinkat(fd_, temp.c_str(), 0);
  return ok;
}

bool BackupFolder::RemoveRegularFile(const std::string& name) const {
  struct stat st {};
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
    return false;
  // Should a link take the name's place meanwhile, it is the link that goes, never its file.
  return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

bool BackupFolder::Has(const std::string& name) const {
  struct stat st {};
  return ::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void BackupFolder::Sync() const { (void)::fsync(fd_); }

#endif

}  // namespace orlin::ops::detail
