#include "protocol.h"
#include "read_ahead.h"

std::atomic<WriteHookFn> WriteHook{nullptr};
std::atomic<ReadHookFn> ReadHook{nullptr};
std::atomic<DiscardHookFn> DiscardHook{nullptr};
std::atomic<NoteHookFn> NoteHook{nullptr};
std::atomic<int> CancelFlag{0};
std::atomic<int> BusyFlag{0};
std::atomic<uint8_t> EnrollDirection{0};
std::atomic<uint32_t> FramesReceived{0};
std::atomic<uint32_t> FramesBadCheck{0};
std::atomic<uint32_t> ReceivesCancelled{0};

void OpenLink(const LinkHooks& hooks) {
  WriteHook.store(hooks.write);
  ReadHook.store(hooks.read);
  DiscardHook.store(hooks.discard);
  NoteHook.store(hooks.note);
  CancelFlag.store(0);
  BusyFlag.store(0);
  EnrollDirection.store(0);
  DropReadAhead();  // bytes of an earlier transport are no part of this one's stream
}

void CloseLink(const LinkHooks& remaining) {
  WriteHook.store(remaining.write);
  ReadHook.store(remaining.read);
  DiscardHook.store(remaining.discard);
  NoteHook.store(remaining.note);
  DropReadAhead();
}
