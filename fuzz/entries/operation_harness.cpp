#include "operation_harness.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "link_claim.h"
#include "note_line.h"
#include "fuzz_check.h"
#include "protocol.h"

namespace orlin::fuzz {
namespace fs = std::filesystem;

namespace {

fs::path MakeFolder() {
  fs::path base;
  if (const char* chosen = std::getenv("ORLIN_FUZZ_TMPDIR"); chosen != nullptr && *chosen != '\0') {
    base = chosen;
  } else {
    base = fs::temp_directory_path();
#ifndef _WIN32
    // Saved files are flushed to disk; in memory that costs the fuzzer nothing.
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) base = "/dev/shm";
#endif
  }
  base = fs::absolute(base);
  std::mt19937_64 random(std::random_device{}() ^
                         static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (;;) {
    fs::path folder = base / ("orlin-fuzz-" + std::to_string(random()));
    if (fs::create_directories(folder)) return folder;
  }
}

struct Folder {
  fs::path path = MakeFolder();
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

}  // namespace

std::wstring FieldText(InputReader& in) {
  std::wstring text;
  for (uint8_t b : in.Take(in.Byte())) {
    const bool itself = (b >= 0x20 && b <= 0x7E) || b == '\t' || b == '\n';
    text.push_back(static_cast<wchar_t>(itself ? b : '0' + b % 10));
  }
  return text;
}

const fs::path& ScratchFolder::Path() { return TheFolder().path; }

void ScratchFolder::Clear() {
  for (const fs::path& entry : Entries()) fs::remove_all(entry);
}

std::vector<fs::path> ScratchFolder::Entries() {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(Path())) entries.push_back(entry.path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::vector<uint8_t> FileBytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void CheckLines(const std::vector<std::wstring>& actual, const std::vector<std::wstring>& expected) {
  Check(actual.size() == expected.size(), "the log has the lines the rules give, no more and no fewer");
  Check(actual == expected, "every log line is the one the rules give, in order");
}

std::vector<std::wstring> NoteLines(const model::Link& link) {
  std::vector<std::wstring> lines;
  for (const model::Note& note : link.notes) lines.push_back(ops::NoteLine(note.id, note.block.data(), note.direction));
  return lines;
}

void CheckAtRest() {
  Check(BusyFlag.load() == 0, "BusyFlag is down after every operation");
  Check(!ops::LinkInUse(), "the link is free after every operation");
  Check(EnrollDirection.load() == 0, "EnrollDirection is back at 0 after every operation");
}

}  // namespace orlin::fuzz
