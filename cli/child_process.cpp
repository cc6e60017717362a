/*
 * Starts a child process with its output and error captured through pipes, collects both with the
 * exit status, and passes interrupts on to the children that run. The slot table and the number of
 * the first interrupt are shared between the threads that own children and the interrupt handler,
 * through lock-free atomics. Start makes the pipes, launches the child and enters its number in a
 * slot; Finish, to be called after a successful Start, drains both pipes, gives the slot back and
 * collects the status. The destructor ends a child that was started but not finished. Windows and
 * POSIX have versions of their own over the same slots.
 */
#include "child_process.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// POSIX leaves the declaration of environ to the program; Start hands it to posix_spawn, so the
// child gets the parent's environment.
extern char** environ;
#endif

namespace orlin::cli {

namespace {

// The running children, as the interrupt handler sees them: per slot 0 when free, else the
// child's number shifted left by one, the low bit set once the child has been told. A slot is
// taken before the child can be told and given back before the child is reaped, so an
// interrupt never reaches a process that only reuses a child's number.
std::atomic<intptr_t> gSlots[kMostChildren];
// The number of the first interrupt, 0 while there was none. TakeSlot reads it for children that
// start after the interrupt.
std::atomic<int> gSignal{0};
// A signal handler may touch an atomic only when it is lock-free: a lock held by the interrupted
// thread would hang the handler.
static_assert(std::atomic<intptr_t>::is_always_lock_free);

void Send(intptr_t id, int signal) {
#ifdef _WIN32
  (void)signal;
  // Ctrl-Break reaches a child of a process group of its own; it counts as Ctrl-C there.
  GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(id));
#else
  // The number is positive, so the signal goes to the child itself and not to its whole process
  // group.
  kill(static_cast<pid_t>(id), signal == SIGPIPE ? SIGTERM : signal);
#endif
}

// Whoever sets the low bit sends the signal, so two threads that get here together still send it
// once. A failed exchange reloads state, and the loop ends when the slot was freed or marked
// meanwhile.
void TellOnce(std::atomic<intptr_t>& slot, int signal) {
  intptr_t state = slot.load();
  while (state != 0 && (state & 1) == 0) {
    if (slot.compare_exchange_weak(state, state | 1)) {
      Send(state >> 1, signal);
      return;
    }
  }
}

int TakeSlot(intptr_t id) {
  for (int i = 0; i < kMostChildren; ++i) {
    intptr_t none = 0;
    // The slot is filled before gSignal is read, while InterruptChildren sets gSignal before it
    // walks the slots. Whichever runs first, at least one of them sees the other, and the low bit
    // keeps them from both telling the child. Child 5 is stored as 10 and becomes 11 once told.
    if (gSlots[i].compare_exchange_strong(none, id << 1)) {
      // Started after an interrupt: told at once.
      if (const int signal = gSignal.load(); signal != 0) TellOnce(gSlots[i], signal);
      return i;
    }
  }
  // No slot was free: the child runs on, but InterruptChildren does not reach it. GiveBack accepts
  // the -1.
  return -1;
}

void GiveBack(int& slot) {
  if (slot >= 0) gSlots[slot].store(0);
  slot = -1;
}

}  // namespace

void InterruptChildren(int signal, bool again) {
  int none = 0;
  // Keeps the first number when a second interrupt comes; this must stand before the walk over the
  // slots, see TakeSlot.
  gSignal.compare_exchange_strong(none, signal);
  for (std::atomic<intptr_t>& slot : gSlots) {
    if (!again) {
      TellOnce(slot, signal);
    } else {
      intptr_t state = slot.load();
      // Marks the slot even if the child was told before, then sends again. The loop stops with
      // state 0 when the slot is given back meanwhile, and nothing is sent then.
      while (state != 0 && !slot.compare_exchange_weak(state, state | 1)) {
      }
      if (state != 0) Send(state >> 1, signal);
    }
  }
}

void ResetChildInterrupts() { gSignal.store(0); }

#ifdef _WIN32

namespace {

// One argument as CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& arg) {
  // An empty argument must be quoted too, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (auto it = arg.begin();; ++it) {
    size_t backslashes = 0;
    while (it != arg.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == arg.end()) {
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"')
      out.append(backslashes * 2 + 1, L'\\');
    else
      out.append(backslashes, L'\\');
    out.push_back(*it);
  }
  out.push_back(L'"');
  return out;
}

std::string ReadAll(HANDLE pipe) {
  std::string text;
  char buffer[8192];
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
  return text;
}

// The child's text-mode streams end lines with "\r\n"; the parent writes them again in text
// mode, which would double the '\r'.
std::string PlainLines(std::string text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out.push_back(text[i]);
  return out;
}

// Call it straight after the failed call, since a later system call may change the error number.
std::string LastError(const char* what) {
  return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

}  // namespace

std::filesystem::path OwnExecutable() {
  std::wstring path(32768, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // A result as long as the buffer means that the path was cut, so it counts as not found.
  if (n == 0 || n >= path.size()) return {};
  path.resize(n);
  return path;
}

ChildProcess::~ChildProcess() {
  if (out_ != nullptr) CloseHandle(out_);
  if (err_ != nullptr) CloseHandle(err_);
  if (process_ != nullptr) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    CloseHandle(process_);
  }
  GiveBack(slot_);
}

bool ChildProcess::Start(const std::filesystem::path& program,
                         const std::vector<NativeString>& args, std::string& error) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, &inherit, 0) ||
      !CreatePipe(&errRead, &errWrite, &inherit, 0)) {
    error = LastError("cannot make a pipe");
    return false;
  }
  // The pipes were made inheritable for the write ends; the read ends stay with the parent.
  SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
  SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr);

  // Only its own three handles go to the child: a child started meanwhile for another
  // module must not hold this one's pipes open.
  HANDLE handles[3] = {nul, outWrite, errWrite};
  SIZE_T size = 0;
  // This first call has no list and just reports the size needed; the second one sets the list up.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  bool ok = InitializeProcThreadAttributeList(list, 1, 0, &size) &&
            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                      sizeof handles, nullptr, nullptr);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul;
  startup.StartupInfo.hStdOutput = outWrite;
  startup.StartupInfo.hStdError = errWrite;
  startup.lpAttributeList = list;

  // CreateProcessW may write into the command line, so it is built in a string of its own and
  // passed by data().
  std::wstring commandLine = Quoted(program.wstring());
  for (const NativeString& arg : args) commandLine += L" " + Quoted(arg);
  PROCESS_INFORMATION info{};
  ok = ok && CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                            CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                            nullptr, &startup.StartupInfo, &info);
  if (!ok) error = LastError("cannot start orlinctl for the module");
  DeleteProcThreadAttributeList(list);
  // The parent's copies of the write ends must go, or ReadAll would wait for an end of the stream
  // that cannot come.
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    return false;
  }
  CloseHandle(info.hThread);
  process_ = info.hProcess;
  out_ = outRead;
  err_ = errRead;
  slot_ = TakeSlot(static_cast<intptr_t>(info.dwProcessId));
  return true;
}

ChildResult ChildProcess::Finish() {
  ChildResult result;
  // Both pipes are read at the same time: a child that fills one of them blocks, and would never
  // close the other.
  std::thread errors([this, &result] { result.err = PlainLines(ReadAll(err_)); });
  result.out = PlainLines(ReadAll(out_));
  errors.join();
  GiveBack(slot_);
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 1;
  GetExitCodeProcess(process_, &code);
  result.exitStatus = static_cast<int>(code);
  CloseHandle(process_);
  CloseHandle(out_);
  CloseHandle(err_);
  // Leaves nothing for the destructor to close or terminate.
  process_ = out_ = err_ = nullptr;
  return result;
}

#else

std::filesystem::path OwnExecutable() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self;
}

ChildProcess::~ChildProcess() {
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
  GiveBack(slot_);
  if (pid_ > 0) {
    // Finish did not run, so the child is ended by force and then reaped, or it would stay a
    // zombie.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::Start(const std::filesystem::path& program,
                         const std::vector<NativeString>& args, std::string& error) {
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps these ends out of children started by other threads, which would otherwise
  // hold the pipes open. The copies that dup2 makes as the child's output and error do not carry
  // the flag.
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe: ") + std::strerror(errno);
    close(outPipe[0]);
    close(outPipe[1]);
    return false;
  }
  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  // The pointers lead into argv's strings, so argv must not change until posix_spawn has returned.
  for (std::string& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own: the terminal's Ctrl-C goes to orlinctl, which passes it on once.
  // The interrupt signals start with their default action, unless ignored when orlinctl began.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  // Gives the error number as its result, so the message below uses failed and not errno.
  const int failed = posix_spawn(&pid, raw[0], &actions, &attributes, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // With the parent's write ends closed, read returns 0 once the child's side is closed; Finish
  // relies on it.
  close(outPipe[1]);
  close(errPipe[1]);
  if (failed != 0) {
    error = "cannot start " + program.string() + ": " + std::strerror(failed);
    close(outPipe[0]);
    close(errPipe[0]);
    return false;
  }
  pid_ = pid;
  out_ = outPipe[0];
  err_ = errPipe[0];
  slot_ = TakeSlot(pid);
  return true;
}

ChildResult ChildProcess::Finish() {
  ChildResult result;
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    // poll skips a negative descriptor and reports no events for it, so a stream that has ended
    // drops out while the other is still read.
    pollfd fds[2] = {{outOpen ? out_ : -1, POLLIN, 0}, {errOpen ? err_ : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    char buffer[8192];
    for (int i = 0; i < 2; ++i) {
      // A hang-up is also answered with a read, because data may be left in the pipe; the stream
      // ends at a read of 0 bytes or an error other than EINTR.
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0)
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR)
        (i == 0 ? outOpen : errOpen) = false;
    }
  }
  close(out_);
  close(err_);
  out_ = err_ = -1;
  // Comes before waitpid, which frees the child's number for another process.
  GiveBack(slot_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  // A child ended by SIGKILL, signal 9, gives 137, as a shell reports it.
  result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

#endif

}  // namespace orlin::cli
