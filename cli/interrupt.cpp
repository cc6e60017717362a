#include "interrupt.h"

#include <atomic>

#include "protocol.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace orlin::cli {

namespace {

// Both must be lock-free to be touched from a signal handler.
std::atomic<bool> gInterrupted{false};
std::atomic<bool> gCancelRaised{false};
static_assert(std::atomic<bool>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt() {
  if (gInterrupted.exchange(true)) return;
  gCancelRaised.store(true);
  CancelFlag.fetch_add(1);
}

#ifdef _WIN32

BOOL WINAPI ConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  // The second one falls through to the default handler, which ends the process.
  if (gInterrupted.load()) return FALSE;
  OnInterrupt();
  return TRUE;
}

#else

struct sigaction gPrevious {};
bool gInstalled = false;

void HandleSigint(int) { OnInterrupt(); }

#endif

}  // namespace

#ifdef _WIN32

void InstallInterruptHandler() { SetConsoleCtrlHandler(&ConsoleControl, TRUE); }
void RemoveInterruptHandler() { SetConsoleCtrlHandler(&ConsoleControl, FALSE); }

#else

void InstallInterruptHandler() {
  // A shell starts background jobs with SIGINT ignored, so that a Ctrl-C meant for the
  // foreground leaves them alone; that stays so.
  struct sigaction current {};
  if (sigaction(SIGINT, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = &HandleSigint;
  sigemptyset(&action.sa_mask);
  // Back to the default at once: a second Ctrl-C ends the process.
  action.sa_flags = SA_RESETHAND;
  gInstalled = sigaction(SIGINT, &action, &gPrevious) == 0;
}

void RemoveInterruptHandler() {
  if (gInstalled) sigaction(SIGINT, &gPrevious, nullptr);
  gInstalled = false;
}

#endif

bool Interrupted() { return gInterrupted.load(); }

void WithdrawInterruptCancel() {
  if (gCancelRaised.exchange(false)) CancelFlag.fetch_sub(1);
}

}  // namespace orlin::cli
