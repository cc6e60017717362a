// The serial port on Windows: the communications functions on one synchronous handle.
//
// Every read sets its own timeouts: back at once with what is waiting, or with the first byte
// that comes within the hook's time-out and what came along with it.
// A close cancels the I/O of calls that are inside, then waits for them to leave.
#if !defined(_WIN32_WINNT) || _WIN32_WINNT < 0x0600
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // CancelIoEx
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "port_backend.h"
#include "port_gate.h"
#include "port_path.h"
#include "serial_port.h"

std::atomic<SerialHandle> g_hComm{INVALID_HANDLE_VALUE};

namespace {

using orlin::serial::PortGate;
using orlin::serial::PortUse;

constexpr DWORD kQueueSize = 1048576;

PortGate g_gate;

std::string SystemError(const std::string& what, DWORD code) {
  char text[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                code, 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
    --length;
  std::string message = what + ": error " + std::to_string(code);
  if (length > 0) message += " (" + std::string(text, length) + ")";
  return message;
}

int ApplyReadTimeouts(HANDLE port, DWORD readInterval, DWORD readTotalMultiplier,
                      DWORD readTotalConstant) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = readInterval;
  timeouts.ReadTotalTimeoutMultiplier = readTotalMultiplier;
  timeouts.ReadTotalTimeoutConstant = readTotalConstant;
  return SetCommTimeouts(port, &timeouts) ? 0 : -1;
}

// A failed CreateFileW: which of the operator's situations the code stands for.
SerialOpenError CreateError(DWORD code) {
  const std::string what = SystemError("cannot open the port", code);
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return {OpenFailure::kNoSuchPort, what + ": no such port", {}};
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      // A COM port opened by another program answers access denied.
      return {
          OpenFailure::kBusy, what + ": it is in use by another program",
          "Close the program that uses it (a terminal program, another console), then try again."};
    default:
      return {OpenFailure::kOther, what, {}};
  }
}

// Whether a failed call on the open port means its line has gone. Drivers differ in the code
// (a USB adapter unplugged: ERROR_BAD_COMMAND, ERROR_DEVICE_REMOVED...; Wine's, when the other
// end of its pseudo-terminal goes away: ERROR_NOT_READY), so every failure counts, but for a
// time-out and the cancel of our own close.
bool MeansLineGone(DWORD code) {
  return code != ERROR_OPERATION_ABORTED && code != ERROR_TIMEOUT && code != ERROR_SEM_TIMEOUT &&
         code != ERROR_COUNTER_TIMEOUT;
}

std::atomic<bool> g_lineFailed{false};

void NoteFailure() {
  if (MeansLineGone(GetLastError())) g_lineFailed.store(true);
}

}  // namespace

bool orlin::serial::backend::OpenPort(const std::wstring& portName, int baudRate,
                                      SerialOpenError& error) {
  if (portName.empty()) {
    error = {OpenFailure::kNoSuchPort, "no port name given", {}};
    return false;
  }
  const std::wstring path = orlin::serial::WindowsPortPath(portName);
  HANDLE port = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (port == INVALID_HANDLE_VALUE) {
    error = CreateError(GetLastError());
    return false;
  }
  // Neither result matters: the open goes on with the driver's own queues.
  SetupComm(port, kQueueSize, kQueueSize);
  PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);

  DCB dcb;
  std::memset(&dcb, 0, sizeof dcb);
  dcb.DCBlength = sizeof dcb;
  bool configured = GetCommState(port, &dcb) != 0;
  if (configured) {
    dcb.BaudRate = static_cast<DWORD>(baudRate);
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // The flag bits of mask 0x333C: no CTS/DSR output flow, DTR and RTS off, no XON/XOFF.
    dcb.fOutxCtsFlow = 0;
    dcb.fOutxDsrFlow = 0;
    dcb.fDtrControl = DTR_CONTROL_DISABLE;
    dcb.fOutX = 0;
    dcb.fInX = 0;
    dcb.fRtsControl = RTS_CONTROL_DISABLE;
    configured = SetCommState(port, &dcb) != 0;
  }
  if (!configured) {
    error = {OpenFailure::kLine,
             SystemError("the driver refused the line settings", GetLastError()),
             "Choose another baud rate, or check the adapter's driver."};
    CloseHandle(port);
    return false;
  }
  // Some drivers accept a rate they cannot make and keep another: never talk at a speed the
  // operator did not choose.
  DCB applied;
  std::memset(&applied, 0, sizeof applied);
  applied.DCBlength = sizeof applied;
  if (GetCommState(port, &applied) && applied.BaudRate != static_cast<DWORD>(baudRate)) {
    error = {OpenFailure::kLine,
             "the driver put in " + std::to_string(applied.BaudRate) + " baud instead of " +
                 std::to_string(baudRate),
             "Choose a rate the adapter can make."};
    CloseHandle(port);
    return false;
  }
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  if (!SetCommTimeouts(port, &timeouts)) {
    error = {
        OpenFailure::kLine, SystemError("the driver refused the timeouts", GetLastError()), {}};
    CloseHandle(port);
    return false;
  }
  g_lineFailed.store(false);
  g_hComm.store(port);
  return true;
}

int SetReadTimeouts(uint32_t readInterval, uint32_t readTotalConstant) {
  PortUse use(g_gate);
  if (!use) return -1;
  HANDLE port = g_hComm.load();
  if (port == INVALID_HANDLE_VALUE) return -1;
  return ApplyReadTimeouts(port, readInterval, 0, readTotalConstant);
}

namespace {

// The received bytes the driver holds; also clears line errors, which would stop reads. -1 when
// the driver cannot tell: under Wine a line whose other end went away fails here, while its
// reads go on returning nothing as if time ran out.
int64_t BytesWaiting(HANDLE port) {
  DWORD errors = 0;
  COMSTAT status{};
  if (ClearCommError(port, &errors, &status)) return status.cbInQue;
  NoteFailure();
  return -1;
}

// Takes at most count of the bytes that wait, without waiting. The count, or -1.
int ReadWaiting(HANDLE port, uint8_t* buffer, DWORD waiting, int count) {
  ApplyReadTimeouts(port, MAXDWORD, 0, 0);
  DWORD got = 0;
  if (!ReadFile(port, buffer, std::min(waiting, static_cast<DWORD>(count)), &got, nullptr)) {
    NoteFailure();  // a close's cancel lands here too
    return -1;
  }
  return static_cast<int>(got);
}

}  // namespace

int orlin::serial::backend::DeviceRead(uint8_t* buffer, int maximum, int timeoutMs) {
  if (buffer == nullptr || maximum <= 0) return -1;
  PortUse use(g_gate);
  if (!use) return -1;
  HANDLE port = g_hComm.load();
  if (port == INVALID_HANDLE_VALUE) return -1;

  const int64_t waiting = BytesWaiting(port);
  if (waiting < 0) return -1;
  if (waiting > 0) return ReadWaiting(port, buffer, static_cast<DWORD>(waiting), maximum);
  // ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD, the constant below it: ReadFile
  // returns as soon as a byte comes, or with nothing after the constant. One byte is asked for,
  // since Wine waits out the constant for more; what came along with it is taken at once.
  ApplyReadTimeouts(port, MAXDWORD, MAXDWORD, static_cast<DWORD>(timeoutMs > 0 ? timeoutMs : 1));
  DWORD got = 0;
  if (!ReadFile(port, buffer, 1, &got, nullptr)) {
    NoteFailure();
    return -1;
  }
  if (got == 0 || maximum == 1) return static_cast<int>(got);
  const int64_t along = BytesWaiting(port);
  const int more =
      along > 0 ? ReadWaiting(port, buffer + 1, static_cast<DWORD>(along), maximum - 1) : 0;
  return 1 + std::max(more, 0);  // a failure after the byte shows in the next call
}

int orlin::serial::backend::DeviceWrite(const uint8_t* data, int count, int /*timeoutMs*/) {
  if (data == nullptr || count <= 0) return -1;
  PortUse use(g_gate);
  if (!use) return -1;
  HANDLE port = g_hComm.load();
  if (port == INVALID_HANDLE_VALUE) return -1;

  int sent = 0;
  while (sent < count) {
    DWORD written = 0;
    if (!WriteFile(port, data + sent, static_cast<DWORD>(count - sent), &written, nullptr)) {
      NoteFailure();
      return -1;
    }
    if (written == 0) return sent;
    sent += static_cast<int>(written);
  }
  return sent;
}

void orlin::serial::backend::DeviceDiscardInput() {
  PortUse use(g_gate);
  if (!use) return;
  HANDLE port = g_hComm.load();
  if (port != INVALID_HANDLE_VALUE) PurgeComm(port, PURGE_RXCLEAR);
}

void orlin::serial::backend::ClosePort() {
  HANDLE port = g_hComm.load();
  // Repeated, since a call may start its transfer just after a cancel.
  g_gate.ShutAndWait([port] { CancelIoEx(port, nullptr); });
  g_hComm.store(INVALID_HANDLE_VALUE);
  CloseHandle(port);
  g_gate.Reopen();
}

bool orlin::serial::backend::PortOpen() { return g_hComm.load() != INVALID_HANDLE_VALUE; }

bool orlin::serial::backend::LineLost() {
  if (g_lineFailed.load()) return true;
  PortUse use(g_gate);
  if (!use) return false;
  HANDLE port = g_hComm.load();
  if (port == INVALID_HANDLE_VALUE) return false;
  DWORD errors = 0;
  COMSTAT status{};
  // Fails once the device behind the handle is gone.
  if (ClearCommError(port, &errors, &status)) return false;
  return MeansLineGone(GetLastError());
}
