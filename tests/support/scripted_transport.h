// A scripted fake transport for protocol-level tests.
//
// Each ReadHook call takes the next scripted slice, as the hook contract has it: the bytes
// waiting then (at most the requested count; the rest stays at the front for the next call),
// an empty slice (nothing arrived in time) or an error. Once the script is spent every read is
// silent. Every WriteHook call is recorded with its boundaries; write results can be scripted too.
//
// Installs itself as WriteHook/ReadHook on construction and removes them on destruction.
// Single-threaded: one test at a time.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <vector>

#include "protocol.h"

namespace orlin::test {

using Bytes = std::vector<uint8_t>;

// A whole frame as the module would send it.
Bytes Frame(uint8_t messageId, const Bytes& payload);
inline Bytes Reply(uint8_t command, uint8_t result, const Bytes& data = {}) {
  Bytes payload{command, result};
  payload.insert(payload.end(), data.begin(), data.end());
  return Frame(MSG_REPLY, payload);
}
inline Bytes Note(const Bytes& payload) { return Frame(MSG_NOTE, payload); }
inline Bytes Data(const Bytes& payload) { return Frame(MSG_DATA, payload); }
Bytes Concat(std::initializer_list<Bytes> parts);

struct Slice {
  enum Kind { kBytes, kSilence, kError } kind = kBytes;
  Bytes bytes;
};

class ScriptedTransport {
 public:
  ScriptedTransport();
  ~ScriptedTransport();
  ScriptedTransport(const ScriptedTransport&) = delete;
  ScriptedTransport& operator=(const ScriptedTransport&) = delete;

  // Bytes that arrive all at once (taken as far as each read asks).
  ScriptedTransport& Arrive(const Bytes& bytes);
  // Bytes that arrive one per read call.
  ScriptedTransport& Trickle(const Bytes& bytes);
  ScriptedTransport& Silence(int slices = 1);
  ScriptedTransport& ReadError();
  // The next write calls return these results instead of their count (negative, short, zero).
  ScriptedTransport& WriteResults(std::initializer_list<int> results);
  // Called on each read before the script is consulted (e.g. to raise CancelFlag mid-way).
  void OnRead(std::function<void(int call)> hook) { onRead_ = std::move(hook); }

  const std::vector<Bytes>& Writes() const { return writes_; }
  Bytes Written() const;  // all written bytes joined
  int ReadCalls() const { return readCalls_; }
  int SilentReads() const { return silentReads_; }
  std::vector<int> ReadMaxima() const { return readMaxima_; }
  bool ScriptSpent() const { return script_.empty(); }

 private:
  static int ReadThunk(uint8_t* buffer, int maximum, int timeoutMs);
  static int WriteThunk(const uint8_t* data, int count, int timeoutMs);
  int Read(uint8_t* buffer, int maximum);
  int Write(const uint8_t* data, int count);

  std::deque<Slice> script_;
  std::deque<int> writeResults_;
  std::vector<Bytes> writes_;
  std::vector<int> readMaxima_;
  std::function<void(int)> onRead_;
  int readCalls_ = 0;
  int silentReads_ = 0;
};

}  // namespace orlin::test
