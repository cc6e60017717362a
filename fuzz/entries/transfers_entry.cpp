// The snapshot and template transfers as operations (console/operations/transfers.h), over any
// reply stream: their chunk loops, log lines, progress and files against the model.
//
// Snapshot input: 1 byte flags (bit 0 note hook installed, bit 1 a file is chosen, bit 2
// CancelFlag up beforehand); 3 bytes transport options; the stream.
// Template input: 1 byte flags (bit 0 download rather than upload, bit 1 note hook installed,
// bit 2 a file is chosen, bit 3 CancelFlag up beforehand, bit 4 the chosen file to send does not
// exist); the ID field (FieldText); download: 2 bytes file length (big-endian, at most 12288)
// and the file's bytes; 3 bytes transport options; the stream.
#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "big_endian.h"
#include "buffer.h"
#include "fixed_prompt.h"
#include "input_rules.h"
#include "note_line.h"
#include "outcome.h"
#include "transfers.h"
#include "fuzz_check.h"
#include "fuzz_entries.h"
#include "input_reader.h"
#include "memory_files.h"
#include "operation_harness.h"
#include "operations_model.h"
#include "outcome_checks.h"
#include "stream_transport.h"
#include "protocol.h"

namespace orlin::fuzz {
namespace {

namespace fs = std::filesystem;
using model::Bytes;
using Lines = std::vector<std::wstring>;
using Steps = std::vector<std::pair<uint64_t, uint64_t>>;

constexpr uint32_t kChunk = 4000;
// Announced image sizes above this are refused as if memory ran out: a run may not take
// gigabytes because the module said so, and the refusal is a path worth running too.
constexpr uint64_t kAllocationLimit = 64 * 1024;
constexpr uint32_t kTemplateSize = 4128;
constexpr size_t kLongestFileToSend = 12288;

// What the model expects of one transfer.
struct Expected {
  Lines lines;
  Steps progress;
  bool asked = false;          // a file dialog was shown
  std::optional<Bytes> saved;  // the file that must stand under the chosen name afterwards
};

class ProgressLog {
 public:
  ops::Progress Callback() {
    return [this](uint64_t done, uint64_t total) { steps_.emplace_back(done, total); };
  }
  const Steps& Recorded() const { return steps_; }

 private:
  Steps steps_;
};

// The data frames after one chunk request fill buffer[0, n): other frames are read through by
// their length and dropped, empty data frames too, a frame's bytes past the chunk too.
// endOnReplyTo: a reply for that command ends the wait early. Returns the link's negative code,
// else 0; received counts the bytes.
int ReceiveChunk(model::Link& link, uint8_t* buffer, uint32_t n,
                 std::optional<uint8_t> endOnReplyTo, uint32_t& received) {
  model::Wanted wanted;
  wanted.data = true;
  if (endOnReplyTo) wanted.replyTo = *endOnReplyTo;
  received = 0;
  while (received < n) {
    const model::Frame f = model::AwaitFrame(link, wanted, 4096, 5000);
    if (f.code < 0) return f.code;
    if (endOnReplyTo && f.messageId == MSG_REPLY && f.payload.size() >= 2 &&
        f.payload[0] == *endOnReplyTo)
      break;
    if (f.messageId != MSG_DATA || f.payload.empty()) continue;
    const uint32_t take = std::min<uint32_t>(static_cast<uint32_t>(f.payload.size()), n - received);
    std::copy_n(f.payload.begin(), take, buffer + received);
    received += take;
  }
  return 0;
}

// Builds the log as the model's steps happen: the notes of each exchange before its line.
class LogBuilder {
 public:
  explicit LogBuilder(const model::Link& link) : link_(link) {}
  void Line(const std::wstring& line) {
    TakeNotes();
    lines_.push_back(line);
  }
  void Outcome(int code) {
    if (code != ops::kFileChoiceCancelled) Line(ops::OutcomeText(code));
    TakeNotes();
  }
  // Once, at the end.
  Lines Done() {
    TakeNotes();
    return std::move(lines_);
  }

 private:
  void TakeNotes() {
    for (; notes_ < link_.notes.size(); ++notes_) {
      const model::Note& n = link_.notes[notes_];
      lines_.push_back(ops::NoteLine(n.id, n.block.data(), n.direction));
    }
  }
  const model::Link& link_;
  size_t notes_ = 0;
  Lines lines_;
};

Expected ExpectSnapshot(model::Link& link, bool chooses, const fs::path& path) {
  Expected e;
  LogBuilder log(link);
  auto stop = [&](int code) {
    log.Outcome(code);
    e.lines = log.Done();
    return std::move(e);
  };
  link.DiscardWaiting();
  Bytes data;
  int code = model::Command(link, CMD_SNAP_IMAGE, {0x01, 0x01}, 4, 3000, 0, data);
  if (code != 0) return stop(code);
  log.Outcome(0);
  code = model::Command(link, CMD_GET_SAVED_IMAGE, {0x01}, 8, 1000, 4, data);
  if (code != 0) return stop(code);
  log.Outcome(0);
  const uint32_t size = Be32(data.data());
  if (size == 0) return stop(ops::kEmptyImage);
  e.asked = true;
  if (!chooses) return stop(ops::kFileChoiceCancelled);
  if (size > kAllocationLimit) return stop(ops::kOutOfMemory);
  Bytes image(size);
  for (uint32_t offset = 0; offset < size;) {
    const uint32_t n = std::min(kChunk, size - offset);
    code = SDK_ERR_TIMEOUT;
    if (!link.Cancelled()) {
      Bytes request;
      PutBe32(request, offset);
      PutBe32(request, n);
      code = model::SendFrame(link, CMD_UPLOAD_IMAGE, request);
      uint32_t received = 0;
      if (code == 0) code = ReceiveChunk(link, image.data() + offset, n, std::nullopt, received);
    }
    if (code != 0) return stop(code);
    offset += n;
    e.progress.emplace_back(offset, size);
  }
  e.saved = std::move(image);
  log.Line(L"Image saved.");
  log.Line(L"path=" + path.wstring());  // the scratch folder's paths are absolute already
  e.lines = log.Done();
  return e;
}

Expected ExpectTemplateUpload(model::Link& link, const std::wstring& idText, bool chooses) {
  Expected e;
  const auto id = model::UserId(idText);
  int code = 0;
  Bytes buffer(kTemplateSize);
  e.asked = id.has_value();
  if (!id) {
    code = ops::kInvalidId;
  } else if (!chooses) {
    code = ops::kFileChoiceCancelled;
  } else {
    link.DiscardWaiting();
    for (uint32_t offset = 0; offset < kTemplateSize && code == 0;) {
      const uint32_t n = std::min(kChunk, kTemplateSize - offset);
      code = SDK_ERR_TIMEOUT;
      if (!link.Cancelled()) {
        Bytes request{0x00};
        PutBe16(request, *id);
        PutBe32(request, offset);
        PutBe32(request, n);
        code = model::SendFrame(link, CMD_TEMPLATE_UPLOAD, request);
        uint32_t received = 0;
        if (code == 0)
          code = ReceiveChunk(link, buffer.data() + offset, n, CMD_TEMPLATE_UPLOAD, received);
        if (code == 0 && received < n) code = SDK_ERR_UNKNOWN;
      }
      if (code != 0) break;
      offset += n;
      e.progress.emplace_back(offset, kTemplateSize);
    }
  }
  e.lines = NoteLines(link);
  if (code == 0) {
    e.saved = std::move(buffer);
    e.lines.push_back(L"Char saved.");
  } else if (code != ops::kFileChoiceCancelled) {
    e.lines.push_back(ops::OutcomeText(code));
  }
  return e;
}

// The chunk's answer: the first reply for the download command (or one too short to name a
// command), its result byte the code; every other frame is read through and dropped.
int ReceiveChunkReply(model::Link& link) {
  const model::Frame f = model::AwaitFrame(link, {CMD_TEMPLATE_DOWNLOAD, false, false}, 64, 5000);
  if (f.code < 0) return f.code;
  if (f.payload.size() < 2) return SDK_ERR_FRAME;
  return f.payload[1];
}

Expected ExpectTemplateDownload(model::Link& link, const std::wstring& idText, bool chooses,
                                bool fileExists, const Bytes& file) {
  Expected e;
  const auto id = model::UserId(idText);
  int code = 0;
  e.asked = id.has_value();
  if (!id) {
    code = ops::kInvalidId;
  } else if (!chooses) {
    code = ops::kFileChoiceCancelled;
  } else if (!fileExists) {
    code = ops::kOpenFileFailed;
  } else {
    const uint64_t size = file.size();
    for (uint64_t offset = 0; offset < size && code == 0;) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunk, size - offset));
      code = SDK_ERR_TIMEOUT;
      if (!link.Cancelled()) {
        Bytes request{0x00};
        PutBe32(request, static_cast<uint32_t>(offset));
        PutBe32(request, n);
        request.insert(request.end(), file.begin() + static_cast<std::ptrdiff_t>(offset),
                       file.begin() + static_cast<std::ptrdiff_t>(offset + n));
        code = model::SendFrame(link, CMD_TEMPLATE_DOWNLOAD, request);
        if (code == 0) code = ReceiveChunkReply(link);
      }
      if (code != 0) break;
      offset += n;
      e.progress.emplace_back(offset, size);
    }
    if (code == 0) {
      Bytes commit{0x00};
      PutBe16(commit, *id);
      Bytes data;
      code = model::Command(link, CMD_TEMPLATE_COMMIT, commit, 4, 2000, 0, data);
    }
  }
  e.lines = NoteLines(link);
  if (code != ops::kFileChoiceCancelled) e.lines.push_back(ops::OutcomeText(code));
  return e;
}

// The files left behind: the chosen one exactly as expected, or none; never a stray temporary.
void CheckFiles(const MemoryFiles& files, const fs::path& chosen, const std::optional<Bytes>& saved,
                const std::optional<Bytes>& source, const fs::path& sourcePath) {
  MemoryFiles::Files want;
  if (saved) want[chosen] = *saved;
  if (source) want[sourcePath] = *source;
  Check(files.pending == 0, "a transfer leaves no temporary file");
  Check(files.files.size() == want.size(), "a transfer leaves its file complete or none at all");
  if (saved) Check(files.files == want, "the saved file holds the bytes received, in order");
  if (source) Check(files.files == want, "a download leaves the sent file as it was");
}

void CheckProgress(const Steps& actual, const Steps& expected) {
  Check(actual == expected, "progress is reported once per chunk, with the bytes moved so far");
}

// Holds the allocation limit for one run.
struct AllocationLimit {
  AllocationLimit() { ops::detail::SetAllocationLimitForTesting(kAllocationLimit); }
  ~AllocationLimit() {
    ops::detail::SetAllocationLimitForTesting(std::numeric_limits<uint64_t>::max());
  }
};

}  // namespace

int FuzzSnapshot(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const bool withHook = (flags & 1) != 0;
  const bool chooses = (flags & 2) != 0;
  const bool cancelled = (flags & 4) != 0;
  const TransportOptions options = ReadTransportOptions(in);

  MemoryFiles files;
  static const fs::path path = FilesFolder() / "capture.jpg";
  AllocationLimit limit;
  StreamTransport transport(in.Rest(), in.RestSize(), options);
  if (withHook) NoteHook = &ops::LogNote;
  if (cancelled) CancelFlag = 1;
  ops::FixedPrompt prompt(true, chooses ? std::optional<fs::path>(path) : std::nullopt);
  static RecordedLog log;
  log.Reset();
  ProgressLog progress;
  ops::SnapUpload(prompt, log, progress.Callback());

  model::Link link(in.Rest(), in.RestSize(), options);
  link.hookInstalled = withHook;
  if (cancelled) link.RaiseCancel();
  const Expected expected = ExpectSnapshot(link, chooses, path);

  CheckLines(log, expected.lines);
  CheckSameTraffic(transport, link);
  Check(prompt.FileChoices() == (expected.asked ? 1 : 0),
        "the save dialog opens once, and only for an image");
  Check(prompt.Questions() == 0, "a snapshot asks no question");
  CheckProgress(progress.Recorded(), expected.progress);
  CheckFiles(files, path, expected.saved, std::nullopt, {});
  CheckAtRest();
  return 0;
}

int FuzzTemplate(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t flags = in.Byte();
  const bool download = (flags & 1) != 0;
  const bool withHook = (flags & 2) != 0;
  const bool chooses = (flags & 4) != 0;
  const bool cancelled = (flags & 8) != 0;
  const bool fileExists = (flags & 16) == 0;
  const std::wstring idText = FieldText(in);
  Bytes file;
  if (download) file = in.Take(std::min<size_t>(in.U16(), kLongestFileToSend));
  const TransportOptions options = ReadTransportOptions(in);

  MemoryFiles files;
  static const fs::path path = FilesFolder() / "template.bin";
  std::optional<Bytes> source;
  if (download && fileExists) {
    files.files[path] = file;
    source = file;
  }
  AllocationLimit limit;
  StreamTransport transport(in.Rest(), in.RestSize(), options);
  if (withHook) NoteHook = &ops::LogNote;
  if (cancelled) CancelFlag = 1;
  ops::FixedPrompt prompt(true, chooses ? std::optional<fs::path>(path) : std::nullopt);
  static RecordedLog log;
  log.Reset();
  ProgressLog progress;
  // The ID field's text goes through the dialog's rule, as its buttons do.
  if (const auto id = ops::UserIdField(idText, log)) {
    if (download)
      ops::TemplateDownload(*id, prompt, log, progress.Callback());
    else
      ops::TemplateUpload(*id, prompt, log, progress.Callback());
  }

  model::Link link(in.Rest(), in.RestSize(), options);
  link.hookInstalled = withHook;
  if (cancelled) link.RaiseCancel();
  const Expected expected = download
                                ? ExpectTemplateDownload(link, idText, chooses, fileExists, file)
                                : ExpectTemplateUpload(link, idText, chooses);

  CheckLines(log, expected.lines);
  CheckSameTraffic(transport, link);
  Check(prompt.FileChoices() == (expected.asked ? 1 : 0),
        "the file dialog opens once, and only for a valid ID");
  Check(prompt.Questions() == 0, "a template transfer asks no question");
  CheckProgress(progress.Recorded(), expected.progress);
  CheckFiles(files, path, expected.saved, source, path);
  CheckAtRest();
  return 0;
}

}  // namespace orlin::fuzz
