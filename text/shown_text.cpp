#include "shown_text.h"

#include <type_traits>

#include "utf8.h"

namespace orlin {

namespace {

bool IsUnicodeLayoutControl(char32_t c) {
  return c == 0x2028 || c == 0x2029 || (c >= 0x200E && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::wstring& out, unsigned value, int digits) {
  const wchar_t* hex = L"0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
    out.push_back(hex[(value >> shift) & 0xF]);
}

}  // namespace

std::wstring EscapeControls(std::wstring_view text) {
  std::wstring out;
  out.reserve(text.size());
  for (const wchar_t wc : text) {
    const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
    switch (c) {
      case U'\\':
        out += L"\\\\";
        continue;
      case U'\n':
        out += L"\\n";
        continue;
      case U'\r':
        out += L"\\r";
        continue;
      case U'\t':
        out += L"\\t";
        continue;
      default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      out += L"\\x";
      AppendHex(out, static_cast<unsigned>(c), 2);
    } else if (IsUnicodeLayoutControl(c)) {
      out += L"\\u";
      AppendHex(out, static_cast<unsigned>(c), 4);
    } else {
      out.push_back(wc);
    }
  }
  return out;
}

std::string EscapeControlsUtf8(std::string_view utf8) {
  return ToUtf8(EscapeControls(FromUtf8(utf8)));
}

}  // namespace orlin
