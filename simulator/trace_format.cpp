/*
 * Turns a frame into one trace line: 48 bytes appear whole, while 49 show the first 40, the last
 * one and the total.
 */
#include "trace_format.h"

#include "hex_text.h"

namespace orlin::sim {

std::string HexTraceLine(std::string_view prefix, const uint8_t* bytes, size_t count) {
  std::string line(prefix);
  const bool shorten = count > kTraceFullBytes;
  const size_t shown = shorten ? kTraceHeadBytes : count;
  line += HexBytes(bytes, shown);
  if (shorten) {
    line += " ... ";
    AppendHexByte(line, bytes[count - 1]);
    line += " (" + std::to_string(count) + " bytes)";
  }
  return line;
}

}  // namespace orlin::sim
