// What the entries that drive the console's operations share: field texts from the input, the
// folder the files are named in, and the checks that every operation must pass.
// Single-threaded, like every entry.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "input_reader.h"
#include "log_sink.h"
#include "protocol_model.h"

namespace orlin::fuzz {

// A field as typed: 1 byte length, then one byte per character. Printable ASCII, tab and
// newline stand for themselves; any other byte is a digit, so that numbers come often.
std::wstring FieldText(InputReader& in);

// The absolute folder that the transfer targets' files are named in; they live in memory
// (memory_files.h), so the folder need not exist.
const std::filesystem::path& FilesFolder();

// The lines an operation logs, kept as they come and read in place (one thread, no lock, no
// copy): a run with many notes logs many lines, and each copy is an allocation.
class RecordedLog : public ops::LogSink {
 public:
  void Line(const std::wstring& text) override { lines.push_back(text); }
  std::vector<std::wstring> lines;
};

// The log against the lines the model expects, line for line.
void CheckLines(const std::vector<std::wstring>& actual, const std::vector<std::wstring>& expected);

// The note lines of the notes the model handed out, in order.
std::vector<std::wstring> NoteLines(const model::Link& link);

// After any operation: BusyFlag down, the link free, EnrollDirection back at 0.
void CheckAtRest();

}  // namespace orlin::fuzz
