// Small helpers shared by the operation tests.
#pragma once

#include <string>
#include <vector>

#include "console/operations/line_collector.h"
#include "tests/operations/fake_module.h"

namespace orlin::test {

using Lines = std::vector<std::wstring>;

inline Bytes Be32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}

inline uint32_t ReadBe32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// Answers every request with the same bytes.
inline void AnswerAll(FakeModule& module, const Bytes& bytes) {
  module.OnRequest([bytes](const Request&, FakeModule& m) { m.Queue(bytes); });
}

inline std::vector<uint8_t> Commands(const FakeModule& module) {
  std::vector<uint8_t> commands;
  for (const Request& r : module.Requests()) commands.push_back(r.command);
  return commands;
}

}  // namespace orlin::test
