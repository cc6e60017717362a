// The network backend: a TCP connection to a serial device server, with RFC 2217's telnet
// COM-PORT-OPTION to set the line (rfc2217://) or the bytes as they are (socket://).
//
// Hooks enter the same kind of gate as the serial port's; a close shuts it and shuts the socket
// down, which wakes every wait, then waits for the calls inside to leave.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <vector>

#include "big_endian.h"
#include "codes.h"
#include "hex_text.h"
#include "frame_codec.h"
#include "network_port.h"
#include "network_port_name.h"
#include "network_socket.h"
#include "port_gate.h"
#include "telnet_codec.h"

namespace orlin::serial::net {

namespace {

using Clock = std::chrono::steady_clock;
using Microseconds = std::chrono::microseconds;
namespace telnet = orlin::serial::telnet;

constexpr int kConnectTimeoutMs = 5000;
// Each step of the negotiation, and the module's answer that measures a raw socket's round trip.
constexpr int kAnswerTimeoutMs = 3000;
// Waits are cut into slices this long, so that a close is noticed even where shutting the
// socket down does not wake a poll.
constexpr int kWaitSliceMs = 50;
// The quiet time after the open: a silence of at least this long, and never longer in all than a
// round trip and kLongestQuiet.
constexpr auto kLeastQuiet = std::chrono::milliseconds(20);
constexpr auto kLongestQuiet = std::chrono::seconds(2);

// COM-PORT-OPTION commands (the server answers with each plus 100).
constexpr uint8_t kSetBaudRate = 1;
constexpr uint8_t kSetDataSize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopSize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kPurgeData = 12;
constexpr uint8_t kServerOffset = 100;
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kOneStopBit = 1;
constexpr uint8_t kNoFlowControl = 1;
constexpr uint8_t kDtrOff = 9;
constexpr uint8_t kRtsOff = 12;
constexpr uint8_t kPurgeServerReceive = 1;
constexpr uint8_t kPurgeBoth = 3;
constexpr uint8_t kSuppressGoAhead = 3;

PortGate g_gate;
std::atomic<Socket> g_socket{kNoSocket};
std::atomic<bool> g_telnet{false};
std::atomic<bool> g_lineFailed{false};
// Twice the round trip, and until when the first wait after the last request may stretch by it.
std::atomic<int64_t> g_addedWaitUs{0};
std::atomic<int64_t> g_stretchUntilUs{0};
// Written by the open and close only, under the lifecycle lock.
std::string g_note;

// Writes (the write hook's, the answers to the server's options, the purges) go out whole,
// one after the other.
std::mutex g_sendMutex;
// The telnet decoder's state belongs to one reader at a time.
std::mutex g_readMutex;

int64_t NowUs() {
  return std::chrono::duration_cast<Microseconds>(Clock::now().time_since_epoch()).count();
}

// Sends all of data; false when the connection has gone or a close began.
bool SendAll(Socket socket, const uint8_t* data, size_t count) {
  size_t sent = 0;
  while (sent < count) {
    const int n =
        Send(socket, data + sent, static_cast<int>(std::min<size_t>(count - sent, 1 << 20)));
    if (n == kGone) {
      if (!g_gate.Closing()) g_lineFailed.store(true);
      return false;
    }
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (g_gate.Closing() || WaitFor(socket, true, kWaitSliceMs) == Wait::kFailed) return false;
  }
  return true;
}

bool SendLocked(Socket socket, const std::vector<uint8_t>& bytes) {
  std::lock_guard<std::mutex> lock(g_sendMutex);
  return SendAll(socket, bytes.data(), bytes.size());
}

// The client's side of the telnet options: BINARY both ways, COM-PORT-OPTION from us,
// SUPPRESS-GO-AHEAD as offered; every other option refused once. Also gathers the server's
// COM-PORT-OPTION answers for the open; later ones (notifications, a late SET-CONTROL answer)
// are ignored.
class Negotiator : public telnet::Listener {
 public:
  void Start(Socket socket) {
    *this = Negotiator();
    socket_ = socket;
    weWill_[telnet::kBinaryOption] = weWill_[telnet::kComPortOption] = true;
    weDo_[telnet::kBinaryOption] = true;
  }

  void OnOption(uint8_t verb, uint8_t option) override {
    sawTelnet = true;
    const bool wanted = option == telnet::kBinaryOption || option == kSuppressGoAhead ||
                        (option == telnet::kComPortOption && verb != telnet::kWill);
    if (verb == telnet::kDo) {
      if (option == telnet::kComPortOption) comPortAccepted = true;
      if (wanted && !weWill_[option]) {
        weWill_[option] = true;
        Answer(telnet::kWill, option);
      } else if (!wanted && !refused_[option]) {
        refused_[option] = true;
        Answer(telnet::kWont, option);
      }
    } else if (verb == telnet::kDont) {
      if (option == telnet::kComPortOption) comPortRefused = true;
      if (weWill_[option]) {
        weWill_[option] = false;
        Answer(telnet::kWont, option);
      }
    } else if (verb == telnet::kWill) {
      if (wanted && !weDo_[option]) {
        weDo_[option] = true;
        Answer(telnet::kDo, option);
      } else if (!wanted && !refused_[option]) {
        refused_[option] = true;
        Answer(telnet::kDont, option);
      }
    } else if (verb == telnet::kWont && weDo_[option]) {
      weDo_[option] = false;
      Answer(telnet::kDont, option);
    }
  }

  void OnSubnegotiation(uint8_t option, const uint8_t* data, size_t length) override {
    sawTelnet = true;
    if (option != telnet::kComPortOption || length < 2) return;
    switch (data[0]) {
      case kServerOffset + kSetBaudRate:
        if (length >= 5 && !baudRate) {
          baudRate = Be32(data + 1);
          baudAnsweredAt = Clock::now();
        }
        break;
      case kServerOffset + kSetDataSize:
        dataSize = data[1];
        break;
      case kServerOffset + kSetParity:
        parity = data[1];
        break;
      case kServerOffset + kSetStopSize:
        stopSize = data[1];
        break;
      case kServerOffset + kPurgeData:
        purged = true;
        break;
      default:
        break;  // notifications of line and modem state, and control answers, mean nothing here
    }
  }

  bool sawTelnet = false;
  bool comPortAccepted = false;
  bool comPortRefused = false;
  std::optional<uint32_t> baudRate;
  Clock::time_point baudAnsweredAt;
  std::optional<uint8_t> dataSize, parity, stopSize;
  bool purged = false;

 private:
  void Answer(uint8_t verb, uint8_t option) {
    SendLocked(socket_, telnet::OptionCommand(verb, option));
  }

  Socket socket_ = kNoSocket;
  bool weWill_[256] = {};
  bool weDo_[256] = {};
  bool refused_[256] = {};
};

Negotiator g_negotiator;
telnet::Decoder g_decoder;

// One receive, the telnet sequences taken out: the data bytes left (0: none, or only telnet),
// or kGone.
int ReceiveData(Socket socket, uint8_t* buffer, int maximum) {
  const int n = Receive(socket, buffer, maximum);
  if (n <= 0 || !g_telnet.load()) return n;
  return static_cast<int>(g_decoder.Decode(buffer, static_cast<size_t>(n), g_negotiator));
}

// What the open has read so far.
struct OpenReading {
  std::optional<Clock::time_point> firstData;  // when the first data byte came
  std::vector<uint8_t> firstBytes;             // the first raw bytes
  std::vector<uint8_t> data;                   // the first data bytes (a server's words)
};

// The open's reading: takes what comes until done() holds or the deadline passes, dropping the
// data. false when the connection went.
template <typename Done>
bool ReceiveUntil(Socket socket, Clock::time_point deadline, Done done, OpenReading& reading) {
  constexpr size_t kKept = 80;
  uint8_t scrap[4096];
  while (!done()) {
    const int n = Receive(socket, scrap, sizeof scrap);
    if (n == kGone) return false;
    if (n > 0) {
      if (reading.firstBytes.size() < kKept)
        reading.firstBytes.insert(reading.firstBytes.end(), scrap,
                                  scrap + std::min<size_t>(static_cast<size_t>(n), kKept));
      const size_t data = g_telnet.load()
                              ? g_decoder.Decode(scrap, static_cast<size_t>(n), g_negotiator)
                              : static_cast<size_t>(n);
      if (data > 0 && !reading.firstData) reading.firstData = Clock::now();
      if (reading.data.size() < kKept)
        reading.data.insert(reading.data.end(), scrap, scrap + std::min(data, kKept));
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return true;
    WaitFor(socket, false, static_cast<int>(std::min<int64_t>(left, kWaitSliceMs)));
  }
  return true;
}

// A server's words as a quoted line: printable ASCII as it is, other bytes as \xNN, cut at the
// first line end.
std::string Quoted(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    if (byte == '\r' || byte == '\n') break;
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      text.push_back(static_cast<char>(byte));
    } else {
      text += "\\x";
      AppendHexByte(text, byte);
    }
  }
  return "\"" + text + "\"";
}

std::string Milliseconds(Microseconds time) {
  char text[32];
  std::snprintf(text, sizeof text, time.count() < 10000 ? "%.2f ms" : "%.0f ms",
                static_cast<double>(time.count()) / 1000.0);
  return text;
}

SerialOpenError ClosedDuringOpen(const std::string& where, const OpenReading& reading) {
  const bool said = !reading.data.empty() && reading.data[0] >= 0x20 && reading.data[0] < 0x7F;
  return {OpenFailure::kNetwork,
          where + " closed the connection during the open" +
              (said ? ", saying " + Quoted(reading.data) : std::string()),
          "Another client may be using that port (ser2net serves one at a time): close it, or "
          "check the server's log."};
}

// Drops what comes until the line has been silent for quiet (at least kLeastQuiet, which a reply
// paced at a slow rate needs between its bytes), for quiet and kLongestQuiet at most in all.
// false when the connection went.
bool DropUntilSilent(Socket socket, Microseconds quiet, OpenReading& reading) {
  const Clock::duration silence = std::max<Clock::duration>(quiet, kLeastQuiet);
  const Clock::time_point limit = Clock::now() + quiet + kLongestQuiet;
  for (bool heard = true; heard && Clock::now() < limit;) {
    OpenReading window;
    const bool open = ReceiveUntil(
        socket, std::min(Clock::now() + silence, limit), [] { return false; }, window);
    // A server's first bytes and words, for the checks and the error.
    if (reading.firstBytes.empty()) reading.firstBytes = window.firstBytes;
    if (reading.data.empty()) reading.data = window.data;
    if (!open) return false;
    heard = !window.firstBytes.empty();
  }
  return true;
}

// The telnet negotiation and the line settings. The round trip measured on the way.
bool NegotiateComPort(Socket socket, const NetworkAddress& address, int baudRate,
                      OpenReading& reading, Microseconds& roundTrip, SerialOpenError& error) {
  const std::string where = NetworkPortText(address);
  std::vector<uint8_t> offer = telnet::OptionCommand(telnet::kWill, telnet::kBinaryOption);
  for (const auto& command : {telnet::OptionCommand(telnet::kDo, telnet::kBinaryOption),
                              telnet::OptionCommand(telnet::kWill, telnet::kComPortOption)})
    offer.insert(offer.end(), command.begin(), command.end());
  const Clock::time_point offered = Clock::now();
  if (!SendLocked(socket, offer)) {
    error = ClosedDuringOpen(where, reading);
    return false;
  }
  Negotiator& n = g_negotiator;
  if (!ReceiveUntil(
          socket, offered + std::chrono::milliseconds(kAnswerTimeoutMs),
          [] { return g_negotiator.comPortAccepted || g_negotiator.comPortRefused; }, reading)) {
    error = ClosedDuringOpen(where, reading);
    return false;
  }
  const Microseconds optionTrip = std::chrono::duration_cast<Microseconds>(Clock::now() - offered);
  if (n.comPortRefused || !n.comPortAccepted) {
    if (!n.sawTelnet) {
      error = {OpenFailure::kProtocol,
               where + " gave no telnet answer within " + std::to_string(kAnswerTimeoutMs / 1000) +
                   " s: it seems to pass the bytes as they are (a raw TCP port)",
               "Use socket://" + where.substr(where.find("://") + 3) +
                   " for it, or set ser2net's accepter to telnet(rfc2217)."};
    } else {
      error = {OpenFailure::kProtocol,
               where + " refused COM-PORT-OPTION: it is a telnet port that cannot set the line",
               "Set ser2net's accepter to telnet(rfc2217), or use socket://" +
                   where.substr(where.find("://") + 3) + " with the rate set on the server."};
    }
    return false;
  }

  std::vector<uint8_t> settings;
  const auto add = [&settings](uint8_t command, std::vector<uint8_t> value) {
    value.insert(value.begin(), command);
    const std::vector<uint8_t> sub = telnet::Subnegotiation(telnet::kComPortOption, value);
    settings.insert(settings.end(), sub.begin(), sub.end());
  };
  std::vector<uint8_t> rate(4);
  PutBe32(rate.data(), static_cast<uint32_t>(baudRate));
  add(kSetBaudRate, rate);
  add(kSetDataSize, {8});
  add(kSetParity, {kParityNone});
  add(kSetStopSize, {kOneStopBit});
  // Answered or not: a server on a pseudo-terminal cannot set the modem lines and stays silent.
  add(kSetControl, {kNoFlowControl});
  add(kSetControl, {kDtrOff});
  add(kSetControl, {kRtsOff});
  add(kPurgeData, {kPurgeBoth});
  const Clock::time_point asked = Clock::now();
  if (!SendLocked(socket, settings)) {
    error = ClosedDuringOpen(where, reading);
    return false;
  }
  const auto answered = [] {
    const Negotiator& a = g_negotiator;
    return a.baudRate && a.dataSize && a.parity && a.stopSize && a.purged;
  };
  if (!ReceiveUntil(socket, asked + std::chrono::milliseconds(kAnswerTimeoutMs), answered,
                    reading)) {
    error = ClosedDuringOpen(where, reading);
    return false;
  }
  if (!answered()) {
    error = {OpenFailure::kProtocol,
             where + " did not confirm the line settings (" + std::to_string(baudRate) +
                 " baud, 8N1) within " + std::to_string(kAnswerTimeoutMs / 1000) + " s",
             "Check the server's RFC 2217 support, or use socket:// with the line set on the "
             "server."};
    return false;
  }
  if (*n.baudRate != static_cast<uint32_t>(baudRate)) {
    error = {OpenFailure::kLine,
             where + " set " + std::to_string(*n.baudRate) + " baud instead of " +
                 std::to_string(baudRate),
             "Choose a rate that the server's serial port can make."};
    return false;
  }
  if (*n.dataSize != 8 || *n.parity != kParityNone || *n.stopSize != kOneStopBit) {
    error = {OpenFailure::kLine,
             where + " did not take 8 data bits, no parity and one stop bit (it answered " +
                 std::to_string(*n.dataSize) + ", parity " + std::to_string(*n.parity) +
                 ", stop size " + std::to_string(*n.stopSize) + ")",
             "Check the server's serial port settings."};
    return false;
  }
  roundTrip =
      std::min(optionTrip, std::chrono::duration_cast<Microseconds>(n.baudAnsweredAt - asked));
  return true;
}

// A raw port has no negotiation: one status request to the module measures the round trip. A
// telnet server's own first words show up here too.
bool MeasureRawSocket(Socket socket, const NetworkAddress& address, Microseconds connectTime,
                      OpenReading& reading, Microseconds& roundTrip, bool& answered,
                      SerialOpenError& error) {
  const std::string where = NetworkPortText(address);
  // What a previous client left in the server comes first: dropped before the request, so that
  // it is not taken for the answer (a telnet server's first words are kept for the check below).
  if (!DropUntilSilent(socket, 2 * connectTime, reading)) {
    error = ClosedDuringOpen(where, reading);
    return false;
  }
  uint8_t probe[kFrameOverhead];
  EncodeFrame(CMD_GET_STATUS, nullptr, 0, probe);
  const Clock::time_point sent = Clock::now();
  if (!SendLocked(socket, std::vector<uint8_t>(probe, probe + sizeof probe))) {
    error = ClosedDuringOpen(where, reading);
    return false;
  }
  if (!ReceiveUntil(
          socket, sent + std::chrono::milliseconds(kAnswerTimeoutMs),
          [&reading] { return reading.firstData.has_value(); }, reading)) {
    error = ClosedDuringOpen(where, reading);
    return false;
  }
  const std::vector<uint8_t>& firstBytes = reading.firstBytes;
  if (firstBytes.size() >= 2 && firstBytes[0] == telnet::kIac && firstBytes[1] >= telnet::kWill) {
    error = {OpenFailure::kProtocol, where + " speaks telnet: it is an RFC 2217 (or telnet) port",
             "Use rfc2217://" + where.substr(where.find("://") + 3) + " for it."};
    return false;
  }
  answered = reading.firstData.has_value();
  roundTrip =
      answered ? std::chrono::duration_cast<Microseconds>(*reading.firstData - sent) : connectTime;
  return true;
}

}  // namespace

bool PortOpen() { return g_socket.load() != kNoSocket; }

bool OpenPort(const std::wstring& portName, int baudRate, SerialOpenError& error) {
  NetworkAddress address;
  if (!ParseNetworkPortName(portName, address, error.cause)) {
    error.kind = OpenFailure::kNoSuchPort;
    error.remedy = "Write it as rfc2217://HOST:PORT or socket://HOST:PORT.";
    return false;
  }
  const Clock::time_point connecting = Clock::now();
  const Socket socket = Connect(address, kConnectTimeoutMs, error);
  if (socket == kNoSocket) return false;
  const Microseconds connectTime =
      std::chrono::duration_cast<Microseconds>(Clock::now() - connecting);

  const bool rfc2217 = address.mode == NetworkMode::kRfc2217;
  g_telnet.store(rfc2217);
  g_decoder.Reset();
  g_negotiator.Start(socket);
  Microseconds roundTrip{0};
  bool moduleAnswered = true;
  OpenReading reading;
  const bool ready = rfc2217
                         ? NegotiateComPort(socket, address, baudRate, reading, roundTrip, error)
                         : MeasureRawSocket(socket, address, connectTime, reading, roundTrip,
                                            moduleAnswered, error);
  if (!ready) {
    Close(socket);
    return false;
  }
  // Quiet until the line has been silent for a round trip: what comes now is the rest of the
  // measuring answer, or was sent before this client was there.
  if (!DropUntilSilent(socket, roundTrip, reading)) {
    error = ClosedDuringOpen(NetworkPortText(address), reading);
    Close(socket);
    return false;
  }

  const Microseconds added = 2 * roundTrip;
  g_note = NetworkPortText(address) + ": network round trip " + Milliseconds(roundTrip) +
           (moduleAnswered ? "" : " (the connection's; the module did not answer)") + ", " +
           Milliseconds(added) + " added to every time-out" +
           (rfc2217 ? "." : "; the line's rate is the server's.");
  g_addedWaitUs.store(added.count());
  g_stretchUntilUs.store(0);
  g_lineFailed.store(false);
  g_socket.store(socket);
  return true;
}

void ClosePort() {
  const Socket socket = g_socket.load();
  g_gate.ShutAndWait([socket] { Shutdown(socket); });
  g_socket.store(kNoSocket);
  Close(socket);
  g_note.clear();
  g_addedWaitUs.store(0);
  g_gate.Reopen();
}

bool LineLost() {
  if (g_lineFailed.load()) return true;
  PortUse use(g_gate);
  if (!use) return false;
  const Socket socket = g_socket.load();
  return socket != kNoSocket && PeerGone(socket);
}

#ifndef _WIN32
bool AwaitLineLoss(int stopFd) {
  PortUse use(g_gate);
  if (!use) return false;
  const Socket socket = g_socket.load();
  if (socket == kNoSocket) return false;
  if (!AwaitHangUp(socket, stopFd) || g_gate.Closing()) return false;
  g_lineFailed.store(true);
  return true;
}
#endif

int Read(uint8_t* buffer, int maximum, int timeoutMs) {
  if (buffer == nullptr || maximum <= 0) return -1;
  PortUse use(g_gate);
  if (!use) return -1;
  const Socket socket = g_socket.load();
  if (socket == kNoSocket) return -1;
  std::lock_guard<std::mutex> lock(g_readMutex);

  // The first wait after a request also waits out the trip there and back.
  const int64_t start = NowUs();
  const int64_t waitUs = static_cast<int64_t>(timeoutMs > 0 ? timeoutMs : 1) * 1000;
  const int64_t deadline = std::max(start, g_stretchUntilUs.load()) + waitUs;
  for (;;) {
    const int n = ReceiveData(socket, buffer, maximum);
    if (n > 0) return n;
    if (n == kGone) {
      if (!g_gate.Closing()) g_lineFailed.store(true);
      return -1;
    }
    if (g_gate.Closing()) return -1;
    const int64_t leftUs = deadline - NowUs();
    if (leftUs <= 0) return 0;
    const int waitMs = static_cast<int>(std::min<int64_t>((leftUs + 999) / 1000, kWaitSliceMs));
    if (WaitFor(socket, false, waitMs) == Wait::kFailed) return -1;
  }
}

int Write(const uint8_t* data, int count, int /*timeoutMs*/) {
  if (data == nullptr || count <= 0) return -1;
  PortUse use(g_gate);
  if (!use) return -1;
  const Socket socket = g_socket.load();
  if (socket == kNoSocket) return -1;
  bool sent = false;
  if (g_telnet.load() && std::find(data, data + count, telnet::kIac) != data + count) {
    std::vector<uint8_t> escaped;
    escaped.reserve(static_cast<size_t>(count) + 16);
    telnet::AppendEscaped(escaped, data, static_cast<size_t>(count));
    sent = SendLocked(socket, escaped);
  } else {
    std::lock_guard<std::mutex> lock(g_sendMutex);
    sent = SendAll(socket, data, static_cast<size_t>(count));
  }
  if (!sent) return -1;
  g_stretchUntilUs.store(NowUs() + g_addedWaitUs.load());
  return count;
}

void DiscardInput() {
  PortUse use(g_gate);
  if (!use) return;
  const Socket socket = g_socket.load();
  if (socket == kNoSocket) return;
  // The server's buffer of what the device sent; its answer comes later and is ignored.
  if (g_telnet.load())
    SendLocked(socket,
               telnet::Subnegotiation(telnet::kComPortOption, {kPurgeData, kPurgeServerReceive}));
  std::lock_guard<std::mutex> lock(g_readMutex);
  uint8_t scrap[4096];
  // What has already come is dropped; bounded, so that a stream that never stops cannot hold it.
  for (int i = 0; i < 256 && !g_gate.Closing(); ++i) {
    const int n = ReceiveData(socket, scrap, sizeof scrap);
    if (n == kGone) {
      g_lineFailed.store(true);
      break;
    }
    // Nothing, or only telnet bytes: done once nothing more waits.
    if (n == 0 && WaitFor(socket, false, 0) != Wait::kReady) break;
  }
}

std::string OpenNote() { return g_note; }

int AddedWaitMicroseconds() { return static_cast<int>(g_addedWaitUs.load()); }

}  // namespace orlin::serial::net
