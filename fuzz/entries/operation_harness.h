// What the entries that drive the console's operations share: field texts from the input, the
// folder the files are named in, and the checks that every operation must pass.
// Single-threaded, like every entry.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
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

// The lines an operation logs, kept one after the other in one text with where each ends (one
// thread, no lock). Reset keeps the storage, so that a run with many lines allocates nothing for
// them: under AddressSanitizer each allocation costs more than the line's own work.
class RecordedLog : public ops::LogSink {
 public:
  void Reset() {
    text_.clear();
    ends_.clear();
  }
  void Line(const std::wstring& text) override {
    text_ += text;
    ends_.push_back(text_.size());
  }
  size_t Count() const { return ends_.size(); }
  std::wstring_view At(size_t i) const {
    const size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::wstring_view(text_).substr(begin, ends_[i] - begin);
  }

 private:
  std::wstring text_;
  std::vector<size_t> ends_;
};

// The log against the lines the model expects, line for line.
void CheckLines(const RecordedLog& actual, const std::vector<std::wstring>& expected);

// The note lines of the notes the model handed out, in order.
std::vector<std::wstring> NoteLines(const model::Link& link);

// After any operation: BusyFlag down, the link free, EnrollDirection back at 0.
void CheckAtRest();

}  // namespace orlin::fuzz
