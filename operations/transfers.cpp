#include "transfers.h"

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <system_error>

#include "big_endian.h"
#include "file_layer.h"
#include "buffer.h"
#include "exchange.h"
#include "protocol.h"
#include "template_exchange.h"

namespace orlin::ops {

using detail::BusyScope;
using detail::Report;
using detail::RunCommand;
using detail::Session;

namespace {

constexpr uint32_t kChunkLength = 4000;
constexpr int kChunkSendTimeoutMs = 5000;
constexpr int kFrameTimeoutMs = 5000;

constexpr uint16_t kSnapCapacity = 4;
constexpr int kSnapTimeoutMs = 3000;
constexpr uint16_t kSizeCapacity = 8;
constexpr int kSizeTimeoutMs = 1000;
// The dialog has no image-number field, so the number is always 1.
constexpr uint8_t kImageNumber = 1;
constexpr uint16_t kDataCapacity = 4096;

using detail::kTemplateSize;
constexpr uint16_t kChunkReplyCapacity = 64;
constexpr uint16_t kCommitCapacity = 4;
constexpr int kCommitTimeoutMs = 2000;

// The deadline of one chunk: its exchange bound, counted from its request.
LinkClock::time_point ChunkDeadline() {
  return LinkClock::now() + std::chrono::milliseconds(ExchangeBoundMs(kFrameTimeoutMs));
}

// Fills buffer[0, n) from the module's data frames after one chunk request. Frames of other
// types are read through and dropped, empty data frames too; the over-long part of a frame is
// dropped. When endOnReplyTo is set, a reply for that command ends the wait early (the caller
// sees fewer than n bytes). Returns 0 or the link's negative code; received counts the bytes taken.
int ReceiveChunk(uint8_t* buffer, uint32_t n, std::optional<uint8_t> endOnReplyTo,
                 LinkClock::time_point deadline, uint32_t& received) {
  std::array<uint8_t, kDataCapacity> frame;
  FrameWanted wanted;
  wanted.data = true;
  if (endOnReplyTo) wanted.replyTo = *endOnReplyTo;
  received = 0;
  while (received < n) {
    uint8_t type = 0;
    uint16_t length = kDataCapacity;
    const int rc = AwaitFrame(wanted, type, frame.data(), length, kFrameTimeoutMs, deadline);
    if (rc < 0) return rc;
    if (endOnReplyTo && type == MSG_REPLY && length >= 2 && frame[0] == *endOnReplyTo) break;
    if (type != MSG_DATA || length == 0) continue;
    const uint32_t take = std::min<uint32_t>(length, n - received);
    std::memcpy(buffer + received, frame.data(), take);
    received += take;
  }
  return 0;
}

// The full path for the log line; the chosen one when it cannot be made absolute.
std::filesystem::path FullPath(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::path full = std::filesystem::absolute(path, ec);
  return ec ? path : full;
}

// One chunk's exchange: its offset and length; returns 0 or the chunk's failure code.
using ChunkExchange = std::function<int(uint32_t offset, uint32_t n)>;

// Moves size bytes in chunks of at most kChunkLength, in order, each exchange with BusyFlag up.
// Once CancelFlag is up no further chunk goes out (SDK_ERR_TIMEOUT). Progress is reported after
// every chunk. Returns 0, or the code of the first chunk that failed.
int RunChunks(uint64_t size, const Progress& progress, const ChunkExchange& exchange) {
  for (uint64_t offset = 0; offset < size;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kChunkLength, size - offset));
    if (detail::Cancelled()) return SDK_ERR_TIMEOUT;
    int rc = 0;
    {
      BusyScope busy;
      rc = exchange(static_cast<uint32_t>(offset), n);
    }
    if (rc != 0) return rc;
    offset += n;
    if (progress) progress(offset, size);
  }
  return 0;
}

}  // namespace

FileResult SnapUpload(Prompt& prompt, LogSink& log, const Progress& progress) {
  FileResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  // Data frames carry no offset, so the leftovers of a transfer that was broken off would be
  // taken as this one's bytes: what is already waiting is dropped before the first request.
  DiscardInput();
  std::vector<uint8_t> data;
  r.code =
      Report(log, RunCommand(CMD_SNAP_IMAGE, {0x01, 0x01}, kSnapCapacity, kSnapTimeoutMs, 0, data));
  if (!r.Ok()) return r;
  r.code = Report(
      log, RunCommand(CMD_GET_SAVED_IMAGE, {kImageNumber}, kSizeCapacity, kSizeTimeoutMs, 4, data));
  if (!r.Ok()) return r;
  const uint32_t size = Be32(data.data());
  r.size = size;
  if (size == 0) return detail::WithCode(r, Report(log, kEmptyImage));

  const std::optional<std::filesystem::path> chosen = prompt.ChooseSaveFile(kSnapshotSaveChoice);
  if (!chosen) return detail::WithCode(r, kFileChoiceCancelled);
  r.path = FullPath(*chosen);
  const std::unique_ptr<detail::SaveFile> file = detail::Files().ForSave(r.path);
  if (!file->Open()) {
    r.code = Report(log, kCannotOpenFileToSave);
    return r;
  }
  std::unique_ptr<uint8_t[]> image = detail::TryAllocate(size);
  if (!image) {
    r.code = Report(log, kOutOfMemory);
    return r;
  }

  r.code = RunChunks(size, progress, [&image](uint32_t offset, uint32_t n) {
    const LinkClock::time_point deadline = ChunkDeadline();
    uint8_t request[8];
    PutBe32(request, offset);
    PutBe32(request + 4, n);
    int rc = SendFrame(CMD_UPLOAD_IMAGE, request, sizeof request, kChunkSendTimeoutMs);
    uint32_t received = 0;
    if (rc == 0) rc = ReceiveChunk(image.get() + offset, n, std::nullopt, deadline, received);
    return rc;
  });
  if (r.code != 0) {
    Report(log, r.code);
    return r;
  }

  if (!file->Write(image.get(), size) || !file->Commit()) {
    r.code = Report(log, kCannotWriteFile);
    return r;
  }
  log.Line(L"Image saved.");
  log.Line(L"path=" + detail::PathText(r.path));
  r.code = 0;
  return r;
}

FileResult TemplateUpload(uint16_t userId, Prompt& prompt, LogSink& log, const Progress& progress) {
  FileResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  const std::optional<std::filesystem::path> chosen = prompt.ChooseSaveFile(kTemplateSaveChoice);
  if (!chosen) return detail::WithCode(r, kFileChoiceCancelled);
  r.path = FullPath(*chosen);
  r.size = kTemplateSize;
  std::unique_ptr<uint8_t[]> buffer = detail::TryAllocate(kTemplateSize);
  if (!buffer) {
    r.code = Report(log, kOutOfMemory);
    return r;
  }

  DiscardInput();  // as for the snapshot
  r.code = detail::FetchTemplate(userId, buffer.get(), progress);
  if (r.code != 0) {
    Report(log, r.code);
    return r;
  }

  // Opened only now, so a failed transfer never touches the chosen file.
  const std::unique_ptr<detail::SaveFile> file = detail::Files().ForSave(r.path);
  if (!file->Open()) {
    r.code = Report(log, kCannotOpenFileToSave);
    return r;
  }
  if (!file->Write(buffer.get(), kTemplateSize) || !file->Commit()) {
    r.code = Report(log, kCannotWriteFile);
    return r;
  }
  log.Line(L"Char saved.");
  r.code = 0;
  return r;
}

namespace {

// The whole file, or the reason it cannot be sent.
int ReadTemplateFile(const std::filesystem::path& path, std::unique_ptr<uint8_t[]>& bytes,
                     uint64_t& size) {
  const std::unique_ptr<detail::SourceFile> in = detail::Files().ForRead(path);
  if (!in->Open()) return kOpenFileFailed;
  const std::optional<uint64_t> known = in->Size();
  if (!known) return kOpenFileFailed;
  size = *known;
  // Chunk offsets and lengths travel as 32-bit numbers.
  if (size > std::numeric_limits<uint32_t>::max()) return kFileTooLarge;
  bytes = detail::TryAllocate(size);
  if (!bytes) return kOutOfMemory;
  if (!in->Read(bytes.get(), size)) return kOpenFileFailed;
  return 0;
}

// Waits for the module's answer to one download chunk; its result byte is the chunk's code.
int ReceiveChunkReply(LinkClock::time_point deadline) {
  std::array<uint8_t, kChunkReplyCapacity> frame;
  uint8_t type = 0;
  uint16_t length = kChunkReplyCapacity;
  const int rc = AwaitFrame({CMD_TEMPLATE_DOWNLOAD, false, false}, type, frame.data(), length,
                            kFrameTimeoutMs, deadline);
  if (rc < 0) return rc;
  if (length < 2) return SDK_ERR_FRAME;
  return frame[1];
}

}  // namespace

FileResult TemplateDownload(uint16_t userId, Prompt& prompt, LogSink& log,
                            const Progress& progress) {
  FileResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  const std::optional<std::filesystem::path> chosen = prompt.ChooseOpenFile(kTemplateOpenChoice);
  if (!chosen) return detail::WithCode(r, kFileChoiceCancelled);
  r.path = FullPath(*chosen);
  std::unique_ptr<uint8_t[]> bytes;
  uint64_t size = 0;
  r.code = ReadTemplateFile(r.path, bytes, size);
  if (r.code != 0) {
    Report(log, r.code);
    return r;
  }
  r.size = size;

  r.code = detail::SendTemplateChunks(bytes.get(), size, progress);
  if (r.code != 0) {
    Report(log, r.code);
    return r;
  }
  r.code = Report(log, detail::CommitTemplate(userId));
  return r;
}

namespace detail {

int FetchTemplate(uint16_t id, uint8_t* out, const Progress& progress) {
  return RunChunks(kTemplateSize, progress, [out, id](uint32_t offset, uint32_t n) {
    const LinkClock::time_point deadline = ChunkDeadline();
    uint8_t request[11] = {0x00};
    PutBe16(request + 1, id);
    PutBe32(request + 3, offset);
    PutBe32(request + 7, n);
    int rc = SendFrame(CMD_TEMPLATE_UPLOAD, request, sizeof request, kChunkSendTimeoutMs);
    uint32_t received = 0;
    if (rc == 0) rc = ReceiveChunk(out + offset, n, CMD_TEMPLATE_UPLOAD, deadline, received);
    // The module's reply before the whole chunk came: a short chunk.
    if (rc == 0 && received < n) rc = SDK_ERR_UNKNOWN;
    return rc;
  });
}

int SendTemplateChunks(const uint8_t* bytes, uint64_t size, const Progress& progress) {
  std::array<uint8_t, 9 + kChunkLength> request;
  return RunChunks(size, progress, [&request, bytes](uint32_t offset, uint32_t n) {
    const LinkClock::time_point deadline = ChunkDeadline();
    request[0] = 0x00;
    PutBe32(request.data() + 1, offset);
    PutBe32(request.data() + 5, n);
    std::memcpy(request.data() + 9, bytes + offset, n);
    int rc = SendFrame(CMD_TEMPLATE_DOWNLOAD, request.data(), static_cast<uint16_t>(9 + n),
                       kChunkSendTimeoutMs);
    if (rc == 0) rc = ReceiveChunkReply(deadline);
    return rc;
  });
}

int CommitTemplate(uint16_t id) {
  std::vector<uint8_t> commit = {0x00, 0x00, 0x00};
  PutBe16(commit.data() + 1, id);
  std::vector<uint8_t> data;
  return RunCommand(CMD_TEMPLATE_COMMIT, commit, kCommitCapacity, kCommitTimeoutMs, 0, data);
}

}  // namespace detail

}  // namespace orlin::ops
