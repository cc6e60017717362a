// orlinctl as a function: parse the command line, run the command, report, return the exit
// status. main() only gathers the arguments and the environment.
//
// Module commands open the port and start the link over the serial hooks (wrapped by the
// tracing ones with --trace) and the note hook like the dialog's Open button, run the command's
// operation on the calling thread, then close the port and end the link.
//
// Threads: the main thread, once per process (the port, the hooks and the Ctrl-C handler are
// process-wide).
#pragma once

#include <optional>
#include <vector>

#include "command_line.h"
#include "output.h"

namespace orlin::cli {

int RunTool(const std::vector<NativeString>& args,
            const std::optional<NativeString>& environmentPort, Output& out);

// Runs one parsed invocation.
int RunInvocation(const Invocation& invocation, Output& out);

}  // namespace orlin::cli
