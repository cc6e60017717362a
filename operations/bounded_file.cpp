#include "bounded_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace orlin::ops {

namespace {

std::string TooLarge(uint64_t most) { return "is larger than " + std::to_string(most) + " bytes"; }

}  // namespace

#ifdef _WIN32

BoundedRead ReadBoundedFile(const std::filesystem::path& path, uint64_t mostBytes) {
  BoundedRead r;
  // The reparse point itself is opened, never its target.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    r.missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    r.why = r.missing ? "does not exist" : "cannot be opened (error " + std::to_string(error) + ")";
    return r;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandle(file, &info) || !GetFileSizeEx(file, &size)) {
    r.why = "cannot be read";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    r.why = "is a link (give the file itself)";
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
             GetFileType(file) != FILE_TYPE_DISK) {
    r.why = "is not a regular file";
  } else if (static_cast<uint64_t>(size.QuadPart) > mostBytes) {
    r.why = TooLarge(mostBytes);
  } else {
    std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    size_t at = 0;
    while (
        at < bytes.size() &&
        ReadFile(file, bytes.data() + at, static_cast<DWORD>(bytes.size() - at), &got, nullptr) &&
        got > 0)
      at += got;
    if (at == bytes.size())
      r.bytes = std::move(bytes);
    else
      r.why = "cannot be read";
  }
  CloseHandle(file);
  return r;
}

#else

BoundedRead ReadBoundedFile(const std::filesystem::path& path, uint64_t mostBytes) {
  BoundedRead r;
  // Non-blocking: a FIFO in the file's place must not hold the open.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    const int error = errno;
    r.missing = error == ENOENT;
    r.why = r.missing        ? "does not exist"
            : error == ELOOP ? "is a symbolic link (give the file itself)"
                             : std::string("cannot be opened: ") + std::strerror(error);
    return r;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    r.why = "cannot be read";
  } else if (!S_ISREG(st.st_mode)) {
    r.why = "is not a regular file";
  } else if (static_cast<uint64_t>(st.st_size) > mostBytes) {
    r.why = TooLarge(mostBytes);
  } else {
    // Read to the end, but never past the limit: the file may grow meanwhile.
    std::string bytes;
    char chunk[65536];
    for (;;) {
      const ssize_t n = read(fd, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) r.why = std::string("cannot be read: ") + std::strerror(errno);
      if (n <= 0) break;
      bytes.append(chunk, static_cast<size_t>(n));
      if (bytes.size() > mostBytes) {
        r.why = TooLarge(mostBytes);
        break;
      }
    }
    if (r.why.empty()) r.bytes = std::move(bytes);
  }
  close(fd);
  return r;
}

#endif

}  // namespace orlin::ops
