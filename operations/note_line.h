// The module's notes as log lines, and the note hook that routes them to the running operation.
#pragma once

#include <cstdint>
#include <string>

namespace orlin::ops {

// "[ENROLL-MIDDLE]" .. "[ENROLL-UP]" for the five pass directions, "[NOTE]" for anything else.
std::wstring DirectionTag(uint8_t direction);
// The text of a face state; 15 and above "Unknown face state".
std::wstring FaceStateText(unsigned state);

// Note 1: "%s FACE STATE: %s" with the state data16[0] + 256 * data16[1] (low byte first);
// any other note: "%s NOTE(%d)".
std::wstring NoteLine(int noteId, const uint8_t* data16, uint8_t direction);

// Install as the protocol's NoteHook once the port is open (NoteHook.store(&orlin::ops::LogNote)).
// It writes NoteLine() to the LogSink of the operation running on the calling thread; a note
// that arrives on a thread running no operation is dropped. Never blocks beyond that sink.
void LogNote(int noteId, const uint8_t* data16, uint8_t direction);

}  // namespace orlin::ops
