/*
 * Puts a simulator on a pseudo-terminal, opens its port through the serial layer and runs
 * host-side exchanges over that link. Start leads to OpenPort, which installs the protocol's
 * hooks, so both come before any exchange. Single commands go through Ask, while chunked transfers
 * pair SendFrame with a ReceiveFrame loop that skips unrelated frames. The transfers return 0 when
 * all went, else a link error or the module's own result byte. Notes gather in one static list
 * behind a mutex, shared by the whole process.
 */
#include "sim_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "serial_link_hooks.h"
#include "serial_port.h"

namespace orlin::test {

std::mutex NoteRecorder::mu_;
std::vector<SeenNote> NoteRecorder::seen_;

void NoteRecorder::Hook(int noteId, const uint8_t* data, uint8_t direction) {
  SeenNote note;
  note.id = noteId;
  // The copy always takes 16 bytes, so data must point at that many, however short the note's
  // content is.
  std::memcpy(note.data.data(), data, note.data.size());
  note.direction = direction;
  std::lock_guard lock(mu_);
  seen_.push_back(note);
}

std::vector<SeenNote> NoteRecorder::Seen() {
  std::lock_guard lock(mu_);
  return seen_;
}

void NoteRecorder::Clear() {
  std::lock_guard lock(mu_);
  seen_.clear();
}

sim::SimOptions FastOptions() {
  sim::SimOptions options;
  options.enrollPassMs = 40;
  options.verifyMs = 40;
  return options;
}

void SimLinkTest::Start(sim::SimOptions options) {
  // The host's end closes before the simulator behind it is destroyed, so a test can call Start
  // again midway.
  ClosePort();
  sim_.reset();
  sim_ = std::make_unique<sim::PtySimulator>(std::move(options));
  std::string error;
  // A fatal assertion returns from this function only: OpenPort is skipped, but a test that called
  // Start itself runs on.
  ASSERT_TRUE(sim_->Start(&error)) << error;
  OpenPort();
}

void SimLinkTest::OpenPort() {
  const std::string& path = sim_->PortPath();
  ASSERT_TRUE(SerialOpen(std::wstring(path.begin(), path.end()), 115200)) << SerialLastError();
  OpenLink(SerialLinkHooks(&NoteRecorder::Hook));
  // Cleared last, so a test sees no notes left from an earlier link.
  NoteRecorder::Clear();
}

void SimLinkTest::ClosePort() { SerialClose(); }

void SimLinkTest::TearDown() {
  ClosePort();
  sim_.reset();
  NoteHook = nullptr;
  NoteRecorder::Clear();
}

Answer SimLinkTest::Ask(uint8_t command, const Bytes& request, uint16_t capacity, int timeoutMs) {
  Answer answer;
  std::vector<uint8_t> reply(capacity);
  // Goes in as the room in reply and comes back as the count received, which trims the data below.
  // Unless rc is 0, data stays empty.
  uint16_t length = capacity;
  answer.rc = Transact(command, request.empty() ? nullptr : request.data(),
                       static_cast<uint16_t>(request.size()), &answer.result, reply.data(), length,
                       timeoutMs);
  if (answer.rc == 0) answer.data.assign(reply.begin(), reply.begin() + length);
  return answer;
}

int SimLinkTest::FetchImageChunk(uint32_t offset, uint32_t length, Bytes& out,
                                 std::vector<size_t>* frameSizes) {
  Bytes request;
  // Both numbers go big-endian, 8 bytes in all: offset 4000 and length 128 give 00 00 0F A0 00 00
  // 00 80.
  PutBe32(request, offset);
  PutBe32(request, length);
  int rc = SendFrame(CMD_UPLOAD_IMAGE, request.data(), 8, 5000);
  if (rc != 0) return rc;
  uint8_t buffer[4096];
  uint32_t got = 0;
  while (got < length) {
    uint8_t type = 0;
    uint16_t n = sizeof buffer;
    rc = ReceiveFrame(type, buffer, n, 5000);
    if (rc < 0) return rc;
    if (type != MSG_DATA || n == 0) continue;
    if (frameSizes != nullptr) frameSizes->push_back(n);
    // Bytes past the chunk are dropped: with 3900 of 4000 held, a frame of 200 adds 100.
    // frameSizes still records the full 200.
    const uint32_t take = std::min<uint32_t>(n, length - got);
    out.insert(out.end(), buffer, buffer + take);
    got += take;
  }
  return 0;
}

int SimLinkTest::FetchSnapshot(Bytes& image, std::vector<size_t>* dataFrameSizes) {
  const Answer snap = Ask(CMD_SNAP_IMAGE, {0x01, 0x01}, 4, 3000);
  if (snap.Code() != 0) return snap.Code();
  const Answer size = Ask(CMD_GET_SAVED_IMAGE, {0x01}, 8, 1000);
  if (size.Code() != 0) return size.Code();
  if (size.data.size() < 4) return SDK_ERR_FRAME;
  const uint32_t total = Be32(size.data, 0);
  image.clear();
  // A total of 9000 is fetched as 4000, 4000 and 1000 bytes. A total of 0 asks for nothing and
  // leaves the image empty.
  for (uint32_t offset = 0; offset < total; offset += 4000) {
    const int rc =
        FetchImageChunk(offset, std::min<uint32_t>(4000, total - offset), image, dataFrameSizes);
    if (rc != 0) return rc;
  }
  return 0;
}

int SimLinkTest::UploadTemplate(uint16_t id, Bytes& out) {
  // Sized ahead because each piece is copied to its place at offset + got. After a failure the
  // part not reached holds zeros.
  out.assign(4128, 0);
  uint8_t buffer[4096];
  for (uint32_t offset = 0; offset < 4128; offset += 4000) {
    const uint32_t n = std::min<uint32_t>(4000, 4128 - offset);
    Bytes request{0x00, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF)};
    PutBe32(request, offset);
    PutBe32(request, n);
    int rc = SendFrame(CMD_TEMPLATE_UPLOAD, request.data(), 11, 5000);
    if (rc != 0) return rc;
    uint32_t got = 0;
    while (got < n) {
      uint8_t type = 0;
      uint16_t length = sizeof buffer;
      rc = ReceiveFrame(type, buffer, length, 5000);
      if (rc < 0) return rc;
      // A reply to this command before the chunk is complete ends the wait, and the short count
      // then gives SDK_ERR_UNKNOWN whatever the result byte was.
      if (type == MSG_REPLY && length >= 2 && buffer[0] == CMD_TEMPLATE_UPLOAD) break;
      if (type != MSG_DATA || length == 0) continue;
      const uint32_t take = std::min<uint32_t>(length, n - got);
      std::copy(buffer, buffer + take, out.begin() + offset + got);
      got += take;
    }
    if (got < n) return SDK_ERR_UNKNOWN;
  }
  return 0;
}

int SimLinkTest::DownloadTemplate(uint16_t id, const Bytes& bytes) {
  uint8_t buffer[64];
  for (size_t offset = 0; offset < bytes.size(); offset += 4000) {
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(4000, bytes.size() - offset));
    Bytes request{0x00};
    PutBe32(request, static_cast<uint32_t>(offset));
    PutBe32(request, n);
    // The chunk's bytes follow 9 bytes of header, so the largest request is 4009 bytes. The id is
    // not among them; only the commit names it.
    request.insert(request.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                   bytes.begin() + static_cast<std::ptrdiff_t>(offset + n));
    int rc = SendFrame(CMD_TEMPLATE_DOWNLOAD, request.data(), static_cast<uint16_t>(request.size()),
                       5000);
    if (rc != 0) return rc;
    // The next chunk is sent only after this one's reply with result 0. Notes and replies to other
    // commands are passed over.
    for (;;) {
      uint8_t type = 0;
      uint16_t length = sizeof buffer;
      rc = ReceiveFrame(type, buffer, length, 5000);
      if (rc < 0) return rc;
      if (type != MSG_REPLY) continue;
      if (length < 2) return SDK_ERR_FRAME;
      if (buffer[0] != CMD_TEMPLATE_DOWNLOAD) continue;
      if (buffer[1] != 0) return buffer[1];
      break;
    }
  }
  const Answer commit =
      Ask(CMD_TEMPLATE_COMMIT,
          {0x00, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF)}, 4, 2000);
  return commit.Code();
}

Bytes SimLinkTest::ReadRaw(size_t count, int timeoutMs) {
  Bytes out;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  uint8_t buffer[4096];
  while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
    // Each read waits at most 100 ms so that the deadline is checked again, and never asks for
    // more than is still missing. On a timeout or read error the caller gets what came so far.
    const int n = SerialRead(
        buffer, static_cast<int>(std::min<size_t>(sizeof buffer, count - out.size())), 100);
    if (n < 0) break;
    out.insert(out.end(), buffer, buffer + n);
  }
  return out;
}

void SimLinkTest::DrainLine(int quietMs) {
  uint8_t buffer[4096];
  while (SerialRead(buffer, sizeof buffer, quietMs) > 0) {
  }
}

bool WaitUntil(const std::function<bool()>& pred, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // The predicate is tested before the clock, so it runs at least once even with a timeout of 0.
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Bytes EnrollRequest(bool admin, const std::string& name, uint8_t direction, uint8_t seconds) {
  Bytes request(35, 0);
  request[0] = admin ? 1 : 0;
  // The name fills bytes 1 to 32: "Ann" takes 1 to 3 and the rest stay zero. A longer name is cut
  // at 32 bytes and then has no zero after it.
  std::copy_n(name.begin(), std::min<size_t>(name.size(), 32), request.begin() + 1);
  request[33] = direction;
  request[34] = seconds;
  return request;
}

// The protocol's readers, with the bounds checked.
uint16_t Be16(const Bytes& data, size_t at) {
  // Touching the last byte needed makes at() throw std::out_of_range on short data, before the
  // unchecked global reader runs.
  static_cast<void>(data.at(at + 1));
  return ::Be16(data.data() + at);
}

uint32_t Be32(const Bytes& data, size_t at) {
  static_cast<void>(data.at(at + 3));
  return ::Be32(data.data() + at);
}

}  // namespace orlin::test
