// Network ports in-process: the serial hooks over ser2net serving the simulator's
// pseudo-terminal, through a delaying proxy, and against a scripted RFC 2217 server for the odd
// servers.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "big_endian.h"
#include "codes.h"
#include "line_watch.h"
#include "network_peers.h"
#include "protocol.h"
#include "pty_simulator.h"
#include "serial_link_hooks.h"
#include "serial_port.h"

namespace orlin::net::test {
namespace {

using Bytes = std::vector<uint8_t>;
using Mode = Ser2net::Mode;

// Widens char by char, which is right for ASCII, and the URLs built here are ASCII.
std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Returns Transact's own code and hands the device's result out separately. The result starts as
// 0xEE, so a caller that then sees 0 knows that it was written.
int Status(uint8_t& result) {
  uint8_t reply[4];
  uint16_t length = sizeof reply;
  result = 0xEE;
  return Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, length, 300);
}

// The user ID a user-info reply names, or -1.
int InfoFor(uint16_t user) {
  uint8_t request[2];
  PutBe16(request, user);
  uint8_t reply[64];
  uint16_t length = sizeof reply;
  uint8_t result = 0xEE;
  const int rc = Transact(CMD_GET_USER_INFO, request, 2, &result, reply, length, 200);
  // A failed exchange, a non-zero result and a reply too short for an ID all become -1, which
  // equals no user ID. Callers compare the ID with the one they asked for, and so notice a reply
  // that belongs to another request.
  if (rc != 0 || result != 0 || length < 2) return -1;
  return Be16(reply);
}

// Chains the simulator's pseudo-terminal, ser2net and the serial hooks, once for each ser2net
// mode.
class NetworkLinkTest : public ::testing::TestWithParam<Mode> {
 protected:
  // The simulator starts first because ser2net needs the path of its terminal. A skip or a failed
  // assertion here leaves out the test body, but TearDown still runs, so it has to cope with a
  // half-built fixture.
  void SetUp() override {
    if (!Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/deps)";
    sim::SimOptions options;
    options.users = 3;
    simulator_ = std::make_unique<sim::PtySimulator>(options);
    std::string error;
    ASSERT_TRUE(simulator_->Start(&error)) << error;
    // Held before ser2net opens the terminal side, to read its settings back.
    heldFd_ = open(simulator_->PortPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(heldFd_, 0);
    ASSERT_TRUE(server_.Start(simulator_->PortPath(), GetParam(), error)) << error;
  }

  // Takes the chain down from the client's end: the link before the port it runs over, then the
  // server, and last the simulator whose terminal the server had open.
  void TearDown() override {
    CloseLink();
    SerialClose();
    server_.Stop();
    if (heldFd_ >= 0) close(heldFd_);
    if (simulator_) simulator_->Stop();
  }

  // Opens the port and then the link on top of it. ASSERT macros need a function returning void,
  // so a failure is recorded with ADD_FAILURE and the caller asserts on the returned bool.
  bool Open(const std::string& url, int baud = 115200) {
    if (!SerialOpen(Wide(url), baud)) {
      ADD_FAILURE() << SerialLastFailure().cause << " / " << SerialLastFailure().remedy;
      return false;
    }
    OpenLink(SerialLinkHooks());
    return true;
  }

  std::unique_ptr<sim::PtySimulator> simulator_;
  Ser2net server_;
  int heldFd_ = -1;
};

TEST_P(NetworkLinkTest, CommandsGoThroughAndTheOpenSaysTheRoundTrip) {
  ASSERT_TRUE(Open(server_.Url()));
  EXPECT_NE(SerialOpenNote().find(server_.Url() + ": network round trip "), std::string::npos)
      << SerialOpenNote();
  // Neighbouring requests name different users, so a reply that came one request late would carry
  // the wrong ID.
  for (uint16_t user : {1, 2, 3, 1}) EXPECT_EQ(InfoFor(user), user);
  uint8_t result = 0;
  EXPECT_EQ(Status(result), 0);
  EXPECT_EQ(result, 0);
  SerialClose();
  // The note belongs to the open port and is gone once that is closed.
  EXPECT_EQ(SerialOpenNote(), "");
}

TEST_P(NetworkLinkTest, KilledServerIsALostLineAndTheSameNameOpensAgain) {
  ASSERT_TRUE(Open(server_.Url()));
  std::mutex mutex;
  std::condition_variable changed;
  bool lost = false;
  serial::LineWatch watch;
  ASSERT_TRUE(watch.Start([&] {
    std::lock_guard<std::mutex> lock(mutex);
    lost = true;
    changed.notify_all();
  }));
  EXPECT_FALSE(SerialLineLost());
  // SIGKILL gives the server no chance to say goodbye; the client has to notice from the
  // connection alone.
  server_.Stop(SIGKILL);
  {
    std::unique_lock<std::mutex> lock(mutex);
    // The flag is tested under the mutex, so a callback that ran before this wait is not missed.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return lost; }));
  }
  EXPECT_TRUE(SerialLineLost());
  uint8_t result = 0;
  // After the loss an exchange has to report an I/O error.
  EXPECT_EQ(Status(result), SDK_ERR_IO);
  watch.Stop();
  SerialClose();

  std::string error;
  // Passing the old port number keeps Url() the same, so the second open uses the very name whose
  // line was lost.
  ASSERT_TRUE(server_.Start(simulator_->PortPath(), GetParam(), error, true, server_.Port()))
      << error;
  ASSERT_TRUE(Open(server_.Url()));
  EXPECT_EQ(Status(result), 0);
}

TEST_P(NetworkLinkTest, At150MsOneWayEveryStatusSucceedsAndEachRunGetsItsOwnReplies) {
  // With 150 ms added each way, a reply comes 300 ms or more after its request. The last arguments
  // that Status and InfoFor give Transact, 300 and 200, are no larger than that.
  DelayProxy proxy(server_.Port(), std::chrono::milliseconds(150));
  ASSERT_NE(proxy.Port(), 0);
  // Built by hand, because server_.Url() names the server's own port and would go round the proxy.
  const std::string url = std::string(GetParam() == Mode::kRfc2217 ? "rfc2217" : "socket") +
                          "://127.0.0.1:" + std::to_string(proxy.Port());
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(Open(url)) << "run " << run;
    // Run 0 leaves a request for user 3 behind and run 1 asks for user 2, so a stale reply
    // reaching run 1 would show as a wrong ID.
    const uint16_t user = static_cast<uint16_t>(run + 1);
    EXPECT_EQ(InfoFor(user), user) << "run " << run;
    for (int i = 0; i < 3; ++i) {
      uint8_t result = 0xEE;
      EXPECT_EQ(Status(result), 0) << "run " << run << ", status " << i;
      EXPECT_EQ(result, 0);
    }
    // A request whose reply is still on its way when the next client opens.
    uint8_t request[2];
    PutBe16(request, 3);
    ASSERT_EQ(SendFrame(CMD_GET_USER_INFO, request, 2, 200), 0);
    CloseLink();
    SerialClose();
  }
}

TEST_P(NetworkLinkTest, DiscardDropsWhatHasCome) {
  ASSERT_TRUE(Open(server_.Url()));
  ASSERT_EQ(SendFrame(CMD_GET_STATUS, nullptr, 0, 300), 0);
  uint8_t first = 0;
  ASSERT_EQ(SerialRead(&first, 1, 2000), 1);  // the reply has begun to come
  EXPECT_EQ(first, 0xEF);
  // The rest of the status reply may be waiting behind the byte just read; the next exchange must
  // get its own reply and not these remains.
  DiscardInput();
  EXPECT_EQ(InfoFor(2), 2);
}

INSTANTIATE_TEST_SUITE_P(BothModes, NetworkLinkTest, ::testing::Values(Mode::kRfc2217, Mode::kRaw),
                         [](const auto& info) {
                           return std::string(info.param == Mode::kRfc2217 ? "Rfc2217" : "Raw");
                         });

// The rate is kept twice, as the number given to SerialOpen and as the termios constant read back,
// since the constants need not equal the rates.
struct RateCase {
  int baud;
  speed_t speed;
};

class Rfc2217RateTest : public ::testing::TestWithParam<RateCase> {};

// Terminal settings belong to the terminal and not to a descriptor, so tcgetattr on the held
// descriptor shows what ser2net has set on its own.
TEST_P(Rfc2217RateTest, TheRateAskedForIsSetOnTheServersPort) {
  if (!Ser2net::Installed()) GTEST_SKIP() << "ser2net is not installed (scripts/deps)";
  sim::PtySimulator simulator;
  std::string error;
  ASSERT_TRUE(simulator.Start(&error)) << error;
  const int held = open(simulator.PortPath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(held, 0);
  Ser2net server;
  ASSERT_TRUE(server.Start(simulator.PortPath(), Mode::kRfc2217, error)) << error;
  ASSERT_TRUE(SerialOpen(Wide(server.Url()), GetParam().baud)) << SerialLastFailure().cause;
  termios tio{};
  ASSERT_EQ(tcgetattr(held, &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), GetParam().speed);
  // Eight data bits, no parity and one stop bit.
  EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(tio.c_cflag & (PARENB | CSTOPB), 0u);
  SerialClose();
  close(held);
}

INSTANTIATE_TEST_SUITE_P(Rates, Rfc2217RateTest,
                         ::testing::Values(RateCase{57600, B57600}, RateCase{921600, B921600},
                                           RateCase{9600, B9600}));

// A scripted RFC 2217 server on a port of its own: one client, answers as told.
class FakeServer {
 public:
  // The defaults describe a server that accepts the option and confirms the requested rate but
  // leaves control requests unanswered; a test changes the field it is about.
  struct Script {
    enum class ComPort { kAccept, kRefuse, kSilent } comPort = ComPort::kAccept;
    uint32_t baudEcho = 0;  // 0: the rate asked for
    bool answerControl = false;
    // Sent, as they are, each time data bytes come from the client (after the open).
    std::vector<Bytes> replies;
  };

  // Binding to port 0 lets the kernel choose a free port, which getsockname reads back. The socket
  // listens before the thread starts, so a client may connect as soon as the constructor returns.
  explicit FakeServer(Script script) : script_(std::move(script)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 1);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // The shutdown wakes a thread still waiting in accept4, and the flag ends one that is serving a
  // client. The listener is closed after the join, so that its number cannot be reused while the
  // thread may still need it.
  ~FakeServer() {
    stop_.store(true);
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  std::wstring Url() const { return Wide("rfc2217://127.0.0.1:" + std::to_string(port_)); }
  // The data bytes the client sent after the open, unescaped, and as they came.
  Bytes Data() {
    std::lock_guard<std::mutex> lock(mutex_);
    return data_;
  }
  Bytes Raw() {
    std::lock_guard<std::mutex> lock(mutex_);
    return raw_;
  }

 private:
  // Serves one client with a small telnet parser: data bytes are recorded, negotiation is answered
  // from the script. The parser's state lives outside the receive loop because a telnet sequence
  // may be split between two reads.
  void Serve() {
    const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    enum { kData, kIac, kVerb, kSub, kSubIac } state = kData;
    uint8_t verb = 0;
    Bytes sub;
    size_t nextReply = 0;
    while (!stop_.load()) {
      pollfd watched{client, POLLIN, 0};
      // The 50 ms limit bounds how long a set stop_ goes unnoticed while the client is quiet.
      if (poll(&watched, 1, 50) <= 0) continue;
      uint8_t buffer[4096];
      const ssize_t n = recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      Bytes out;
      // Compared after parsing to tell whether this read brought data; telnet bytes alone use up
      // no scripted reply.
      size_t dataBefore = 0;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        raw_.insert(raw_.end(), buffer, buffer + n);
        dataBefore = data_.size();
      }
      for (ssize_t i = 0; i < n; ++i) {
        const uint8_t b = buffer[i];
        switch (state) {
          case kData:
            if (b == 0xFF) {
              state = kIac;
            } else {
              std::lock_guard<std::mutex> lock(mutex_);
              data_.push_back(b);
            }
            break;
          case kIac:
            // A doubled 0xFF stands for one data byte 0xFF.
            if (b == 0xFF) {
              std::lock_guard<std::mutex> lock(mutex_);
              data_.push_back(b);
              state = kData;
            } else if (b == 250) {
              sub.clear();
              state = kSub;
            } else if (b >= 251) {
              // 251 to 254 are WILL, WONT, DO and DONT, and the option they speak of is still to
              // come.
              verb = b;
              state = kVerb;
            } else {
              state = kData;
            }
            break;
          case kVerb:
            // 251 with 44 is the client's WILL COM-PORT-OPTION. DO (253) accepts it and DONT (254)
            // refuses it; offers of other options get no answer.
            if (verb == 251 && b == 44 && script_.comPort != Script::ComPort::kSilent)
              out.insert(
                  out.end(),
                  {0xFF, script_.comPort == Script::ComPort::kAccept ? uint8_t{253} : uint8_t{254},
                   44});
            state = kData;
            break;
          case kSub:
            if (b == 0xFF) {
              state = kSubIac;
            } else {
              sub.push_back(b);
            }
            break;
          case kSubIac:
            // Inside a subnegotiation too, a doubled 0xFF is a value byte. With another byte after
            // it, the 0xFF ends the subnegotiation.
            if (b == 0xFF) {
              sub.push_back(b);
              state = kSub;
              break;
            }
            state = kData;
            if (sub.size() < 2 || sub[0] != 44) break;
            // Command 5 is SET-CONTROL.
            if (sub[1] == 5 && !script_.answerControl) break;
            Bytes answer = sub;
            // RFC 2217 numbers the server's answers 100 above the client's commands: SET-BAUDRATE,
            // 1, is answered as 101 with the value repeated.
            answer[1] = static_cast<uint8_t>(answer[1] + 100);
            // The rate is the four big-endian bytes after option and command, hence the minimum of
            // 6. With an echo of 9600, a requested 00 01 C2 00 (115200) goes back as 00 00 25 80.
            if (sub[1] == 1 && script_.baudEcho != 0 && answer.size() >= 6)
              PutBe32(answer.data() + 2, script_.baudEcho);
            out.insert(out.end(), {0xFF, 250});
            for (const uint8_t a : answer) {
              out.push_back(a);
              // An undoubled 0xFF in the value would look like the end of the subnegotiation.
              if (a == 0xFF) out.push_back(a);
            }
            out.insert(out.end(), {0xFF, 240});
            break;
        }
      }
      if (!out.empty()) send(client, out.data(), out.size(), MSG_NOSIGNAL);
      // One reply goes out per read that held data, however many bytes it held. Data() locks the
      // mutex itself, so the lock must not be held here.
      if (Data().size() > dataBefore && nextReply < script_.replies.size()) {
        const Bytes& reply = script_.replies[nextReply++];
        send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
    close(client);
  }

  Script script_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Started in the constructor's body, when the members declared below it already exist.
  std::thread thread_;
  std::mutex mutex_;
  Bytes data_;
  Bytes raw_;
};

// Reads count data bytes, each within 3 s.
Bytes ReadData(size_t count) {
  Bytes got;
  uint8_t buffer[64];
  while (got.size() < count) {
    // Asks for no more than is missing, so later bytes stay unread. That also means count must fit
    // the buffer of 64. On a timeout the short result fails the caller's comparison.
    const int n = SerialRead(buffer, static_cast<int>(count - got.size()), 3000);
    if (n <= 0) break;
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

TEST(FakeRfc2217ServerTest, UnansweredControlStillOpensAndBytes0xFFPassBothWays) {
  FakeServer::Script script;
  script.answerControl = false;
  script.replies = {
      // Data with a doubled 0xFF, a modem-state notification and an option offer among it.
      {0xEF, 0xFF, 0xFF, 0x01, 0xFF, 0xFA, 44, 107, 0x00, 0xFF, 0xF0, 0xAA, 0xFF, 0xFB, 3, 0x11},
  };
  FakeServer server(script);
  ASSERT_TRUE(SerialOpen(server.Url(), 115200)) << SerialLastFailure().cause;
  const Bytes sent = {0xFF, 0x01, 0xFF};
  ASSERT_EQ(SerialWrite(sent.data(), 3, 100), 3);
  // From the scripted reply, EF stays, FF FF becomes FF, 01 stays, the notification from FF FA to
  // FF F0 vanishes, AA stays, FF FB 03 vanishes and 11 stays: five bytes.
  EXPECT_EQ(ReadData(5), (Bytes{0xEF, 0xFF, 0x01, 0xAA, 0x11}));
  const Bytes raw = server.Raw();
  const Bytes escaped = {0xFF, 0xFF, 0x01, 0xFF, 0xFF};
  // A search, because the raw record starts with the negotiation of the open.
  EXPECT_NE(std::search(raw.begin(), raw.end(), escaped.begin(), escaped.end()), raw.end());
  EXPECT_EQ(server.Data(), sent);
  SerialClose();
}

TEST(FakeRfc2217ServerTest, ReadThatTakesOnlyTelnetBytesKeepsWaitingForData) {
  FakeServer::Script script;
  // Telnet bytes alone first (a notification and an option offer, which the client refuses);
  // the data byte comes only with the client's next byte.
  script.replies = {{0xFF, 0xFA, 44, 106, 0x60, 0xFF, 0xF0, 0xFF, 0xFD, 24}, {0x55}};
  FakeServer server(script);
  ASSERT_TRUE(SerialOpen(server.Url(), 115200)) << SerialLastFailure().cause;
  const uint8_t poke = 0x01;
  // The first data byte makes the server send its telnet-only reply.
  ASSERT_EQ(SerialWrite(&poke, 1, 100), 1);
  std::atomic<int> got{-2};
  uint8_t byte = 0;
  std::thread reader([&] { got.store(SerialRead(&byte, 1, 10000)); });
  // The refusal shows that the read has taken the telnet bytes, with no data after them.
  const Bytes refusal = {0xFF, 0xFC, 24};
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (Bytes raw = server.Raw();
       std::search(raw.begin(), raw.end(), refusal.begin(), refusal.end()) == raw.end();
       raw = server.Raw()) {
    ASSERT_LT(std::chrono::steady_clock::now(), limit);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Sent after the refusal was seen, so 0x55 cannot arrive together with the telnet bytes.
  ASSERT_EQ(SerialWrite(&poke, 1, 100), 1);
  reader.join();
  // A read that gave up after the telnet bytes would have returned without the data byte.
  EXPECT_EQ(got.load(), 1);
  EXPECT_EQ(byte, 0x55);
  SerialClose();
}

// One way for a server to be odd, with the failure kind and the pieces of text that cause and
// remedy must contain.
struct OddServer {
  const char* name;
  FakeServer::Script script;
  OpenFailure kind;
  std::string cause;
  std::string remedy;
};

class OddServerTest : public ::testing::TestWithParam<OddServer> {};

TEST_P(OddServerTest, OpenFailsNamingCauseAndRemedy) {
  FakeServer server(GetParam().script);
  ASSERT_FALSE(SerialOpen(server.Url(), 115200));
  const SerialOpenError failure = SerialLastFailure();
  EXPECT_EQ(failure.kind, GetParam().kind);
  EXPECT_NE(failure.cause.find(GetParam().cause), std::string::npos) << failure.cause;
  EXPECT_NE(failure.remedy.find(GetParam().remedy), std::string::npos) << failure.remedy;
  // A failed open must not leave the port half open.
  EXPECT_FALSE(SerialIsOpen());
}

FakeServer::Script WithBaudEcho(uint32_t baud) {
  FakeServer::Script script;
  script.baudEcho = baud;
  return script;
}

FakeServer::Script WithComPort(FakeServer::Script::ComPort answer) {
  FakeServer::Script script;
  script.comPort = answer;
  return script;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, OddServerTest,
    ::testing::Values(OddServer{"OtherRate", WithBaudEcho(9600), OpenFailure::kLine,
                                "set 9600 baud instead of 115200", "rate"},
                      OddServer{"RefusesComPort", WithComPort(FakeServer::Script::ComPort::kRefuse),
                                OpenFailure::kProtocol, "refused COM-PORT-OPTION",
                                "socket://127.0.0.1:"},
                      OddServer{"Silent", WithComPort(FakeServer::Script::ComPort::kSilent),
                                OpenFailure::kProtocol, "no telnet answer",
                                "Use socket://127.0.0.1:"}),
    [](const auto& info) { return std::string(info.param.name); });

// FreePort gives a port where nothing listens, names under .invalid are reserved and do not
// resolve, and the last URL lacks its port, so each case fails at a different step.
TEST(NetworkOpenTest, UnresolvedRefusedAndIllFormedNamesSayWhatToDo) {
  const uint16_t unused = FreePort();
  const std::pair<std::wstring, std::pair<std::string, std::string>> cases[] = {
      {Wide("socket://127.0.0.1:" + std::to_string(unused)),
       {"refused: nothing listens there", "Is ser2net"}},
      {L"rfc2217://no-such-host.invalid:4001",
       {"cannot find the host no-such-host.invalid", "name"}},
      {L"rfc2217://host-without-port", {"port number is missing", "rfc2217://HOST:PORT"}},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_FALSE(SerialOpen(name, 115200));
    const SerialOpenError failure = SerialLastFailure();
    EXPECT_NE(failure.cause.find(expected.first), std::string::npos) << failure.cause;
    EXPECT_NE(failure.remedy.find(expected.second), std::string::npos) << failure.remedy;
  }
}

}  // namespace
}  // namespace orlin::net::test
