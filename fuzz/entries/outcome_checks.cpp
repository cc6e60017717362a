/*
 * Compares what the real transport did with what the model's Link did, and records note hook calls
 * for as long as a NoteRecorder lives. Hook is static and reaches the live recorder through
 * g_recorder, which the constructor sets and the destructor clears, so at most one recorder may
 * exist at a time.
 */
#include "outcome_checks.h"

#include <cstring>

#include "fuzz_check.h"
#include "protocol.h"
#include "read_ahead.h"

namespace orlin::fuzz {
namespace {
NoteRecorder* g_recorder = nullptr;
}

void CheckSameTraffic(const StreamTransport& transport, const model::Link& link) {
  Check(transport.Reads() == link.Reads(),
        "reads go field by field, in slices, as the reading rule says");
  Check(transport.Taken() == link.Taken(), "no byte is taken beyond the frame in progress");
  Check(static_cast<size_t>(ReadAheadBuffered()) == link.Buffered(),
        "the bytes read ahead wait in the buffer for the next receive");
  Check(transport.Writes() == link.Writes(),
        "frames are written as header, payload and check byte");
}

NoteRecorder::NoteRecorder() {
  Check(g_recorder == nullptr, "one note recorder at a time");
  g_recorder = this;
  NoteHook = &Hook;
}

NoteRecorder::~NoteRecorder() {
  // The hook goes first, so that it is never installed while g_recorder is null.
  NoteHook = nullptr;
  g_recorder = nullptr;
}

void NoteRecorder::Hook(int noteId, const uint8_t* data, uint8_t direction) {
  Check(data != nullptr, "a note comes with its block");
  Check(direction == EnrollDirection.load(), "a note carries the current direction");
  model::Note note;
  note.id = noteId;
  note.direction = direction;
  std::memcpy(note.block.data(), data, note.block.size());
  g_recorder->notes_.push_back(note);
}

}  // namespace orlin::fuzz
