// The Win32 serial backend against the module simulator on a real COM port.
//
// ORLIN_WIN_PORT names the port (scripts/test-windows sets COM5, which the Wine prefix maps to
// the simulator's pseudo-terminal), ORLIN_WIN_SPLIT_PORT one whose simulator sends slowly.
// The simulator answers CMD_GET_STATUS, which is all these tests ask of it: the reply frame is
// the traffic whose bytes the reads are checked against.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cwchar>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "frame_codec.h"
#include "protocol.h"
#include "serial_link_hooks.h"
#include "serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Wine's ntdll exports its version; Windows' does not. Wine's serial driver over a
// pseudo-terminal differs from Windows' in what the tests below say where they ask.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The number of received bytes the driver holds, as ClearCommError reports it.
DWORD BytesWaiting() {
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(g_hComm.load(), &errors, &status)) return 0;
  return status.cbInQue;
}

// Waits, generously, until at least count bytes are waiting; returns how many are.
DWORD WaitForBytesWaiting(DWORD count) {
  const auto start = Clock::now();
  DWORD waiting = BytesWaiting();
  while (waiting < count && Clock::now() - start < std::chrono::seconds(10)) {
    std::this_thread::sleep_for(milliseconds(1));
    waiting = BytesWaiting();
  }
  return waiting;
}

// The timeouts the driver holds, as GetCommTimeouts reads them back.
struct Timeouts {
  DWORD readInterval, readMultiplier, readConstant, writeMultiplier, writeConstant;
  bool operator==(const Timeouts&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Timeouts& t) {
  return out << "{" << t.readInterval << ", " << t.readMultiplier << ", " << t.readConstant << ", "
             << t.writeMultiplier << ", " << t.writeConstant << "}";
}
Timeouts TimeoutsReadBack() {
  COMMTIMEOUTS t{};
  EXPECT_TRUE(GetCommTimeouts(g_hComm.load(), &t)) << GetLastError();
  return {t.ReadIntervalTimeout, t.ReadTotalTimeoutMultiplier, t.ReadTotalTimeoutConstant,
          t.WriteTotalTimeoutMultiplier, t.WriteTotalTimeoutConstant};
}

// Puts another handle in the open port's place for as long as it lives, so that the hooks meet
// what a failing or full line gives them; the port's own handle comes back at the end.
class StandInHandle {
 public:
  explicit StandInHandle(HANDLE standIn) : port_(g_hComm.exchange(standIn)) {}
  ~StandInHandle() { g_hComm.store(port_); }
  StandInHandle(const StandInHandle&) = delete;
  StandInHandle& operator=(const StandInHandle&) = delete;

 private:
  HANDLE port_;
};

// A file of the temporary folder opened for access (GENERIC_READ or GENERIC_WRITE) alone, so
// that a transfer the other way fails.
class OneWayFile {
 public:
  explicit OneWayFile(DWORD access) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    path_ =
        std::wstring(dir) + L"orlin-one-way-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    HANDLE create = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const char bytes[16] = "some file bytes";
    WriteFile(create, bytes, sizeof bytes, &written, nullptr);
    CloseHandle(create);
    handle_ = CreateFileW(path_.c_str(), access, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
  }
  ~OneWayFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    DeleteFileW(path_.c_str());
  }
  OneWayFile(const OneWayFile&) = delete;
  OneWayFile& operator=(const OneWayFile&) = delete;
  HANDLE Handle() const { return handle_; }

 private:
  std::wstring path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

class Win32SerialTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* port = std::getenv("ORLIN_WIN_PORT");
    if (port == nullptr || *port == '\0') {
      GTEST_SKIP()
          << "ORLIN_WIN_PORT names no port; scripts/test-windows maps COM5 to the simulator";
    }
    port_ = Widen(port);
  }
  void TearDown() override { SerialClose(); }

  std::wstring port_;
};

// The port open at the module's rate, with the serial hooks under the link.
class OpenPortTest : public Win32SerialTest {
 protected:
  void SetUp() override {
    Win32SerialTest::SetUp();
    if (IsSkipped()) return;
    Open(port_);
  }

  static void Open(const std::wstring& port) {
    ASSERT_TRUE(SerialOpen(port, kDefaultBaudRate)) << SerialLastError();
    OpenLink(SerialLinkHooks());
  }

  static void SendStatusRequest() { ASSERT_EQ(SendFrame(CMD_GET_STATUS, nullptr, 0, 300), 0); }
};

// ORLIN_WIN_SPLIT_PORT: a simulator that sends its frames a byte at a time, 150 ms apart.
class SplitPortTest : public OpenPortTest {
 protected:
  void SetUp() override {
    const char* port = std::getenv("ORLIN_WIN_SPLIT_PORT");
    if (port == nullptr || *port == '\0') {
      GTEST_SKIP()
          << "ORLIN_WIN_SPLIT_PORT names no port; scripts/test-windows maps COM6 to a simulator";
    }
    Open(Widen(port));
  }
};

TEST_F(Win32SerialTest, BareNameAndDevicePathOpenThePort) {
  for (const std::wstring& name : {port_, L"\\\\.\\" + port_}) {
    SCOPED_TRACE(std::string(name.begin(), name.end()));
    ASSERT_TRUE(SerialOpen(name, kDefaultBaudRate)) << SerialLastError();
    EXPECT_TRUE(SerialIsOpen());
    EXPECT_EQ(GetFileType(g_hComm.load()), static_cast<DWORD>(FILE_TYPE_CHAR));
    EXPECT_EQ(SerialLastError(), "");
    SerialClose();
    EXPECT_FALSE(SerialIsOpen());
    EXPECT_EQ(g_hComm.load(), INVALID_HANDLE_VALUE);
  }
}

TEST_F(Win32SerialTest, MissingPortFailsAndLeavesThePortClosed) {
  uint8_t byte = 0;
  for (const wchar_t* name : {L"COM99", L"\\\\.\\COM99", L"NOSUCHPORT"}) {
    SCOPED_TRACE(std::string(name, name + std::wcslen(name)));
    EXPECT_FALSE(SerialOpen(name, kDefaultBaudRate));
    EXPECT_FALSE(SerialIsOpen());
    EXPECT_EQ(g_hComm.load(), INVALID_HANDLE_VALUE);
    EXPECT_NE(SerialLastError().find("cannot open the port"), std::string::npos)
        << SerialLastError();
    EXPECT_EQ(SerialRead(&byte, 1, 10), -1);
    EXPECT_EQ(SerialWrite(&byte, 1, 10), -1);
  }
}

TEST_F(Win32SerialTest, OpenIsRefusedWhileAPortIsOpen) {
  ASSERT_TRUE(SerialOpen(port_, kDefaultBaudRate)) << SerialLastError();
  const SerialHandle first = g_hComm.load();
  EXPECT_FALSE(SerialOpen(port_, kDefaultBaudRate));
  EXPECT_FALSE(SerialOpen(L"COM99", kDefaultBaudRate));
  EXPECT_TRUE(SerialIsOpen());
  EXPECT_EQ(g_hComm.load(), first);
}

TEST_F(Win32SerialTest, NoOtherOpenerWhileOpen) {
  ASSERT_TRUE(SerialOpen(port_, kDefaultBaudRate)) << SerialLastError();
  const std::wstring path = L"\\\\.\\" + port_;
  HANDLE second = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  const DWORD error = GetLastError();
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  if (RunningUnderWine() && second != INVALID_HANDLE_VALUE) {
    GTEST_SKIP() << "Wine's serial driver lets a second handle open the port despite share mode 0";
  }
  EXPECT_EQ(second, INVALID_HANDLE_VALUE);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Wine takes rates it cannot make and keeps 38400; the open must then fail, not go on.
TEST_F(Win32SerialTest, OpenNeverGoesOnAtAnotherRateThanAsked) {
  for (int rate : {123457, 250000}) {
    SCOPED_TRACE(rate);
    if (!SerialOpen(port_, rate)) {
      EXPECT_FALSE(SerialIsOpen());
      continue;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(g_hComm.load(), &dcb));
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(rate));
    SerialClose();
  }
}

TEST_F(Win32SerialTest, LineSettingsAreAcceptedAndReadBack) {
  for (int rate : {kDefaultBaudRate, 9600, 19200, 57600, 230400}) {
    SCOPED_TRACE(rate);
    ASSERT_TRUE(SerialOpen(port_, rate)) << SerialLastError();
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(g_hComm.load(), &dcb));
    EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(rate));
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    // Wine reads DTR and RTS control back from the modem lines, which a pseudo-terminal does
    // not have, and then reports both as enabled whatever was set.
    if (!RunningUnderWine()) {
      EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
      EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_DISABLE));
    }
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);

    COMMTIMEOUTS timeouts{};
    ASSERT_TRUE(GetCommTimeouts(g_hComm.load(), &timeouts));
    EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
    EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, 0u);
    EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 0u);
    SerialClose();
  }
}

TEST_F(OpenPortTest, StatusExchangeThroughTheProtocol) {
  uint8_t result = 0xFF;
  uint8_t reply[4] = {};
  uint16_t length = sizeof reply;
  // A generous time-out: a loaded machine and Wine may be slow to schedule the simulator.
  ASSERT_EQ(Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, length, 2000), 0);
  EXPECT_EQ(result, 0);
  ASSERT_GE(length, 1);
  EXPECT_LE(reply[0], 4) << "device status";
}

TEST_F(OpenPortTest, BytesWaitingComeBackAtOnceAndNoMoreThanAreWaiting) {
  SendStatusRequest();
  ASSERT_GE(WaitForBytesWaiting(kFrameHeaderSize), static_cast<DWORD>(kFrameHeaderSize));

  std::vector<uint8_t> frame;
  const auto start = Clock::now();
  for (size_t i = 0; i < kFrameHeaderSize; ++i) {
    uint8_t byte = 0;
    ASSERT_EQ(SerialRead(&byte, 1, 5000), 1);
    frame.push_back(byte);
  }
  EXPECT_LT(MillisecondsSince(start), 2500) << "five reads of waiting bytes";
  ASSERT_EQ(frame[0], 0xEF);
  ASSERT_EQ(frame[1], 0xAA);
  ASSERT_EQ(frame[2], MSG_REPLY);

  // The rest of the frame: its payload and the check byte. A read of far more than that
  // returns with exactly what is waiting, long before its time-out.
  const DWORD rest = Be16(frame.data() + 3) + 1u;
  ASSERT_GE(WaitForBytesWaiting(rest), rest);
  uint8_t buffer[4096];
  const auto readStart = Clock::now();
  ASSERT_EQ(SerialRead(buffer, sizeof buffer, 5000), static_cast<int>(rest));
  EXPECT_LT(MillisecondsSince(readStart), 2500);
  EXPECT_EQ(buffer[0], CMD_GET_STATUS);
}

TEST_F(OpenPortTest, ReadOfNothingReturnsZeroAfterItsTimeOut) {
  struct Case {
    int timeoutMs;
    long long atLeastMs;
  };
  // A time-out of 0 or less waits 1 ms.
  for (const Case c : {Case{100, 90}, Case{300, 280}, Case{0, 0}, Case{-5, 0}}) {
    SCOPED_TRACE(c.timeoutMs);
    uint8_t buffer[3];
    const auto start = Clock::now();
    EXPECT_EQ(SerialRead(buffer, sizeof buffer, c.timeoutMs), 0);
    const long long took = MillisecondsSince(start);
    EXPECT_GE(took, c.atLeastMs);
    EXPECT_LT(took, std::max(c.timeoutMs, 1) + 2000);
  }
}

TEST_F(SplitPortTest, ReadReturnsWithTheFirstByteThatComes) {
  // The reply comes a byte every 150 ms. A read that finds nothing waiting returns as soon as a
  // byte comes, never waiting for the rest of its maximum: every read of the frame ends long
  // before its time-out, and the frame comes in about as many reads as it has bytes.
  constexpr int kReadTimeoutMs = 5000;
  SendStatusRequest();
  std::vector<uint8_t> frame;
  size_t frameSize = kFrameOverhead;
  int reads = 0;
  const auto start = Clock::now();
  while (frame.size() < frameSize && Clock::now() - start < std::chrono::seconds(20)) {
    uint8_t buffer[64];
    const auto readStart = Clock::now();
    const int got = SerialRead(buffer, sizeof buffer, kReadTimeoutMs);
    const long long took = MillisecondsSince(readStart);
    ASSERT_GT(got, 0) << "a byte comes every 150 ms";
    EXPECT_LT(took, kReadTimeoutMs / 2) << "the read waited for more than the first byte";
    ++reads;
    frame.insert(frame.end(), buffer, buffer + got);
    if (frame.size() >= kFrameHeaderSize) frameSize = kFrameOverhead + Be16(frame.data() + 3);
  }
  ASSERT_EQ(frame.size(), frameSize);
  EXPECT_GE(reads, static_cast<int>(frameSize) / 2) << "bytes that came apart were read apart";
  EXPECT_EQ(frame[0], 0xEF);
  EXPECT_EQ(frame[2], MSG_REPLY);
  EXPECT_EQ(frame[kFrameHeaderSize], CMD_GET_STATUS);
  const uint16_t length = static_cast<uint16_t>(frameSize - kFrameOverhead);
  EXPECT_EQ(frame.back(), FrameCheckByte(frame[2], frame.data() + kFrameHeaderSize, length));
}

TEST_F(OpenPortTest, WritesOfNothingFailWithoutTouchingTheLine) {
  uint8_t byte = 0;
  EXPECT_EQ(SerialWrite(&byte, 0, 100), -1);
  EXPECT_EQ(SerialWrite(nullptr, 1, 100), -1);
  EXPECT_EQ(SerialRead(&byte, 0, 100), -1);
  EXPECT_EQ(SerialRead(nullptr, 1, 100), -1);
  EXPECT_TRUE(SerialIsOpen());
}

// Every read sets its own read timeouts. With bytes waiting: ReadIntervalTimeout MAXDWORD and
// the rest 0, which returns at once with them. With none: ReadIntervalTimeout and
// ReadTotalTimeoutMultiplier MAXDWORD and the constant the read's time-out (at least 1 ms),
// which returns with the first byte that comes, or with nothing after the constant. The write
// timeouts stay 0, so that a write always blocks until the driver has taken all bytes.
TEST_F(OpenPortTest, TimeoutsReadBackAfterOpenReadAndWrite) {
  EXPECT_EQ(TimeoutsReadBack(), (Timeouts{MAXDWORD, 0, 0, 0, 0})) << "after the open";
  uint8_t buffer[64];
  struct Case {
    int timeoutMs;
    DWORD constant;
  };
  for (const Case c : {Case{50, 50}, Case{0, 1}, Case{-5, 1}, Case{100, 100}}) {
    SCOPED_TRACE(c.timeoutMs);
    ASSERT_EQ(SerialRead(buffer, sizeof buffer, c.timeoutMs), 0);
    EXPECT_EQ(TimeoutsReadBack(), (Timeouts{MAXDWORD, MAXDWORD, c.constant, 0, 0}))
        << "after a read of nothing";
  }
  SendStatusRequest();
  EXPECT_EQ(TimeoutsReadBack(), (Timeouts{MAXDWORD, MAXDWORD, 100, 0, 0})) << "after a write";
  ASSERT_GE(WaitForBytesWaiting(kFrameHeaderSize), static_cast<DWORD>(kFrameHeaderSize));
  ASSERT_EQ(SerialRead(buffer, 1, 5000), 1);
  EXPECT_EQ(TimeoutsReadBack(), (Timeouts{MAXDWORD, 0, 0, 0, 0}))
      << "after a read of waiting bytes";
  EXPECT_EQ(SetReadTimeouts(7, 9), 0);
  EXPECT_EQ(TimeoutsReadBack(), (Timeouts{7, 0, 9, 0, 0})) << "after SetReadTimeouts";
  ASSERT_GT(SerialRead(buffer, sizeof buffer, 4000), 0) << "the rest of the header waits";
  EXPECT_EQ(TimeoutsReadBack(), (Timeouts{MAXDWORD, 0, 0, 0, 0}))
      << "a read puts its own timeouts back";
}

// What the module sent before the open is not taken for the answer to what comes after it.
TEST_F(Win32SerialTest, OpenDiscardsWhatWasWaiting) {
  const std::wstring path = L"\\\\.\\" + port_;
  HANDLE earlier = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(earlier, INVALID_HANDLE_VALUE) << GetLastError();
  // A status reply waits on the line, unread.
  uint8_t request[kFrameOverhead];
  const DWORD size = static_cast<DWORD>(EncodeFrame(CMD_GET_STATUS, nullptr, 0, request));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(earlier, request, size, &written, nullptr));
  const auto waitingOn = [](HANDLE h) {
    DWORD errors = 0;
    COMSTAT status{};
    return ClearCommError(h, &errors, &status) ? status.cbInQue : 0;
  };
  const auto start = Clock::now();
  while (waitingOn(earlier) < kFrameOverhead && Clock::now() - start < std::chrono::seconds(10))
    std::this_thread::sleep_for(milliseconds(1));
  ASSERT_GE(waitingOn(earlier), static_cast<DWORD>(kFrameOverhead));
  // Wine lets a second handle in despite share mode 0, and both read the same line; Windows
  // refuses it, and the earlier handle has to go first.
  const bool shared = RunningUnderWine();
  if (!shared) CloseHandle(earlier);
  ASSERT_TRUE(SerialOpen(port_, kDefaultBaudRate)) << SerialLastError();
  EXPECT_EQ(BytesWaiting(), 0u) << "the open purges the receive queue";
  if (shared) {
    EXPECT_EQ(waitingOn(earlier), 0u);
    CloseHandle(earlier);
  }
}

// Replies that wait unread are dropped at once; the exchange after them gets its own reply.
TEST_F(OpenPortTest, DiscardDropsWhatIsWaiting) {
  // Its payload: command, result, status.
  constexpr DWORD kStatusReplySize = static_cast<DWORD>(kFrameOverhead) + 3;
  SendStatusRequest();
  SendStatusRequest();
  ASSERT_GE(WaitForBytesWaiting(2 * kStatusReplySize), 2 * kStatusReplySize);
  SerialDiscardInput();
  EXPECT_EQ(BytesWaiting(), 0u);
  uint8_t result = 0xFF;
  uint8_t reply[4] = {};
  uint16_t length = sizeof reply;
  EXPECT_EQ(Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, length, 2000), 0);
  EXPECT_EQ(BytesWaiting(), 0u) << "no reply was left over";
}

// A failing ReadFile or WriteFile is a failure of the line (-1), never "nothing came" (0).
TEST_F(OpenPortTest, FailingTransfersAreFailuresNotEmptyOnes) {
  uint8_t buffer[8] = {1, 2, 3};
  {
    OneWayFile writeOnly(GENERIC_WRITE);
    ASSERT_NE(writeOnly.Handle(), INVALID_HANDLE_VALUE);
    StandInHandle standIn(writeOnly.Handle());
    for (int timeoutMs : {0, 100}) {
      SCOPED_TRACE(timeoutMs);
      EXPECT_EQ(SerialRead(buffer, sizeof buffer, timeoutMs), -1);
    }
  }
  {
    OneWayFile readOnly(GENERIC_READ);
    ASSERT_NE(readOnly.Handle(), INVALID_HANDLE_VALUE);
    StandInHandle standIn(readOnly.Handle());
    EXPECT_EQ(SerialWrite(buffer, sizeof buffer, 100), -1);
  }
  // The port itself is still open and works.
  uint8_t result = 0xFF;
  uint8_t reply[4] = {};
  uint16_t length = sizeof reply;
  EXPECT_EQ(Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, length, 2000), 0);
}

// A driver that takes nothing (WriteFile succeeds with 0 bytes written) ends the write at once
// with the short count: a non-blocking pipe that is full stands in for it.
TEST_F(OpenPortTest, WriteThatMovesNothingReturnsAtOnce) {
  const std::wstring name = L"\\\\.\\pipe\\orlin-full-" + std::to_wstring(GetCurrentProcessId());
  HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_NOWAIT,
                                 1, 512, 512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE) << GetLastError();
  HANDLE reader = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  const std::vector<uint8_t> fill(4096, 0x55);
  DWORD written = 1;
  for (int i = 0; i < 1000 && written > 0; ++i)
    ASSERT_TRUE(WriteFile(pipe, fill.data(), 512, &written, nullptr));
  ASSERT_EQ(written, 0u) << "the pipe never filled";

  std::atomic<int> sent{-2};
  {
    StandInHandle standIn(pipe);
    std::thread writer([&sent] {
      uint8_t bytes[kFrameOverhead];
      sent =
          SerialWrite(bytes, static_cast<int>(EncodeFrame(CMD_GET_STATUS, nullptr, 0, bytes)), 100);
    });
    // A write that kept trying would end only once the pipe is drained; give it long enough.
    const auto start = Clock::now();
    while (sent.load() == -2 && Clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(milliseconds(1));
    const bool returned = sent.load() != -2;
    if (!returned) {  // let a looping write finish, so that the thread can be joined
      std::vector<uint8_t> sink(4096);
      DWORD got = 0;
      while (sent.load() == -2 &&
             ReadFile(reader, sink.data(), static_cast<DWORD>(sink.size()), &got, nullptr)) {
      }
    }
    writer.join();
    EXPECT_TRUE(returned) << "SerialWrite kept trying while the driver took nothing";
  }
  EXPECT_EQ(sent.load(), 0);
  CloseHandle(reader);
  CloseHandle(pipe);
}

TEST_F(OpenPortTest, CloseDuringAWaitingReadEndsItAndLaterCallsFail) {
  constexpr int kReadTimeoutMs = 3000;
  std::atomic<int> got{1};
  std::thread reader([&got] {
    uint8_t buffer[16];
    got = SerialRead(buffer, sizeof buffer, kReadTimeoutMs);
  });
  // Give the read time to reach its wait; the outcome is the same if it has not.
  std::this_thread::sleep_for(milliseconds(200));
  const auto start = Clock::now();
  SerialClose();
  const long long took = MillisecondsSince(start);
  reader.join();
  if (RunningUnderWine()) {
    // Wine's CancelIoEx does not end a synchronous read: the close waits until the read's
    // time-out has passed, and the read reports the nothing that came.
    EXPECT_TRUE(got.load() == -1 || got.load() == 0) << got.load();
    EXPECT_LT(took, kReadTimeoutMs + 5000);
  } else {
    EXPECT_EQ(got.load(), -1);
    EXPECT_LT(took, kReadTimeoutMs - 1000) << "the close cancels the read";
  }
  EXPECT_FALSE(SerialIsOpen());
  uint8_t byte = 0;
  EXPECT_EQ(SerialRead(&byte, 1, 10), -1);
  EXPECT_EQ(SerialWrite(&byte, 1, 10), -1);
  EXPECT_EQ(SetReadTimeouts(MAXDWORD, 0), -1);
}

}  // namespace
