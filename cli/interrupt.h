// Ctrl-C, SIGTERM, SIGHUP and a closed standard output during a command: the cancel of RESET
// instead of the end of the process.
//
// While installed, the first of these raises CancelFlag once, so the running exchange ends at
// its next read slice with SDK_ERR_TIMEOUT and its files are discarded; the tool then resets the
// module, finishes in order and exits 128 + the signal (130, 143, 129; 141 for the closed output,
// as for SIGPIPE). A second signal ends the process at once with 128 + its number, the way out
// of anything that still hangs (the reset included). A signal that is ignored when the tool
// starts (SIGINT of a background job, SIGHUP under nohup) stays ignored. On Windows Ctrl-C and
// Ctrl-Break count as SIGINT.
//
// Threads: install and remove on the main thread; the handler itself only touches atomics.
#pragma once

namespace orlin::cli {

// The signal number a closed standard output counts as (SIGPIPE's).
inline constexpr int kClosedOutputSignal = 13;

// SIGPIPE is ignored for the whole run: a closed standard output shows as a failed write
// (NoteOutputClosed), never as the end of the process.
void IgnoreBrokenPipe();

void InstallInterruptHandler();
void RemoveInterruptHandler();

// True once an interrupt came while the handler was installed.
bool Interrupted();
// The signal of the first interrupt (SIGPIPE's number, 13, for a closed output); 0 when none.
int InterruptSignal();
// 128 + InterruptSignal().
int InterruptExitStatus();

// Standard output could not be written (the reader went away): the same as a signal while the
// handler is installed. Any thread.
void NoteOutputClosed();

// Called with every interrupt while the handler is installed, before a second one ends the
// process (again = true then): orlinctl passes interrupts on to its children through it.
// Must be async-signal-safe. nullptr: none.
using InterruptRelay = void (*)(int signal, bool again);
void SetInterruptRelay(InterruptRelay relay);

// Lowers the CancelFlag raise of an interrupt again (once), so that later exchanges (the reset
// that follows an interrupted command) can run. Call after the interrupted operation returned.
void WithdrawInterruptCancel();

}  // namespace orlin::cli
