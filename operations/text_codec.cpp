#include "text_codec.h"

#include "shown_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <langinfo.h>

#include <climits>
#include <cwchar>
#endif

namespace orlin::ops {

namespace {

std::string_view UpToNul(std::string_view bytes) {
  const size_t nul = bytes.find('\0');
  return nul == std::string_view::npos ? bytes : bytes.substr(0, nul);
}

// The wide characters of the character at text[i]: a surrogate pair where wchar_t is 16 bits.
size_t CharLength(std::wstring_view text, size_t i) {
  if constexpr (sizeof(wchar_t) == 2) {
    const auto high = static_cast<unsigned>(text[i]);
    if (high >= 0xD800 && high <= 0xDBFF && i + 1 < text.size()) {
      const auto low = static_cast<unsigned>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) return 2;
    }
  }
  return 1;
}

#ifdef _WIN32

// Appends the bytes of one character; false when the code page has none that decode back to it
// (the system's '?' and best-fit look-alikes are refused this way).
bool EncodeOne(std::wstring_view character, std::string& out) {
  char bytes[16];
  const int n =
      WideCharToMultiByte(CP_THREAD_ACP, 0, character.data(), static_cast<int>(character.size()),
                          bytes, sizeof bytes, nullptr, nullptr);
  if (n <= 0) return false;
  wchar_t back[4];
  const int m = MultiByteToWideChar(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, bytes, n, back, 4);
  if (m <= 0 || std::wstring_view(back, static_cast<size_t>(m)) != character) return false;
  out.append(bytes, static_cast<size_t>(n));
  return true;
}

// Decodes the character at the start of bytes onto out: its byte count, 0 when none starts there.
size_t DecodeOne(std::string_view bytes, std::wstring& out) {
  const size_t most = bytes.size() < 4 ? bytes.size() : 4;
  for (size_t n = 1; n <= most; ++n) {
    wchar_t text[4];
    const int m = MultiByteToWideChar(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, bytes.data(),
                                      static_cast<int>(n), text, 4);
    if (m == 1 || (m == 2 && CharLength(std::wstring_view(text, 2), 0) == 2)) {
      out.append(text, static_cast<size_t>(m));
      return n;
    }
  }
  return 0;
}

#else

bool EncodeOne(std::wstring_view character, std::string& out) {
  char bytes[MB_LEN_MAX];
  std::mbstate_t state{};
  const size_t n = std::wcrtomb(bytes, character[0], &state);
  if (n == static_cast<size_t>(-1)) return false;
  out.append(bytes, n);
  return true;
}

size_t DecodeOne(std::string_view bytes, std::wstring& out) {
  wchar_t c = 0;
  std::mbstate_t state{};
  const size_t n = std::mbrtowc(&c, bytes.data(), bytes.size(), &state);
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) return 0;
  out.push_back(c);
  return n;
}

#endif

}  // namespace

std::wstring EncodingName() {
#ifdef _WIN32
  // The number CP_THREAD_ACP stands for: the thread locale's, or the system's when it has none.
  DWORD codePage = 0;
  if (GetLocaleInfoW(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                     reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(wchar_t)) <= 0 ||
      codePage == 0)
    codePage = GetACP();
  return L"code page " + std::to_wstring(codePage);
#else
  std::wstring name;
  for (const char* c = nl_langinfo(CODESET); *c != '\0'; ++c)
    name.push_back(static_cast<wchar_t>(static_cast<unsigned char>(*c)));
  return L"the locale's encoding " + name;
#endif
}

EncodedName EncodeName(std::wstring_view name) {
  EncodedName r;
  for (size_t i = 0; i < name.size();) {
    const std::wstring_view character = name.substr(i, CharLength(name, i));
    if (!EncodeOne(character, r.bytes))
      return {{},
              EncodingName() + L" cannot hold \"" + EscapeControls(character) +
                  L"\" (use only characters it holds)"};
    i += character.size();
  }
  if (r.bytes.size() > kNameFieldBytes)
    return {{},
            std::to_wstring(r.bytes.size()) + L" bytes in " + EncodingName() + L", more than the " +
                std::to_wstring(kNameFieldBytes) + L" the module keeps (shorten it)"};
  return r;
}

std::wstring NameText(std::string_view bytes) {
  bytes = UpToNul(bytes);
  std::wstring out;
  std::wstring run;
  while (!bytes.empty()) {
    const size_t n = DecodeOne(bytes, run);
    if (n > 0) {
      bytes.remove_prefix(n);
      continue;
    }
    out += EscapeControls(run);
    run.clear();
    const auto b = static_cast<unsigned char>(bytes[0]);
    const wchar_t* hex = L"0123456789abcdef";
    out += L"\\x";
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 0xF]);
    bytes.remove_prefix(1);
  }
  return out + EscapeControls(run);
}

std::string ToLocaleBytes(std::wstring_view text) {
  std::string bytes;
  for (size_t i = 0; i < text.size();) {
    const std::wstring_view character = text.substr(i, CharLength(text, i));
    // Like the ANSI conversion without a default character: the system's '?'.
    if (!EncodeOne(character, bytes)) bytes.push_back('?');
    i += character.size();
  }
  return bytes;
}

std::wstring FromLocaleBytes(std::string_view bytes) {
  bytes = UpToNul(bytes);
  std::wstring text;
  while (!bytes.empty()) {
    const size_t n = DecodeOne(bytes, text);
    if (n == 0) text.push_back(L'\xFFFD');
    bytes.remove_prefix(n == 0 ? 1 : n);
  }
  return text;
}

std::wstring WidenBytes(std::string_view bytes) {
  bytes = UpToNul(bytes);
  std::wstring text;
  text.reserve(bytes.size());
  for (char b : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(b)));
  return text;
}

}  // namespace orlin::ops
