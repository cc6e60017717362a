// Opening the port: paths, exclusivity, line settings and rates as the driver reports them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include <gtest/gtest.h>

#include "serial_port.h"
#include "pty_pair.h"
#ifdef __linux__
#include "rate_probe.h"
#endif

namespace orlin::test {
namespace {

// Each test gets its own pseudo-terminal pair, but the port under test is a single process-wide
// handle, g_hComm, behind the Serial functions. A port left open by one test would therefore be in
// the way of the next.
class SerialOpenTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty_.Ok()) << "no pseudo-terminal"; }
  // Runs even after a failed ASSERT has ended the test early, so the next test's SerialOpen is not
  // refused as already open. Tests that have closed the port themselves rely on a second close
  // doing nothing.
  void TearDown() override { SerialClose(); }

  bool OpenSlave(int baud = kDefaultBaudRate) { return SerialOpen(pty_.SlaveName(), baud); }

  // Needs an open port. With g_hComm at -1 tcgetattr fails, the failure is recorded and the zeroed
  // struct comes back. EXPECT is used because ASSERT cannot return from a function that yields a
  // value.
  termios PortSettings() {
    termios tio{};
    EXPECT_EQ(tcgetattr(g_hComm.load(), &tio), 0);
    return tio;
  }

  // Opens the slave as a terminal program would: a plain open and, if asked, the flock.
  int OpenAsOtherProgram(bool lock) {
    const int fd = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    if (lock) {
      // An flock belongs to the open file description, not to the process, so this second open
      // conflicts with the port's lock just as another program's would.
      EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    // The caller owns the descriptor; closing it also gives up the flock.
    return fd;
  }

  PtyPair pty_;
};

TEST_F(SerialOpenTest, OpensSlaveOfPtyPair) {
  EXPECT_FALSE(SerialIsOpen());
  ASSERT_TRUE(OpenSlave()) << SerialLastError();
  EXPECT_TRUE(SerialIsOpen());
  EXPECT_GE(g_hComm.load(), 0);
  EXPECT_EQ(SerialLastError(), "");
  // Close-on-exec, so programs that the console starts do not inherit the port.
  EXPECT_NE(fcntl(g_hComm.load(), F_GETFD) & FD_CLOEXEC, 0);
  SerialClose();
  EXPECT_FALSE(SerialIsOpen());
  EXPECT_EQ(g_hComm.load(), -1);
}

TEST_F(SerialOpenTest, CloseWhenClosedDoesNothing) {
  SerialClose();
  SerialClose();
  EXPECT_FALSE(SerialIsOpen());
  ASSERT_TRUE(OpenSlave()) << SerialLastError();
  SerialClose();
  SerialClose();
  EXPECT_FALSE(SerialIsOpen());
}

// A lock or descriptor left behind by one round would make the next open fail, so a single round
// would not show it.
TEST_F(SerialOpenTest, PortCanBeOpenedAgainAfterClose) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(OpenSlave()) << "round " << round << ": " << SerialLastError();
    SerialClose();
  }
}

// Pairs a rate in bits per second with its termios constant, because the two need not be the same
// number.
class SerialRateTest : public SerialOpenTest,
                       public ::testing::WithParamInterface<std::pair<int, speed_t>> {};

TEST_P(SerialRateTest, LineSettingsReadBack) {
  const auto [baud, speed] = GetParam();
  ASSERT_TRUE(OpenSlave(baud)) << SerialLastError();
  const termios tio = PortSettings();
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u) << "parity, two stop bits or RTS/CTS";
  // CREAD switches the receiver on, and CLOCAL makes the line ignore modem control signals, so no
  // carrier is needed.
  EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
  EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY), 0u) << "software flow control";
  // Any of these would drop, change or mark received bytes: ICRNL, for example, turns 0x0D into
  // 0x0A.
  EXPECT_EQ(tio.c_iflag & (ISTRIP | INLCR | IGNCR | ICRNL | INPCK | PARMRK), 0u);
  // ICANON would hold bytes back until a line end, ISIG would turn 0x03 into a signal, and the
  // echo flags would send input back to the peer.
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  // With VMIN 1 and VTIME 0 one byte is enough to make the line readable, and the kernel runs no
  // timer of its own.
  EXPECT_EQ(tio.c_cc[VMIN], 1);
  EXPECT_EQ(tio.c_cc[VTIME], 0);
  EXPECT_EQ(cfgetospeed(&tio), speed);
  EXPECT_EQ(cfgetispeed(&tio), speed);
}

using RateCase = std::pair<int, speed_t>;
const RateCase kStandardRates[] = {
    {kDefaultBaudRate, B115200}, {9600, B9600}, {50, B50}, {230400, B230400},
#ifdef B4000000
    {4000000, B4000000},
#endif
};

INSTANTIATE_TEST_SUITE_P(StandardRates, SerialRateTest, ::testing::ValuesIn(kStandardRates),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                           // The rate 9600 gives the test name "Baud9600". The rates in the table
                           // must stay distinct, since gtest refuses duplicate names.
                           return "Baud" + std::to_string(info.param.first);
                         });

#ifdef __linux__
class SerialArbitraryRateTest : public SerialOpenTest, public ::testing::WithParamInterface<int> {};

TEST_P(SerialArbitraryRateTest, RateWithoutConstantReadsBack) {
  ASSERT_TRUE(OpenSlave(GetParam())) << SerialLastError();
  // A rate without a B constant cannot be compared through cfgetospeed, so the probe reads it back
  // as a plain number.
  EXPECT_EQ(ProbeArbitraryRate(g_hComm.load()), static_cast<uint32_t>(GetParam()));
  const termios tio = PortSettings();
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_lflag & ICANON, 0u);
}

// None of these has a B constant on Linux; 1 is the smallest rate that is not refused as
// non-positive.
INSTANTIATE_TEST_SUITE_P(Rates, SerialArbitraryRateTest,
                         ::testing::Values(250000, 123457, 31250, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Baud" + std::to_string(info.param);
                         });

// A pseudo-terminal can keep its settings after the slave is closed, as long as the master end
// stays open. The second open must therefore replace the old rate itself, and the probe's 0 shows
// that no arbitrary rate is left in force.
TEST_F(SerialOpenTest, StandardRateAfterArbitraryOneReplacesIt) {
  ASSERT_TRUE(OpenSlave(250000)) << SerialLastError();
  SerialClose();
  ASSERT_TRUE(OpenSlave(9600)) << SerialLastError();
  const termios tio = PortSettings();
  EXPECT_EQ(cfgetospeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&tio), static_cast<speed_t>(B9600));
  EXPECT_EQ(ProbeArbitraryRate(g_hComm.load()), 0u);
}
#endif

TEST_F(SerialOpenTest, NonPositiveRateFailsAndLeavesLineAlone) {
  // Zero is the edge of the refused range, and in termios the speed B0 means hang up. INT_MIN has
  // no positive counterpart in an int, so code that negates the rate would trip over it.
  for (int baud : {0, -1, -115200, INT_MIN}) {
    EXPECT_FALSE(OpenSlave(baud)) << baud;
    EXPECT_FALSE(SerialIsOpen());
    EXPECT_NE(SerialLastError().find("baud rate"), std::string::npos) << SerialLastError();
  }
  // The port was not touched: it opens normally afterwards.
  EXPECT_TRUE(OpenSlave()) << SerialLastError();
}

// The first field becomes part of the gtest name, so it may hold only letters, digits and
// underscores. The cause is matched as a fragment, which leaves the rest of the message free to
// change.
struct BadPortCase {
  const char* what;  // the case's test name
  std::wstring name;
  std::string cause;  // must appear in the error text
};

class SerialBadPortTest : public SerialOpenTest,
                          public ::testing::WithParamInterface<BadPortCase> {};

TEST_P(SerialBadPortTest, OpenFailsWithCause) {
  EXPECT_FALSE(SerialOpen(GetParam().name, kDefaultBaudRate));
  EXPECT_FALSE(SerialIsOpen());
  EXPECT_EQ(g_hComm.load(), -1);
  EXPECT_NE(SerialLastError().find(GetParam().cause), std::string::npos) << SerialLastError();
}

// A bare name is looked up under /dev, which is why both missing ports expect the same path in the
// message. /dev/null exists but is no terminal. The long name is a slash plus PATH_MAX characters,
// over the limit even before its terminating null.
INSTANTIATE_TEST_SUITE_P(
    Names, SerialBadPortTest,
    ::testing::Values(BadPortCase{"MissingPath", L"/dev/orlin-no-such-port",
                                  "/dev/orlin-no-such-port"},
                      BadPortCase{"MissingName", L"orlin-no-such-port", "/dev/orlin-no-such-port"},
                      BadPortCase{"Empty", L"", "no port name"},
                      BadPortCase{"NotASerialPort", L"/dev/null", "not a serial port"},
                      BadPortCase{"TooLong", L"/" + std::wstring(PATH_MAX, L'x'),
                                  "longer than the system allows"}),
    [](const ::testing::TestParamInfo<BadPortCase>& info) { return std::string(info.param.what); });

TEST_F(SerialOpenTest, PortLockedByAnotherProgramIsRefusedAndLeftAlone) {
  const int other = OpenAsOtherProgram(true);
  termios before{};
  ASSERT_EQ(tcgetattr(other, &before), 0);

  EXPECT_FALSE(OpenSlave());
  EXPECT_FALSE(SerialIsOpen());
  EXPECT_NE(SerialLastError().find("in use"), std::string::npos) << SerialLastError();

  termios after{};
  ASSERT_EQ(tcgetattr(other, &after), 0);
  // A new pseudo-terminal starts in canonical mode with echo, so a refused open that had already
  // set raw mode would show up in these flags.
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_cflag, before.c_cflag);
  // Closing releases the other program's lock, so the open that follows shows that the lock alone
  // caused the refusal.
  close(other);
  EXPECT_TRUE(OpenSlave()) << SerialLastError();
}

TEST_F(SerialOpenTest, OpenPortIsLockedForOtherPrograms) {
  ASSERT_TRUE(OpenSlave()) << SerialLastError();
  // Opened directly because the helper expects success, whereas exclusive mode may refuse this
  // open.
  const int other = open(pty_.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (other >= 0) {  // only a privileged opener gets past the exclusive mode
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
  }
  SerialClose();
  // The helper's own checks are the test here: both the open and the lock must succeed once the
  // port is closed.
  const int later = OpenAsOtherProgram(true);
  close(later);
}

// Exclusive mode turns away every unprivileged opener, whether it locks or not. Run in a child
// that is unprivileged (it drops root if the test runs as root).
int OpenInUnprivilegedChild(const std::string& path) {
  // Returns 0 if the path opened, 1 if it was busy, 2 for another open error, 3 if root could not
  // be dropped, and -1 if the fork or wait failed or the child was killed. The child leaves
  // through _exit so that it neither runs the rest of the tests nor flushes output buffers copied
  // from the parent.
  const pid_t child = fork();
  if (child == 0) {
    if (geteuid() == 0 && setuid(65534) != 0) _exit(3);
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    _exit(fd >= 0 ? 0 : errno == EBUSY ? 1 : 2);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST_F(SerialOpenTest, OpenPortIsExclusiveUntilClosed) {
  // Lets the child open the slave under its other user id, so that file permissions do not hide
  // the effect of exclusive mode.
  ASSERT_EQ(chmod(pty_.SlavePath().c_str(), 0666), 0);
  // A trial run while the port is closed: if even this fails, a later refusal would prove nothing
  // about exclusive mode.
  if (OpenInUnprivilegedChild(pty_.SlavePath()) != 0)
    GTEST_SKIP() << "an unprivileged process cannot open a pty here";
  ASSERT_TRUE(OpenSlave()) << SerialLastError();
  EXPECT_EQ(OpenInUnprivilegedChild(pty_.SlavePath()), 1)
      << "0: opened, 2: failed otherwise than busy";
  SerialClose();
  // Exclusive mode belongs to the terminal, not to the descriptor, and the master end keeps the
  // terminal alive, so it has to be cleared on close.
  EXPECT_EQ(OpenInUnprivilegedChild(pty_.SlavePath()), 0) << "exclusive mode outlived the close";
}

TEST_F(SerialOpenTest, SecondOpenIsRefusedAndFirstStaysOpen) {
  ASSERT_TRUE(OpenSlave()) << SerialLastError();
  const int fd = g_hComm.load();
  // A second pair, free of the first port's lock and exclusive mode, so only the already open port
  // can be the reason for the refusal.
  PtyPair other;
  ASSERT_TRUE(other.Ok());
  EXPECT_FALSE(SerialOpen(other.SlaveName(), kDefaultBaudRate));
  EXPECT_NE(SerialLastError().find("already open"), std::string::npos) << SerialLastError();
  EXPECT_TRUE(SerialIsOpen());
  EXPECT_EQ(g_hComm.load(), fd);
  // Still the first port: bytes from its master arrive.
  ASSERT_TRUE(pty_.Write({0x5A}));
  uint8_t byte = 0;
  EXPECT_EQ(SerialRead(&byte, 1, 5000), 1);
  EXPECT_EQ(byte, 0x5A);
}

TEST_F(SerialOpenTest, OpenDiscardsBytesReceivedBefore) {
  // Another holder puts the line in raw mode so that the stale bytes are queued for reading.
  const int other = OpenAsOtherProgram(false);
  termios raw{};
  ASSERT_EQ(tcgetattr(other, &raw), 0);
  cfmakeraw(&raw);
  ASSERT_EQ(tcsetattr(other, TCSANOW, &raw), 0);
  ASSERT_TRUE(pty_.Write({1, 2, 3, 4, 5}));
  // The bytes must be queued before the port opens. If they arrived later, the open could not
  // discard them and the read below would find them.
  ASSERT_TRUE(WaitUntilWaiting(other, 5));

  ASSERT_TRUE(OpenSlave()) << SerialLastError();
  close(other);
  uint8_t buffer[8];
  EXPECT_EQ(SerialRead(buffer, sizeof buffer, 50), 0);
  ASSERT_TRUE(pty_.Write({9}));
  EXPECT_EQ(SerialRead(buffer, sizeof buffer, 5000), 1);
  EXPECT_EQ(buffer[0], 9);
}

}  // namespace
}  // namespace orlin::test
