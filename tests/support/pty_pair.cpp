/*
 * Holds the master end of a pseudo-terminal for a test, moves bytes through it, and detects when
 * input has queued up or another thread has blocked. The wait functions poll the kernel's view
 * every millisecond, through FIONREAD or the files under /proc/self/task. Each tests its condition
 * before its deadline, so even a time-out of 0 looks once.
 */
#include "pty_pair.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <dirent.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>
#include <thread>

namespace orlin::test {

PtyPair::PtyPair() {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0) return;
  char name[PATH_MAX];
  if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
    close(master);
    return;
  }
  // Set only after every step has worked, so Ok() also means that the slave is unlocked and its
  // path known.
  master_ = master;
  slavePath_ = name;
}

PtyPair::~PtyPair() { CloseMaster(); }

std::wstring PtyPair::SlaveName() const {
  return std::wstring(slavePath_.begin(), slavePath_.end());
}

bool PtyPair::Write(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    // A signal may interrupt the write before any byte went; that is retried. A short write just
    // advances done, and the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

Bytes PtyPair::Read(size_t count, int timeoutMs) {
  Bytes got(count);
  size_t done = 0;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (done < count) {
    // Rounds up, so a remaining 0.4 ms becomes a 1 ms wait instead of ending the read early. Once
    // the deadline has passed the result is 0 or less.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd watched{master_, POLLIN, 0};
    const int ready = poll(&watched, 1, static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(master_, got.data() + done, count - done);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // On Linux, reading the master fails with EIO once the slave side is closed; the bytes read so
    // far are still returned.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  got.resize(done);
  return got;
}

void PtyPair::CloseMaster() {
  if (master_ >= 0) close(master_);
  // Makes a second call harmless to the descriptor table: the destructor also closes, and the old
  // number may by then belong to another file.
  master_ = -1;
}

bool WaitUntilWaiting(int fd, int count, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int waiting = 0;
    if (ioctl(fd, FIONREAD, &waiting) == 0 && waiting >= count) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool WaitUntilSleeping(pid_t tid, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string statPath = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (;;) {
    std::ifstream stat(statPath);
    std::string line;
    std::getline(stat, line);
    // The state follows the command name, which is in parentheses.
    const size_t close = line.rfind(')');
    // Searches from the right because a thread's name may itself hold a parenthesis. In "42 (a) b)
    // S 1" the last one is followed by a blank, and close + 2 lands on S, interruptible sleep. A
    // thread that has ended gives an empty line, which does not match.
    if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S')
      return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

pid_t CurrentThreadId() { return gettid(); }

namespace {

std::vector<pid_t> ThreadIds() {
  std::vector<pid_t> ids;
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return ids;
  while (const dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] != '.')
      ids.push_back(static_cast<pid_t>(std::strtol(entry->d_name, nullptr, 10)));
  }
  closedir(tasks);
  return ids;
}

// Whether the thread sleeps in poll or ppoll on nfds descriptors without a time-out. The
// syscall file holds the call's number and its arguments in hexadecimal.
bool InEndlessPoll(pid_t tid, int nfds) {
  std::ifstream file("/proc/self/task/" + std::to_string(tid) + "/syscall");
  long number = -1;
  std::string fds, count, timeout;
  // A thread that is running shows the word "running" here instead of a number, so the extraction
  // fails and it counts as not blocked.
  if (!(file >> number >> fds >> count >> timeout)) return false;
  if (std::strtoull(count.c_str(), nullptr, 16) != static_cast<unsigned long long>(nfds))
    return false;
  const unsigned long long limit = std::strtoull(timeout.c_str(), nullptr, 16);
#ifdef SYS_poll
  // The time-out is an int in a wider register, whose upper half may or may not be sign-extended;
  // only the low 32 bits are compared.
  if (number == SYS_poll) return (limit & 0xffffffffULL) == 0xffffffffULL;  // -1 as an int
#endif
  return number == SYS_ppoll && limit == 0;  // no timespec
}

}  // namespace

pid_t WaitForEndlessPoll(int nfds, int timeoutMs) {
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const pid_t self = gettid();
  for (;;) {
    // The list is read anew in each round, so a thread started after the wait began is found too.
    for (const pid_t tid : ThreadIds()) {
      if (tid != self && InEndlessPoll(tid, nfds)) return tid;
    }
    if (Clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

Bytes Pattern(size_t size, uint8_t seed) {
  Bytes bytes(size);
  // i * 7 alone would repeat every 256 bytes; i >> 8 shifts each block by one more. With seed 0
  // the bytes start 0, 7, 14, and byte 256 is 1, not 0, so data displaced by a whole block does
  // not match.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

}  // namespace orlin::test
