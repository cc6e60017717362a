#include "trace_format.h"

namespace orlin::sim {
namespace {

void AppendHex(std::string& out, uint8_t byte) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  out.push_back(kDigits[byte >> 4]);
  out.push_back(kDigits[byte & 0x0F]);
}

}  // namespace

std::string HexTraceLine(std::string_view prefix, const uint8_t* bytes, size_t count) {
  std::string line(prefix);
  const bool shorten = count > kTraceFullBytes;
  const size_t shown = shorten ? kTraceHeadBytes : count;
  for (size_t i = 0; i < shown; ++i) {
    if (i != 0) line.push_back(' ');
    AppendHex(line, bytes[i]);
  }
  if (shorten) {
    line += " ... ";
    AppendHex(line, bytes[count - 1]);
    line += " (" + std::to_string(count) + " bytes)";
  }
  return line;
}

}  // namespace orlin::sim
