// The module protocol: frame link, command transaction, enrollment procedure and result texts.
//
// Plain functions over a few process-wide globals. Nothing here allocates, throws or logs.
// The transport is reached only through WriteHook, ReadHook and, where it has one, DiscardHook;
// notes go out through NoteHook.
//
// Threads: the link serves one exchange at a time and has no lock; the caller keeps exchanges
// apart. CancelFlag may be raised from any thread and is noticed before the next read slice.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "codes.h"

// Writes count (>= 1) bytes; returns the number written, negative on failure.
using WriteHookFn = int (*)(const uint8_t* data, int count, int timeoutMs);
// Reads what is waiting, 1..maximum bytes, returning as soon as there are any: it waits at most
// timeoutMs for the first byte and never for the rest of maximum. 0 when nothing came in time,
// negative on failure. The read-ahead buffer asks for all its room, so a transport that waited
// for maximum would hold the last frame of a reply for a whole time-out.
using ReadHookFn = int (*)(uint8_t* buffer, int maximum, int timeoutMs);
// Drops what the transport has received and not yet read, at once, without waiting. Optional:
// a transport without one has its waiting input read and dropped instead.
using DiscardHookFn = void (*)();
// Receives every module note: its ID, a 16-byte data block valid during the call, the enrollment
// direction.
using NoteHookFn = void (*)(int noteId, const uint8_t* data, uint8_t direction);

extern std::atomic<WriteHookFn> WriteHook;
extern std::atomic<ReadHookFn> ReadHook;
extern std::atomic<DiscardHookFn> DiscardHook;
extern std::atomic<NoteHookFn> NoteHook;
// Non-zero makes every receive end with SDK_ERR_TIMEOUT before its next read.
extern std::atomic<int> CancelFlag;
// 1 while a console exchange is on the link; RESET waits for it to fall.
extern std::atomic<int> BusyFlag;
// Direction of the current five-direction pass, 0 otherwise; handed to NoteHook with every note.
extern std::atomic<uint8_t> EnrollDirection;
// Frames ReceiveFrame has taken since the process started, and frames it dropped for a wrong
// check byte: a line where the second grows and the first does not runs at the wrong rate.
extern std::atomic<uint32_t> FramesReceived;
extern std::atomic<uint32_t> FramesBadCheck;
// Receives that CancelFlag has ended: their SDK_ERR_TIMEOUT says nothing about the line.
extern std::atomic<uint32_t> ReceivesCancelled;

// The hooks of one link: its transport, and where its notes go (none: dropped).
struct LinkHooks {
  WriteHookFn write = nullptr;
  ReadHookFn read = nullptr;
  NoteHookFn note = nullptr;
  DiscardHookFn discard = nullptr;
};

// Starts a link over these hooks once its transport is open: installs them and lowers
// CancelFlag, BusyFlag and EnrollDirection and empties the read-ahead buffer, so that no
// cancel, busy mark, pass or byte of an earlier link carries over.
void OpenLink(const LinkHooks& hooks);
// Ends the link once no exchange runs: installs `remaining`, by default no hooks at all, so that
// nothing reaches a transport that is going away. Hooks that fail by themselves once their
// transport is closed (the serial port's) may stay. The flags are left as they are; the
// read-ahead buffer is emptied.
void CloseLink(const LinkHooks& remaining = {});

// The link's read slice: every read asks for at most this long, and time-outs count in slices.
inline constexpr int kReadSliceMs = 100;

#ifdef ORLIN_FROZEN_LINK_CLOCK
// Fuzz builds: time stands still, so that no run asks the system for the time and no run's
// outcome depends on how loaded the machine is (an exchange's bound is never reached).
struct FrozenLinkClock {
  using duration = std::chrono::steady_clock::duration;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<FrozenLinkClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept { return time_point{}; }
};
using LinkClock = FrozenLinkClock;
#else
using LinkClock = std::chrono::steady_clock;
#endif

// An exchange's overall bound, counted from its request: its time-out and a margin of the same
// size, at least 1 s and at most 5 s. Notes and stray frames cannot hold an exchange past it.
int ExchangeBoundMs(int timeoutMs);

int SendFrame(uint8_t messageId, const uint8_t* payload, uint16_t length, int timeoutMs);
// On entry length holds the buffer's capacity; on success the payload length.
int ReceiveFrame(uint8_t& messageId, uint8_t* buffer, uint16_t& length, int timeoutMs);
// Returns count, or a negative code; 0 at once for count <= 0.
int ReceiveExact(uint8_t* buffer, int count, int timeoutMs);

// Drops what is already waiting on the line: empties the read-ahead buffer, then hands the rest
// to DiscardHook, once, reading nothing. Without a discard hook it reads until one read brings
// nothing or fails, at most 256 of them, none while CancelFlag is up, so a module that never
// stops cannot hold it (the last read waits a slice of 1 ms).
void DiscardInput();

// The frames an exchange waits for. Only these can fail it by their length (SDK_ERR_FRAME, the
// rest of the frame left unread); every other frame is read through by its announced length and
// dropped whatever its length, so bytes inside it cannot start a false frame.
struct FrameWanted {
  // A MSG_REPLY answering this command, or one too short to name its command; -1: none.
  int replyTo = -1;
  // MSG_DATA frames.
  bool data = false;
  // Notes, of any length, go to NoteHook (Transact's note dispatch); otherwise they are dropped.
  bool notes = false;
};

// Reads frames until a wanted one has arrived whole with a good check byte, or until the
// deadline or a field's time-out. length: in, the buffer's capacity; out, the payload length.
int AwaitFrame(const FrameWanted& wanted, uint8_t& messageId, uint8_t* buffer, uint16_t& length,
               int timeoutMs, LinkClock::time_point deadline);

// Sends one command and waits for its reply, at most ExchangeBoundMs(timeoutMs) from the request;
// notes on the way go to NoteHook, whatever their length.
// replyLength: in, the reply buffer's capacity (header bytes included); out, the data length.
int Transact(uint8_t command, const uint8_t* request, uint16_t requestLength, uint8_t* result,
             uint8_t* reply, uint16_t& replyLength, int timeoutMs);

// CMD_ENROLL runs the five-direction procedure, any other code a single-shot enrollment.
int RunEnroll(uint8_t command, bool admin, const char* name, uint8_t timeLimitSeconds,
              uint16_t* userId, uint8_t* faceDirMask);

// The text of any outcome code, one log line.
std::wstring ResultText(int code);
