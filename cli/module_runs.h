// One command on named modules of the inventory (-m, --site, --all): every module in a child
// process of orlinctl of its own, given the module's port and baud rate and the rest of the
// command line as typed, at most -j of them at a time (default: all, at most 16). The link's
// state is per process, so modules never share it.
//
// Text output is one block per module as it ends, headed "== NAME (PORT)", then a summary line;
// --json gives the child's object per module, one a line, with "module" and "port" added.
// A folder operand names one subfolder per module: backup writes DIR/NAME; restore and diff
// read DIR/NAME when DIR holds a folder named after a chosen module, else DIR for every one.
// A restore first prints every module's plan (its dry run); when any plan fails, nothing is
// sent to any module. The exit status is the worst of the modules' (0 when all succeeded).
// An interrupt is passed on once to every running child, which resets its module; modules not
// started by then are not started.
//
// Threads: the main thread, once per process; it starts a thread per running child.
#pragma once

#include "command_line.h"
#include "output.h"

namespace orlin::cli {

int RunOnModules(const Invocation& invocation, Output& out);

}  // namespace orlin::cli
