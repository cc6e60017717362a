// What the entries that drive the console's operations share: field texts from the input, a
// scratch folder for the files, and the checks that every operation must pass.
// Single-threaded, like every entry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "input_reader.h"
#include "protocol_model.h"

namespace orlin::fuzz {

// A field as typed: 1 byte length, then one byte per character. Printable ASCII, tab and
// newline stand for themselves; any other byte is a digit, so that numbers come often.
std::wstring FieldText(InputReader& in);

// An empty folder of this process for the files of one run, by an absolute path (in memory
// where the system has /dev/shm, or under ORLIN_FUZZ_TMPDIR); removed when the process ends.
class ScratchFolder {
 public:
  static const std::filesystem::path& Path();
  static void Clear();
  // Every entry of the folder, temporary files included, in name order.
  static std::vector<std::filesystem::path> Entries();
};

std::vector<uint8_t> FileBytes(const std::filesystem::path& path);

// The log against the lines the model expects, line for line.
void CheckLines(const std::vector<std::wstring>& actual, const std::vector<std::wstring>& expected);

// The note lines of the notes the model handed out, in order.
std::vector<std::wstring> NoteLines(const model::Link& link);

// After any operation: BusyFlag down, the link free, EnrollDirection back at 0.
void CheckAtRest();

}  // namespace orlin::fuzz
