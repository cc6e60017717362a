// UTF-8 and wide strings. The cross build runs these under Wine, where wchar_t is UTF-16.
#include "utf8.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

// Each row is checked in both directions, so a new row must survive the round trip unchanged;
// input that gets replaced belongs in InvalidBytesBecomeReplacements.
TEST(Utf8, WideTextOfEveryRange) {
  struct Case {
    const wchar_t* wide;
    const char* utf8;
  };
  const Case cases[] = {
      {L"OK", "OK"},
      {L"caf\u00E9", "caf\xC3\xA9"},
      {L"\u20AC", "\xE2\x82\xAC"},
      {L"\U0001F600", "\xF0\x9F\x98\x80"},  // two UTF-16 units on Windows, one elsewhere
      {L"Kamera \u00DC \u65E5\u672C \U0001F4F7",
       "Kamera \xC3\x9C \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7"},
      {L"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(ToUtf8(c.wide), c.utf8);
    EXPECT_EQ(FromUtf8(c.utf8), c.wide);
  }
  // Get Info shows each name byte as the character of the same code.
  EXPECT_EQ(ToUtf8(std::wstring(1, wchar_t(0xFF))), "\xC3\xBF");
  EXPECT_EQ(FromUtf8(""), L"");
}

TEST(Utf8, AstralCodePointIsOneSurrogatePairWhereWideIsSixteenBits) {
  const std::wstring wide = FromUtf8("\xF0\x9F\x98\x80");
  if constexpr (sizeof(wchar_t) == 2) {
    ASSERT_EQ(wide.size(), 2u);
    // 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, are added to 0xD800 and its lower ten,
    // 0x200, to 0xDC00.
    EXPECT_EQ(static_cast<unsigned>(wide[0]), 0xD83Du);
    EXPECT_EQ(static_cast<unsigned>(wide[1]), 0xDE00u);
  } else {
    ASSERT_EQ(wide.size(), 1u);
    EXPECT_EQ(static_cast<unsigned>(wide[0]), 0x1F600u);
  }
}

TEST(Utf8, LoneSurrogateBecomesReplacement) {
  EXPECT_EQ(ToUtf8(std::wstring(1, wchar_t(0xD800))), "\xEF\xBF\xBD");
  // Only the surrogate is replaced: the 'a' after it must come through. The expected text is split
  // because "\xBDa" would read as a single hex escape.
  EXPECT_EQ(ToUtf8(std::wstring{wchar_t(0xDC00), L'a'}),
            "\xEF\xBF\xBD"
            "a");
  // A high surrogate followed by no low one.
  EXPECT_EQ(ToUtf8(std::wstring{wchar_t(0xD83D), L'a'}),
            "\xEF\xBF\xBD"
            "a");
}

// Each byte that cannot be decoded gives its own U+FFFD, not one for the whole sequence: the
// cut-off E2 82 gives two, F4 90 80 80 four.
TEST(Utf8, InvalidBytesBecomeReplacements) {
  struct Case {
    const char* bytes;
    const char* valid;
    const wchar_t* wide;
  };
  const Case cases[] = {
      {"caf\xC3\xA9", "caf\xC3\xA9", L"caf\u00E9"},
      {"a\xE9z", "a\xEF\xBF\xBDz", L"a\uFFFDz"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       L"a\uFFFDb"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", L"\uFFFD\uFFFD"},  // overlong '/'
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", L"\uFFFD\uFFFD\uFFFD"},  // surrogate
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", L"\uFFFD\uFFFD"},                        // cut off
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const Case& c : cases) {
    // The trace shows the repaired text, since the raw bytes are not valid UTF-8 in most rows.
    SCOPED_TRACE(c.valid);
    EXPECT_EQ(ValidUtf8(c.bytes), c.valid);
    EXPECT_EQ(FromUtf8(c.bytes), c.wide);
  }
}

TEST(Utf8, PathOfTheFileSystemsOwnName) {
#ifdef _WIN32
  EXPECT_EQ(PathUtf8(std::filesystem::path(L"C:\\Bilder\\\u00DCbung.jpg")),
            "C:\\Bilder\\\xC3\x9C"
            "bung.jpg");
#else
  EXPECT_EQ(PathUtf8(std::filesystem::path("/tmp/\xC3\x9C"
                                           "bung.jpg")),
            "/tmp/\xC3\x9C"
            "bung.jpg");
  // A POSIX file name is arbitrary bytes, so a lone E9 can occur; the replacement makes the text
  // printable but no longer the file's exact name.
  EXPECT_EQ(PathUtf8(std::filesystem::path("/tmp/a\xE9.jpg")), "/tmp/a\xEF\xBF\xBD.jpg");
#endif
}

}  // namespace
}  // namespace orlin
