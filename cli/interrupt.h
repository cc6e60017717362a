// Ctrl-C during a command: the cancel of RESET instead of the end of the process.
//
// While installed, the first SIGINT (Windows: Ctrl-C or Ctrl-Break) raises CancelFlag once, so
// the running exchange ends at its next read slice with SDK_ERR_TIMEOUT and its files are
// discarded; the tool then finishes in order and exits 130. A second Ctrl-C ends the process
// at once, the usual way out of anything that still hangs. A SIGINT that is ignored when the
// tool starts (a background job of a shell) stays ignored.
//
// Threads: install and remove on the main thread; the handler itself only touches atomics.
#pragma once

namespace orlin::cli {

void InstallInterruptHandler();
void RemoveInterruptHandler();

// True once Ctrl-C came while the handler was installed.
bool Interrupted();

// Lowers the CancelFlag raise of an interrupt again (once), so that later exchanges (the reset
// that follows an interrupted command) can run. Call after the interrupted operation returned.
void WithdrawInterruptCancel();

}  // namespace orlin::cli
