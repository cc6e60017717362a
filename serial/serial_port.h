// The serial port under the frame link: open with the module's line settings, close, and the
// transport hooks SerialRead (ReadHook), SerialWrite (WriteHook) and SerialDiscardInput
// (DiscardHook).
//
// One port per process, held in g_hComm. The caller parses the baud entry and installs the hooks
// itself after a successful SerialOpen.
//
// Results: the read and write hooks return a byte count, 0 for "nothing arrived in time" (reads
// only) and -1 for every failure, the port being closed included. SerialOpen returns false on
// any failure and leaves the port closed; SerialLastError then names the cause.
//
// Threads: SerialOpen and SerialClose are called from one thread at a time (the dialog's, or the
// command-line tool's main thread). SerialRead, SerialWrite, SerialDiscardInput and
// SetReadTimeouts may run on any thread, also while SerialClose runs: a call that a close
// overtakes fails (or drops nothing) at once and never touches the closed (or a reused) handle,
// and SerialClose returns only once no call uses it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "baud_rates.h"  // kDefaultBaudRate, the rate an empty baud entry stands for

#ifdef _WIN32
using SerialHandle = void*;  // a HANDLE, INVALID_HANDLE_VALUE while closed
#else
using SerialHandle = int;  // a file descriptor, -1 while closed
#endif

// The open port's handle. Read it only to pass it to OS calls that inspect the port (tests
// read the line settings back with it); SerialOpen and SerialClose alone change it.
extern std::atomic<SerialHandle> g_hComm;

// Reads what is waiting, up to maximum bytes, and returns at once; with nothing waiting, waits
// at most timeoutMs (at least 1 ms) for the first byte and returns with it and whatever came
// along, never waiting for the rest of maximum. 0 when nothing came in time. -1 when the port
// is closed, buffer is null, maximum <= 0, or the line fails.
int SerialRead(uint8_t* buffer, int maximum, int timeoutMs);

// Writes count bytes, blocking until the driver has taken all of them; timeoutMs is not used.
// Returns count, a short count when the driver takes nothing more, or -1 when the port is
// closed, data is null, count <= 0, or the line fails.
int SerialWrite(const uint8_t* data, int count, int timeoutMs);

// Drops the bytes the driver has received and no read has taken, without waiting; bytes that
// arrive after it are kept. Nothing when the port is closed.
void SerialDiscardInput();

// Opens and configures the port: 8 data bits, no parity, one stop bit, no flow control, DTR and
// RTS low, baudRate baud, both directions purged. portName is a device name (COM5, ttyUSB0) or
// a path, or a network port: rfc2217://HOST:PORT (a server that sets the line by RFC 2217, such
// as ser2net's telnet(rfc2217) accepter) or socket://HOST:PORT (the bytes as they are; the line
// is the server's). HOST is a name, an IPv4 address or an IPv6 address in brackets. The port is
// taken exclusively (on POSIX also against programs that honour UUCP lock files: a live lock file
// refuses the open, and the open port has one of its own). false on any failure; the port is then
// closed. Refused while a port is open (that port stays open).
bool SerialOpen(const std::wstring& portName, int baudRate);

// Closes the port if it is open; does nothing when closed. Returns once no hook call uses it.
void SerialClose();

bool SerialIsOpen();

// The cause of the last failed SerialOpen, in English, for diagnostics; empty after a success.
std::string SerialLastError();

// Why an open failed, so that the operator is told what to do.
enum class OpenFailure {
  kNone,
  kAlreadyOpen,
  kNoSuchPort,     // no such device (also an empty name)
  kNoAccess,       // the user may not open the device
  kBusy,           // another program holds the port, or a live lock file claims it
  kNotSerialPort,  // the path names something that is not a terminal device
  kBadBaudRate,    // not a positive rate
  kLine,           // the driver refused the line settings or the rate
  kNetwork,        // a network port's server refused the connection, is unreachable or silent
  kProtocol,       // a network port's server speaks another protocol than its name says
  kOther,
};

struct SerialOpenError {
  OpenFailure kind = OpenFailure::kNone;
  // Both UTF-8, control characters escaped (EscapeControls): names in them come from outside.
  std::string cause;   // what went wrong, naming the port (and the holder, the group...)
  std::string remedy;  // what to do about it, one sentence; may be empty
};

// The last failed SerialOpen's error; kind kNone after a success.
SerialOpenError SerialLastFailure();

// For a network port, one line for the open's log: its name, the round trip measured at open
// and the time that adds to every time-out. Empty for a device, and while closed.
std::string SerialOpenNote();

// Whether the open port's line has gone: a hang-up, a read or write that failed for the line
// (EIO, ENXIO; on Windows any failure but a time-out or a close's cancel, the driver's state
// query included), or the path that was opened no longer naming the same device. Asks the OS
// without waiting. false while closed.
bool SerialLineLost();

#ifndef _WIN32
// The folders where UUCP lock files (LCK..NAME, as minicom and picocom write them) are looked
// for and where the open port's own lock file is written: /run/lock and /var/lock unless set.
void SerialSetLockFolders(std::vector<std::string> folders);
#endif

#ifdef _WIN32
// Sets ReadIntervalTimeout and ReadTotalTimeoutConstant, the other three fields 0.
// 0, or -1 when the port is closed or the driver refuses.
int SetReadTimeouts(uint32_t readInterval, uint32_t readTotalConstant);
#endif
