// Internal: the TCP socket of a network port, the same calls over POSIX sockets and Winsock.
//
// The socket is non-blocking for its whole life; waits are poll()s with a bound.
#pragma once

#include <cstdint>
#include <string>

#include "network_port_name.h"
#include "serial_port.h"

namespace orlin::serial::net {

#ifdef _WIN32
using Socket = uintptr_t;  // a SOCKET
#else
using Socket = int;
#endif
inline constexpr Socket kNoSocket = static_cast<Socket>(-1);

// Resolves the host and connects to the first of its addresses that answers, within timeoutMs
// in all. The socket sends small writes at once (no Nagle), and keep-alive probes soon find a
// peer that has gone. kNoSocket on failure, error naming the cause and the remedy.
Socket Connect(const NetworkAddress& address, int timeoutMs, SerialOpenError& error);

inline constexpr int kWouldBlock = 0;
inline constexpr int kGone = -1;  // closed or reset by the peer, or the socket failed

// At most count bytes that are waiting, without waiting: the count, kWouldBlock, or kGone.
int Receive(Socket socket, uint8_t* buffer, int count);
// As many of count bytes as the socket takes now: the count taken, kWouldBlock, or kGone.
int Send(Socket socket, const uint8_t* data, int count);

enum class Wait { kReady, kTimedOut, kFailed };
// Until the socket is readable (writable), has hung up (the next call says kGone), or timeoutMs
// (< 0: no bound) has passed.
Wait WaitFor(Socket socket, bool writable, int timeoutMs);

#ifndef _WIN32
// Blocks until the peer closes or resets the connection (true) or stopFd becomes readable
// (false). Reads are not disturbed.
bool AwaitHangUp(Socket socket, int stopFd);
#endif

// Whether the peer has closed or reset the connection, without waiting and without taking a
// byte.
bool PeerGone(Socket socket);

// Breaks every wait on the socket (they see a hang-up); the socket stays valid until Close.
void Shutdown(Socket socket);
void Close(Socket socket);

}  // namespace orlin::serial::net
