#include "wide_text.h"

#include <glib.h>

namespace DShowPreview {

static_assert(sizeof(wchar_t) == sizeof(gunichar), "wide strings hold one code point per character here");

std::wstring WideFromUtf8(const char* text) {
  if (text == nullptr) return {};
  gchar* valid = g_utf8_make_valid(text, -1);
  glong count = 0;
  gunichar* points = g_utf8_to_ucs4_fast(valid, -1, &count);
  std::wstring wide(reinterpret_cast<const wchar_t*>(points), static_cast<size_t>(count));
  g_free(points);
  g_free(valid);
  return wide;
}

std::string Utf8FromWide(const std::wstring& text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (wchar_t c : text) {
    gunichar point = static_cast<gunichar>(c);
    if (!g_unichar_validate(point)) point = 0xFFFD;
    gchar bytes[6];
    utf8.append(bytes, static_cast<size_t>(g_unichar_to_utf8(point, bytes)));
  }
  return utf8;
}

}  // namespace DShowPreview
