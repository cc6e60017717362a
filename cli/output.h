// Where the tool writes: log lines on standard output, messages, the progress bar and trace
// lines on standard error.
//
// The progress bar is one line redrawn in place (carriage return); anything else written while
// it stands first ends that line, so the bar never runs into other text.
//
// A standard output that cannot be written (its reader went away) is written no more, and the
// interrupt handler hears of it once (NoteOutputClosed), so the command ends as on a signal.
//
// Threads: every call takes a lock, so the note hook, the trace hooks and the main thread may
// write in any order.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace orlin::cli {

class Output {
 public:
  // showProgress: whether Progress() draws anything (standard error is a terminal).
  Output(std::FILE* out, std::FILE* err, bool showProgress)
      : out_(out), err_(err), showProgress_(showProgress) {}

  // One line on standard output, flushed at once (notes show as they arrive, also in a pipe).
  void Line(std::string_view utf8);
  // Text on standard output as it is (help, JSON), flushed.
  void Text(std::string_view utf8);
  // One line on standard error.
  void Error(std::string_view utf8);
  // The bar for a transfer; a no-op unless showProgress. Ends its line when done reaches total.
  void Progress(uint64_t done, uint64_t total);
  // Ends a progress line that still stands (a transfer that failed half way).
  void EndProgress();
  // True once a write to standard output failed.
  bool OutputClosed();

 private:
  void EndProgressLocked();
  void WriteOut(std::string_view utf8);

  std::mutex mutex_;
  std::FILE* out_;
  std::FILE* err_;
  bool showProgress_;
  bool progressOpen_ = false;
  bool outClosed_ = false;
};

}  // namespace orlin::cli
