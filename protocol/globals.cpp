#include "protocol.h"

std::atomic<WriteHookFn> WriteHook{nullptr};
std::atomic<ReadHookFn> ReadHook{nullptr};
std::atomic<NoteHookFn> NoteHook{nullptr};
std::atomic<int> CancelFlag{0};
std::atomic<int> BusyFlag{0};
std::atomic<uint8_t> EnrollDirection{0};
