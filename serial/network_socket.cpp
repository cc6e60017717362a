/*
 * Makes TCP connections and moves bytes over them without blocking, with the differences between
 * Winsock and POSIX sockets held in small helpers at the top. Connect hands the caller a connected
 * socket, which the caller owns until Close. Receive and Send return at once, and after
 * kWouldBlock WaitFor tells when another try is worthwhile. Errors while connecting become a cause
 * and often a remedy for the operator; later ones shrink to kGone. The only state kept here is the
 * result of starting Winsock.
 */
#include "network_socket.h"

#include "poll_wait.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, which it needs.
#include <mstcpip.h>
#else
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace orlin::serial::net {

namespace {

using Clock = WaitClock;

// Keep-alive: the first probe after 5 s of silence, then every 2 s; 3 unanswered end it.
constexpr int kKeepIdleSeconds = 5;
constexpr int kKeepIntervalSeconds = 2;
// Used in the POSIX half only: the Windows keep-alive call takes the two times but no count.
constexpr int kKeepCount = 3;

#ifdef _WIN32
int LastError() { return WSAGetLastError(); }
bool WouldBlock(int code) { return code == WSAEWOULDBLOCK; }
bool Interrupted(int code) { return code == WSAEINTR; }
int PollSockets(WSAPOLLFD* fds, ULONG count, int timeoutMs) {
  return WSAPoll(fds, count, timeoutMs);
}
using PollFd = WSAPOLLFD;
constexpr short kReadable = POLLRDNORM;
constexpr short kWritable = POLLWRNORM;
constexpr int kRefused = WSAECONNREFUSED;
constexpr int kTimedOutCode = WSAETIMEDOUT;
bool Unreachable(int code) { return code == WSAENETUNREACH || code == WSAEHOSTUNREACH; }

// The trailing line break and full stop are cut because the text goes inside brackets in a longer
// message. A code the system has no text for leaves length 0 and gives the number alone.
std::string SystemText(int code) {
  char text[256] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
  while (length > 0 &&
         (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.'))
    --length;
  return "error " + std::to_string(code) +
         (length > 0 ? " (" + std::string(text, length) + ")" : "");
}

// Opens that race here start Winsock once, and the others wait for the result. It is kept, so a
// failed start is reported again by each later call and not retried.
bool StartSockets(std::string& error) {
  static std::once_flag started;
  static int result = 0;
  std::call_once(started, [] {
    WSADATA data;
    result = WSAStartup(MAKEWORD(2, 2), &data);
  });
  if (result != 0) error = "Winsock does not start: " + SystemText(result);
  return result == 0;
}

bool MakeNonBlocking(Socket socket) {
  u_long on = 1;
  return ioctlsocket(socket, FIONBIO, &on) == 0;
}

void SetKeepAlive(Socket socket) {
  const BOOL on = TRUE;
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
  // The times are in milliseconds here, 5000 and 2000; the leading 1 switches the probes on.
  tcp_keepalive values{1, kKeepIdleSeconds * 1000, kKeepIntervalSeconds * 1000};
  DWORD returned = 0;
  // Not every stack takes the times; the default keep-alive then still runs.
  WSAIoctl(socket, SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned, nullptr,
           nullptr);
}

void CloseRaw(Socket socket) { closesocket(socket); }
#else
int LastError() { return errno; }
// A non-blocking connect under way reports EINPROGRESS on POSIX but WSAEWOULDBLOCK on Windows;
// counting it here lets ConnectOne ask one question on both.
bool WouldBlock(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINPROGRESS; }
bool Interrupted(int code) { return code == EINTR; }
int PollSockets(pollfd* fds, nfds_t count, int timeoutMs) { return poll(fds, count, timeoutMs); }
using PollFd = pollfd;
constexpr short kReadable = POLLIN;
constexpr short kWritable = POLLOUT;
constexpr int kRefused = ECONNREFUSED;
constexpr int kTimedOutCode = ETIMEDOUT;
bool Unreachable(int code) { return code == ENETUNREACH || code == EHOSTUNREACH; }
std::string SystemText(int code) { return std::strerror(code); }
bool StartSockets(std::string&) { return true; }

// The flags already set are kept. Close-on-exec stops a child program from inheriting the socket
// and holding the connection open after Close.
bool MakeNonBlocking(Socket socket) {
  const int flags = fcntl(socket, F_GETFL);
  return flags >= 0 && fcntl(socket, F_SETFL, flags | O_NONBLOCK) == 0 &&
         fcntl(socket, F_SETFD, FD_CLOEXEC) == 0;
}

void SetKeepAlive(Socket socket) {
  const int on = 1;
  setsockopt(socket, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
#ifdef TCP_KEEPIDLE
  const int idle = kKeepIdleSeconds, interval = kKeepIntervalSeconds, count = kKeepCount;
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(socket, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
#endif
#ifdef TCP_USER_TIMEOUT
  // Sent bytes that stay unacknowledged this long end the connection too.
  const unsigned int unacknowledgedMs =
      (kKeepIdleSeconds + kKeepIntervalSeconds * kKeepCount) * 1000;
  // (5 + 2 * 3) * 1000 = 11000 ms, the same span keep-alive needs to give up on an idle
  // connection. Keep-alive alone does not cover data that is still waiting for its
  // acknowledgement.
  setsockopt(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, &unacknowledgedMs, sizeof unacknowledgedMs);
#endif
}

void CloseRaw(Socket socket) { close(socket); }
#endif

// The brackets keep an IPv6 host apart from the port: [::1]:4001, not ::1:4001.
std::string Where(const NetworkAddress& address) {
  return address.host.find(':') != std::string::npos
             ? "[" + address.host + "]:" + std::to_string(address.port)
             : address.host + ":" + std::to_string(address.port);
}

// One address: 0 once connected, else the system's error code (kTimedOutCode past deadline).
int ConnectOne(const addrinfo& info, Clock::time_point deadline, Socket& connected) {
  // From here each failing path closes the socket itself; connected is set only on success, so the
  // caller never has to clean up.
  const Socket socket = ::socket(info.ai_family, info.ai_socktype, info.ai_protocol);
  if (socket == kNoSocket) return LastError();
  if (!MakeNonBlocking(socket)) {
    // Read before CloseRaw, which may overwrite the system's last error.
    const int code = LastError();
    CloseRaw(socket);
    return code;
  }
  if (::connect(socket, info.ai_addr, static_cast<int>(info.ai_addrlen)) != 0) {
    const int code = LastError();
    if (!WouldBlock(code)) {
      CloseRaw(socket);
      return code;
    }
    for (;;) {
      // Worked out anew on each pass, so an interrupted wait does not lengthen the total.
      // RemainingMs rounds up, so 0 means that the deadline has really passed.
      const int waitMs = RemainingMs(deadline);
      if (waitMs == 0) {
        CloseRaw(socket);
        return kTimedOutCode;
      }
#ifdef _WIN32
      // WSAPoll does not report a failed connect on every Windows; select does.
      fd_set writable, failed;
      // select overwrites its sets, so they are filled again for each pass. Winsock reports a
      // failed connect in the third set, not among the writable sockets.
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(socket, &writable);
      FD_SET(socket, &failed);
      // 2500 ms becomes 2 s and 500000 microseconds.
      timeval wait{waitMs / 1000, (waitMs % 1000) * 1000};
      const int ready = select(0, nullptr, &writable, &failed, &wait);
#else
      pollfd watched{socket, POLLOUT, 0};
      const int ready = poll(&watched, 1, waitMs);
#endif
      if (ready < 0 && Interrupted(LastError())) continue;
      if (ready <= 0) continue;
      break;
    }
    // The wait tells only that the attempt has ended. SO_ERROR tells how: 0 when connected, else
    // the code, such as kRefused.
    int result = 0;
    socklen_t length = sizeof result;
    if (getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&result), &length) != 0)
      result = LastError();
    if (result != 0) {
      CloseRaw(socket);
      return result;
    }
  }
  const int on = 1;
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  SetKeepAlive(socket);
  connected = socket;
  return 0;
}

}  // namespace

Socket Connect(const NetworkAddress& address, int timeoutMs, SerialOpenError& error) {
  std::string startError;
  if (!StartSockets(startError)) {
    error = {OpenFailure::kOther, startError, {}};
    return kNoSocket;
  }
  const std::string where = Where(address);
  addrinfo hints{};
  // Both IPv4 and IPv6 addresses are asked for, and they are tried in the order the resolver
  // gives.
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(address.port);
  if (const int rc = getaddrinfo(address.host.c_str(), service.c_str(), &hints, &found); rc != 0) {
#ifdef _WIN32
    // On Windows getaddrinfo returns Winsock error codes, which SystemText can look up.
    const std::string why = SystemText(rc);
#else
    // EAI_SYSTEM only says that the real cause is in errno; the other codes have their own texts.
    const std::string why = rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc);
#endif
    error = {OpenFailure::kNoSuchPort, "cannot find the host " + address.host + ": " + why,
             "Check the host's name (or give its address), and that this machine reaches a name "
             "server."};
    return kNoSocket;
  }
  // One deadline for all the addresses, counted from the end of the lookup. With 3000 ms, a first
  // address that refuses after 200 ms leaves 2800 ms for the rest.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  int lastCode = 0;
  Socket socket = kNoSocket;
  for (const addrinfo* info = found; info != nullptr && socket == kNoSocket; info = info->ai_next) {
    lastCode = ConnectOne(*info, deadline, socket);
    // The time is shared, so a time-out ends the search; after other errors the next address gets
    // its turn.
    if (lastCode == kTimedOutCode) break;
  }
  // Not before the loop ends, since info points into this list.
  freeaddrinfo(found);
  if (socket != kNoSocket) return socket;

  // lastCode belongs to the last address tried, so the message speaks for that one and earlier
  // errors are dropped.
  if (lastCode == kRefused) {
    error = {OpenFailure::kNetwork,
             "the connection to " + where + " was refused: nothing listens there",
             "Is ser2net (or the device server) running on " + address.host + ", and is " +
                 std::to_string(address.port) + " the port of its accepter?"};
  } else if (lastCode == kTimedOutCode) {
    error = {OpenFailure::kNetwork,
             "no answer from " + where + " within " + std::to_string(timeoutMs / 1000) + " s",
             "Check that " + address.host +
                 " is up and reachable from here, and that no firewall drops the port."};
  } else if (Unreachable(lastCode)) {
    error = {OpenFailure::kNetwork, where + " is unreachable: " + SystemText(lastCode),
             "Check the network and the address (ping " + address.host + ")."};
  } else {
    error = {OpenFailure::kNetwork, "cannot connect to " + where + ": " + SystemText(lastCode), {}};
  }
  return kNoSocket;
}

// count must be above 0: recv with no room also returns 0, which would read here as a closed
// connection.
int Receive(Socket socket, uint8_t* buffer, int count) {
  for (;;) {
    const auto n = recv(socket, reinterpret_cast<char*>(buffer), count, 0);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return kGone;  // an orderly close
    const int code = LastError();
    if (Interrupted(code)) continue;
    return WouldBlock(code) ? kWouldBlock : kGone;
  }
}

// A short count is normal when the socket's buffer is nearly full; the caller has to send the rest
// from data plus the count.
int Send(Socket socket, const uint8_t* data, int count) {
#ifdef MSG_NOSIGNAL
  constexpr int kFlags = MSG_NOSIGNAL;  // a closed peer is an error here, not a SIGPIPE
#else
  constexpr int kFlags = 0;
#endif
  for (;;) {
    const auto n = send(socket, reinterpret_cast<const char*>(data), count, kFlags);
    if (n > 0) return static_cast<int>(n);
    if (n == 0) return kWouldBlock;
    const int code = LastError();
    if (Interrupted(code)) continue;
    return WouldBlock(code) ? kWouldBlock : kGone;
  }
}

Wait WaitFor(Socket socket, bool writable, int timeoutMs) {
  // Without a bound the deadline is only a placeholder: the loop then passes -1 to the poll and
  // never computes a remainder. A timeoutMs of 0 is a single look.
  const Clock::time_point deadline = timeoutMs < 0
                                         ? Clock::time_point::max()
                                         : Clock::now() + std::chrono::milliseconds(timeoutMs);
  PollFd watched{};
  watched.fd = socket;
  watched.events = writable ? kWritable : kReadable;
  for (;;) {
    const int waitMs = timeoutMs < 0 ? -1 : RemainingMs(deadline);
    watched.revents = 0;
    const int ready = PollSockets(&watched, 1, waitMs);
    if (ready < 0) {
      if (Interrupted(LastError())) continue;
      return Wait::kFailed;
    }
    if (ready == 0) {
      // Only an empty poll with nothing left to wait for is a time-out. One that wakes early goes
      // round again for the remainder.
      if (waitMs == 0) return Wait::kTimedOut;
      continue;
    }
    // The descriptor is not open. Without this the caller would be told to go ahead on a socket
    // that does not exist.
    if ((watched.revents & POLLNVAL) != 0) return Wait::kFailed;
    return Wait::kReady;  // readable, writable, hung up or failed: the next call tells
  }
}

#ifndef _WIN32
bool AwaitHangUp(Socket socket, int stopFd) {
  // POLLIN is left out for the socket, so arriving bytes do not wake this wait. POLLRDHUP reports
  // the peer's close even while unread bytes are still queued.
  pollfd watched[2] = {{socket, POLLRDHUP, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    if (PollUntil(watched, 2, std::nullopt) < 0) return false;
    // Tested before the socket, so a stop wins when both happen together.
    if (watched[1].revents != 0) return false;
    if ((watched[0].revents & POLLNVAL) != 0) return false;
    if ((watched[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
  }
}
#endif

bool PeerGone(Socket socket) {
  PollFd watched{};
  watched.fd = socket;
  watched.events = kReadable;
  // Nothing to report means still connected, and so does a poll that fails.
  if (PollSockets(&watched, 1, 0) <= 0) return false;
#ifndef _WIN32
  // These are reported without being asked for, and they count as gone even if unread bytes
  // remain.
  if ((watched.revents & (POLLHUP | POLLERR)) != 0) return true;
#endif
  // Readable: bytes, or the end of the stream (a peek of 0) or an error.
  char byte = 0;
  // The peek leaves the byte for the next Receive. Bytes still queued ahead of an orderly close
  // give false; the close shows once they have been read.
  const auto n = recv(socket, &byte, 1, MSG_PEEK);
  if (n > 0) return false;
  return n == 0 || !WouldBlock(LastError());
}

// Separate from Close so that threads still waiting can be woken and leave first, while the
// descriptor cannot yet be reused.
void Shutdown(Socket socket) {
#ifdef _WIN32
  shutdown(socket, SD_BOTH);
#else
  shutdown(socket, SHUT_RDWR);
#endif
}

// Call it once no thread uses the socket: the system may give the same number to the next one
// opened, and a late call would then reach the wrong connection.
void Close(Socket socket) { CloseRaw(socket); }

}  // namespace orlin::serial::net
