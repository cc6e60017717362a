// Checks shared by the entries: the real link against the model's, and a note hook that records.
#pragma once

#include <vector>

#include "protocol_model.h"
#include "stream_transport.h"

namespace orlin::fuzz {

// Same reads, same bytes taken and read ahead, same write calls.
void CheckSameTraffic(const StreamTransport& transport, const model::Link& link);

// NoteHook that records every call; the block is read whole, so a short one shows up.
class NoteRecorder {
 public:
  NoteRecorder();  // installs itself as NoteHook
  ~NoteRecorder();
  NoteRecorder(const NoteRecorder&) = delete;
  NoteRecorder& operator=(const NoteRecorder&) = delete;
  const std::vector<model::Note>& Notes() const { return notes_; }

 private:
  static void Hook(int noteId, const uint8_t* data, uint8_t direction);
  std::vector<model::Note> notes_;
};

}  // namespace orlin::fuzz
