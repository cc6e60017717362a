#include "input_rules.h"

#include <climits>
#include <cwctype>

#include "outcome.h"
#include "text_codec.h"

namespace orlin::ops {

std::wstring TrimmedText(std::wstring_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && std::iswspace(static_cast<wint_t>(text[begin]))) ++begin;
  while (end > begin && std::iswspace(static_cast<wint_t>(text[end - 1]))) --end;
  return std::wstring(text.substr(begin, end - begin));
}

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads the digits from position i on, held at limit; stops at the first non-digit.
long long ReadDigits(const std::wstring& text, size_t i, long long limit) {
  long long value = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > limit) value = limit;  // further digits cannot bring it back below
  }
  return value;
}

}  // namespace

std::optional<uint16_t> ParseUserId(std::wstring_view text) {
  const std::wstring trimmed = TrimmedText(text);
  if (trimmed.empty()) return std::nullopt;
  size_t i = 0;
  bool negative = false;
  if (trimmed[0] == L'+' || trimmed[0] == L'-') {
    negative = trimmed[0] == L'-';
    i = 1;
  }
  // Only the sign matters for a negative value: it is refused however large it is.
  const long long magnitude = ReadDigits(trimmed, i, INT_MAX);
  if (negative || magnitude <= 0) return std::nullopt;
  return static_cast<uint16_t>(magnitude & 0xFFFF);
}

int ParseTimeoutSeconds(std::wstring_view text) {
  const std::wstring trimmed = TrimmedText(text);
  if (trimmed.empty()) return 15;
  return static_cast<int>(ReadDigits(trimmed, 0, INT_MAX));
}

std::optional<uint16_t> UserIdField(std::wstring_view text, LogSink& log) {
  const std::optional<uint16_t> id = ParseUserId(text);
  if (!id) log.OutcomeLine(OutcomeText(kInvalidId), kInvalidId, false);
  return id;
}

EnrollInput EnrollFields(std::wstring_view name, bool admin, std::wstring_view timeout) {
  EncodedName encoded = EncodeName(TrimmedText(name));
  EnrollInput input;
  input.name = std::move(encoded.bytes);
  input.nameRefused = std::move(encoded.refusal);
  input.admin = admin;
  input.timeoutSeconds = static_cast<uint8_t>(ParseTimeoutSeconds(timeout) & 0xFF);
  return input;
}

}  // namespace orlin::ops
