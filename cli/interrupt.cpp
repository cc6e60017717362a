#include "interrupt.h"

#include <atomic>

#include "protocol.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <csignal>
#endif

namespace orlin::cli {

namespace {

// All must be lock-free to be touched from a signal handler.
std::atomic<int> gSignal{0};
std::atomic<bool> gInstalled{false};
std::atomic<bool> gCancelRaised{false};
std::atomic<InterruptRelay> gRelay{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// The first interrupt cancels; a second one ends the process at once.
void OnInterrupt(int signal) {
  int none = 0;
  const bool first = gSignal.compare_exchange_strong(none, signal);
  if (const InterruptRelay relay = gRelay.load()) relay(signal, !first);
  if (!first) {
#ifdef _WIN32
    ExitProcess(static_cast<UINT>(128 + signal));
#else
    _exit(128 + signal);
#endif
  }
  gCancelRaised.store(true);
  CancelFlag.fetch_add(1);
}

#ifdef _WIN32

constexpr int kSigint = 2;  // Ctrl-C and Ctrl-Break count as SIGINT

BOOL WINAPI ConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  OnInterrupt(kSigint);
  return TRUE;
}

#else

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3]{};
bool gHandled[3] = {};

void HandleSignal(int signal) { OnInterrupt(signal); }

#endif

}  // namespace

#ifdef _WIN32

void IgnoreBrokenPipe() {}
void InstallInterruptHandler() {
  gInstalled.store(true);
  // A program started in a process group of its own (as service runners and scripts start
  // tools they mean to stop) has Ctrl-C turned off; it cancels the command here as anywhere.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(&ConsoleControl, TRUE);
}
void RemoveInterruptHandler() {
  SetConsoleCtrlHandler(&ConsoleControl, FALSE);
  gInstalled.store(false);
}

#else

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

void InstallInterruptHandler() {
  for (int i = 0; i < 3; ++i) {
    // A signal ignored at start (a background job's SIGINT, nohup's SIGHUP) stays ignored.
    struct sigaction current {};
    gHandled[i] = false;
    if (sigaction(kSignals[i], nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = &HandleSignal;
    sigemptyset(&action.sa_mask);
    gHandled[i] = sigaction(kSignals[i], &action, &gPrevious[i]) == 0;
  }
  gInstalled.store(true);
}

void RemoveInterruptHandler() {
  gInstalled.store(false);
  for (int i = 0; i < 3; ++i) {
    if (gHandled[i]) sigaction(kSignals[i], &gPrevious[i], nullptr);
    gHandled[i] = false;
  }
}

#endif

bool Interrupted() { return gSignal.load() != 0; }
int InterruptSignal() { return gSignal.load(); }
int InterruptExitStatus() { return 128 + gSignal.load(); }

void NoteOutputClosed() {
  // Only a first interrupt counts; a closed output is no reason to end at once.
  int none = 0;
  if (!gInstalled.load() || !gSignal.compare_exchange_strong(none, kClosedOutputSignal)) return;
  if (const InterruptRelay relay = gRelay.load()) relay(kClosedOutputSignal, false);
  gCancelRaised.store(true);
  CancelFlag.fetch_add(1);
}

void SetInterruptRelay(InterruptRelay relay) { gRelay.store(relay); }

void WithdrawInterruptCancel() {
  if (gCancelRaised.exchange(false)) CancelFlag.fetch_sub(1);
}

}  // namespace orlin::cli
