// The hooks of a link over the serial port, in one place for every program that opens one.
#pragma once

#include "protocol.h"
#include "serial_port.h"

// SerialWrite, SerialRead and SerialDiscardInput, with the notes going to `note` (none: dropped).
constexpr LinkHooks SerialLinkHooks(NoteHookFn note = nullptr) {
  return {&SerialWrite, &SerialRead, note, &SerialDiscardInput};
}
