/*
 * Plays a prepared script to the link's hooks: a read takes from at most one slice, and a write
 * takes the next prepared result, or succeeds in full when none is left. The thunks reach the
 * object through a global pointer, and no lock guards the script or the records.
 */
#include "scripted_transport.h"

#include <algorithm>
#include <cstring>

#include "frame_codec.h"

namespace orlin::test {
namespace {
ScriptedTransport* g_current = nullptr;
}

Bytes Frame(uint8_t messageId, const Bytes& payload) {
  Bytes out(payload.size() + kFrameOverhead);
  EncodeFrame(messageId, payload.data(), static_cast<uint16_t>(payload.size()), out.data());
  return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

ScriptedTransport::ScriptedTransport() {
  // The thunks use this pointer without a null check, so it is set before the hooks open and
  // cleared only after they close.
  g_current = this;
  // The note hook stays whatever the test installs.
  OpenLink({&WriteThunk, &ReadThunk, NoteHook.load()});
}

ScriptedTransport::~ScriptedTransport() {
  CloseLink();
  // These flags are global and outlive the object; a cancel raised in one test would otherwise
  // reach the next.
  CancelFlag = 0;
  EnrollDirection = 0;
  g_current = nullptr;
}

ScriptedTransport& ScriptedTransport::Arrive(const Bytes& bytes) {
  script_.push_back({Slice::kBytes, bytes});
  return *this;
}

ScriptedTransport& ScriptedTransport::Trickle(const Bytes& bytes) {
  // One slice per byte makes each read return a single byte, however much the caller asks for.
  for (uint8_t b : bytes) script_.push_back({Slice::kBytes, {b}});
  return *this;
}

ScriptedTransport& ScriptedTransport::Silence(int slices) {
  for (int i = 0; i < slices; ++i) script_.push_back({Slice::kSilence, {}});
  return *this;
}

ScriptedTransport& ScriptedTransport::ReadError() {
  script_.push_back({Slice::kError, {}});
  return *this;
}

ScriptedTransport& ScriptedTransport::WriteResults(std::initializer_list<int> results) {
  writeResults_.insert(writeResults_.end(), results.begin(), results.end());
  return *this;
}

Bytes ScriptedTransport::Written() const {
  Bytes out;
  for (const Bytes& w : writes_) out.insert(out.end(), w.begin(), w.end());
  return out;
}

int ScriptedTransport::ReadThunk(uint8_t* buffer, int maximum, int) {
  return g_current->Read(buffer, maximum);
}

int ScriptedTransport::WriteThunk(const uint8_t* data, int count, int) {
  return g_current->Write(data, count);
}

int ScriptedTransport::Read(uint8_t* buffer, int maximum) {
  ++readCalls_;
  readMaxima_.push_back(maximum);
  // Called before the script is looked at, so slices the callback adds can already serve this
  // read. The count it gets starts at 1.
  if (onRead_) onRead_(readCalls_);
  // A script that has run out reads as endless silence, not as an error.
  if (script_.empty() || script_.front().kind == Slice::kSilence) {
    if (!script_.empty()) script_.pop_front();
    ++silentReads_;
    return 0;
  }
  if (script_.front().kind == Slice::kError) {
    script_.pop_front();
    return -1;
  }
  Bytes& bytes = script_.front().bytes;
  // Slices are not merged: with 5 bytes and then 3 scripted, reads of up to 4 return 4, 1 and 3.
  const size_t n = std::min(bytes.size(), static_cast<size_t>(maximum));
  std::memcpy(buffer, bytes.data(), n);
  bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
  if (bytes.empty()) script_.pop_front();
  return static_cast<int>(n);
}

int ScriptedTransport::Write(const uint8_t* data, int count) {
  int result = count;
  if (!writeResults_.empty()) {
    result = writeResults_.front();
    writeResults_.pop_front();
  }
  // Records only what the line accepted: of 6 bytes, a result of 4 keeps the first 4 and -1 keeps
  // none. The caller still gets the result unclamped.
  const int recorded = std::clamp(result, 0, count);
  writes_.emplace_back(data, data + recorded);
  return result;
}

}  // namespace orlin::test
