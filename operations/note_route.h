// Internal: which LogSink the note hook writes to on this thread.
#pragma once

#include "log_sink.h"

namespace orlin::ops::detail {

// While alive, notes that NoteHook receives on this thread go to `sink`.
class NoteRoute {
 public:
  explicit NoteRoute(LogSink& sink);
  ~NoteRoute();
  NoteRoute(const NoteRoute&) = delete;
  NoteRoute& operator=(const NoteRoute&) = delete;

 private:
  LogSink* previous_;
};

}  // namespace orlin::ops::detail
