// What the operator is told about the line itself, besides each command's outcome: that the
// module does not answer at all, that its replies arrive garbled, that the port was lost.
// Each is said once per open, after the outcome line of the command that found it out.
//
// Threads: any thread; the state is process-wide, as the port is.
#pragma once

#include <string>

#include "log_sink.h"

namespace orlin::ops {

// A port has been opened: port as the operator named it, at baud. lineLost tells whether the
// line has gone (the serial layer's SerialLineLost); may be null.
void LinkOpened(const std::wstring& port, int baud, bool (*lineLost)());
// The port has been closed: nothing more is said about it.
void LinkClosed();
// The open port's rate; 0 when no port is open.
int LinkBaud();

// The line that says the port was lost; empty when it has been said already for this open (or
// no port is open).
std::wstring TakeLinkLostLine();

// The reconnect's line.
std::wstring ReconnectedLine(const std::wstring& port);

namespace detail {
// Called with each reported outcome: adds the hint lines it calls for.
void AfterOutcome(LogSink& log, int code);
}  // namespace detail

}  // namespace orlin::ops
