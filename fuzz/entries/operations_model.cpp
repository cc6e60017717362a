/*
 * Turns field texts into command parameters, runs one command over a Link and folds its outcome
 * into a single code, and renders bytes and names as log text. UserId and TimeoutSeconds both trim
 * first and then parse through Digits, so they share its stop at the first non-digit and its
 * ceiling. Command leaves the exchange itself to Transact. ShownName passes ASCII through Escaped
 * and writes the other bytes itself.
 */
#include "operations_model.h"

#include <algorithm>
#include <climits>
#include <type_traits>

#include "codes.h"
#include "hex_text.h"

namespace orlin::fuzz::model {
namespace {
bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The decimal digits from i on, held at INT_MAX.
long long Digits(const std::wstring& text, size_t i) {
  long long value = 0;
  // Clamping at each step keeps value * 10 + 9 far inside long long, so a text of any length
  // cannot overflow.
  for (; i < text.size() && IsDigit(text[i]); ++i)
    value = std::min<long long>(value * 10 + (text[i] - L'0'), INT_MAX);
  return value;
}
}  // namespace

std::wstring Trim(std::wstring_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return std::wstring(text);
}

std::optional<uint16_t> UserId(std::wstring_view text) {
  const std::wstring t = Trim(text);
  if (t.empty()) return std::nullopt;
  const bool signed_ = t[0] == L'+' || t[0] == L'-';
  long long value = Digits(t, signed_ ? 1 : 0);
  if (t[0] == L'-') value = -value;
  if (value <= 0) return std::nullopt;
  // The test against 0 comes before the cut to 16 bits, so 65536 is accepted and yields 0, and
  // 70000 yields 4464.
  return static_cast<uint16_t>(value & 0xFFFF);
}

int TimeoutSeconds(std::wstring_view text) {
  const std::wstring t = Trim(text);
  // Digits starts at the first character and takes no sign: "12s" gives 12, while "+5" and "-5"
  // give 0.
  return t.empty() ? 15 : static_cast<int>(Digits(t, 0));
}

int Command(Link& link, uint8_t command, const Bytes& request, uint16_t capacity, int timeoutMs,
            size_t leastData, Bytes& data) {
  data.clear();
  if (link.Cancelled()) return SDK_ERR_TIMEOUT;
  const Transaction t = Transact(link, command, request, capacity, timeoutMs);
  if (t.code < 0) return t.code;
  // Copied before the result byte is looked at, so a refused command still hands its data to the
  // caller.
  data = t.data;
  if (t.result != 0) return t.result;
  return data.size() < leastData ? SDK_ERR_FRAME : 0;
}

std::wstring Widen(const Bytes& bytes) {
  std::wstring out;
  for (uint8_t b : bytes) out.push_back(static_cast<wchar_t>(b));
  return out;
}

std::wstring Hex2(uint8_t value) {
  const std::string digits = HexByte(value);
  return std::wstring(digits.begin(), digits.end());
}

std::wstring Escaped(const std::wstring& text) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring out;
  for (const wchar_t wc : text) {
    const unsigned c = static_cast<unsigned>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
    if (c == '\\') {
      out += L"\\\\";
    } else if (c == '\n') {
      out += L"\\n";
    } else if (c == '\r') {
      out += L"\\r";
    } else if (c == '\t') {
      out += L"\\t";
    } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
      // Codes here are below 0xA0, so two digits hold them: 0x1B becomes \x1b.
      out += {L'\\', L'x', kHex[c >> 4], kHex[c & 0xF]};
    } else if (c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F ||
               (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) {
      out +=
          {L'\\', L'u', kHex[c >> 12], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF]};
    } else {
      out.push_back(wc);
    }
  }
  return out;
}

std::wstring ShownName(const Bytes& bytes) {
  static const wchar_t kHex[] = L"0123456789abcdef";
  std::wstring out;
  for (const uint8_t b : bytes) {
    if (b < 0x80)
      out += Escaped(std::wstring(1, static_cast<wchar_t>(b)));
    else
      out += {L'\\', L'x', kHex[b >> 4], kHex[b & 0xF]};
  }
  return out;
}

}  // namespace orlin::fuzz::model
