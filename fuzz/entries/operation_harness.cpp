/*
 * Builds typed field texts from fuzz input, then checks what an operation left behind: its log
 * lines against the expected ones, and the process-wide flags against their resting values.
 */
#include "operation_harness.h"

#include <algorithm>

#include "link_claim.h"
#include "note_line.h"
#include "fuzz_check.h"
#include "protocol.h"

namespace orlin::fuzz {
namespace fs = std::filesystem;

std::wstring FieldText(InputReader& in) {
  std::wstring text;
  // The length byte is only an upper limit: 200 with 5 bytes left gives five characters.
  for (uint8_t b : in.Take(in.Byte())) {
    const bool itself = (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n';
    // For example, 0x80 is 128, and 128 % 10 is 8, so it becomes the digit 8.
    text.push_back(static_cast<wchar_t>(itself ? b : '0' + b % 10));
  }
  return text;
}

const fs::path& FilesFolder() {
  static const fs::path folder = fs::absolute(fs::temp_directory_path() / "orlin-fuzz-files");
  return folder;
}

void CheckLines(const RecordedLog& actual, const std::vector<std::wstring>& expected) {
  Check(actual.Count() == expected.size(),
        "the log has the lines the rules give, no more and no fewer");
  bool same = true;
  for (size_t i = 0; i < expected.size() && same; ++i) same = actual.At(i) == expected[i];
  Check(same, "every log line is the one the rules give, in order");
}

std::vector<std::wstring> NoteLines(const model::Link& link) {
  std::vector<std::wstring> lines;
  for (const model::Note& note : link.notes)
    lines.push_back(ops::NoteLine(note.id, note.block.data(), note.direction));
  return lines;
}

void CheckAtRest() {
  // These outlive a run within the process, so a leftover value would carry into the next input.
  Check(BusyFlag.load() == 0, "BusyFlag is down after every operation");
  Check(!ops::LinkInUse(), "the link is free after every operation");
  Check(EnrollDirection.load() == 0, "EnrollDirection is back at 0 after every operation");
}

}  // namespace orlin::fuzz
