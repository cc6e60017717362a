#include "output.h"

#include <string>

#include "console_io.h"
#include "interrupt.h"
#include "progress_bar.h"

namespace orlin::cli {

void Output::EndProgressLocked() {
  if (!progressOpen_) return;
  WriteUtf8(err_, "\n");
  std::fflush(err_);
  progressOpen_ = false;
}

void Output::WriteOut(std::string_view utf8) {
  if (outClosed_) return;
  WriteUtf8(out_, utf8);
  if (std::fflush(out_) != 0 || std::ferror(out_)) {
    outClosed_ = true;
    NoteOutputClosed();
  }
}

void Output::Line(std::string_view utf8) {
  std::lock_guard<std::mutex> lock(mutex_);
  EndProgressLocked();
  std::string line(utf8);
  line.push_back('\n');
  WriteOut(line);
}

void Output::Text(std::string_view utf8) {
  std::lock_guard<std::mutex> lock(mutex_);
  EndProgressLocked();
  WriteOut(utf8);
}

bool Output::OutputClosed() {
  std::lock_guard<std::mutex> lock(mutex_);
  return outClosed_;
}

void Output::Error(std::string_view utf8) {
  std::lock_guard<std::mutex> lock(mutex_);
  EndProgressLocked();
  std::string line(utf8);
  line.push_back('\n');
  WriteUtf8(err_, line);
  std::fflush(err_);
}

void Output::Progress(uint64_t done, uint64_t total) {
  if (!showProgress_) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Standard output may be the same terminal: whatever waits there goes first.
  if (!outClosed_) std::fflush(out_);
  WriteUtf8(err_, "\r" + ProgressText(done, total));
  progressOpen_ = true;
  if (done >= total) EndProgressLocked();
  std::fflush(err_);
}

void Output::EndProgress() {
  std::lock_guard<std::mutex> lock(mutex_);
  EndProgressLocked();
}

}  // namespace orlin::cli
