#include <gtest/gtest.h>

#include <clocale>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "input_rules.h"
#include "line_collector.h"
#include "text_codec.h"

namespace orlin::ops {
namespace {

TEST(UserIdRule, RefusesEmptyZeroNegativeAndNonDigitTexts) {
  for (const wchar_t* text : {L"", L"   ", L"0", L"-5", L"-0", L"+0", L"abc", L"x12", L"- 5", L"+",
                              L"-99999999999", L"00"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseUserId(text), std::nullopt);
  }
}

TEST(UserIdRule, ReadsLeadingDigitsAndKeepsTheLow16Bits) {
  struct Case {
    const wchar_t* text;
    uint16_t id;
  };
  for (const Case& c :
       {Case{L"1", 1}, Case{L" 42 ", 42}, Case{L"+7", 7}, Case{L"12abc", 12}, Case{L"007", 7},
        Case{L"65535", 0xFFFF}, Case{L"70000", 0x1170}, Case{L"65537", 1}, Case{L"65536", 0},
        // Held at the signed 32-bit limit, 0x7FFFFFFF.
        Case{L"99999999999", 0xFFFF}, Case{L"2147483648", 0xFFFF}, Case{L"\t9\n", 9}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseUserId(c.text), std::optional<uint16_t>(c.id));
  }
}

TEST(TimeoutRule, EmptyIs15OtherwiseTheLeadingDigits) {
  struct Case {
    const wchar_t* text;
    int seconds;
  };
  for (const Case& c :
       {Case{L"", 15}, Case{L"  ", 15}, Case{L"60", 60}, Case{L" 300 ", 300}, Case{L"7x", 7},
        Case{L"abc", 0}, Case{L"-5", 0}, Case{L"0", 0}, Case{L"99999999999", 2147483647}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseTimeoutSeconds(c.text), c.seconds);
  }
}

TEST(UserIdField, LogsTheRefusalOnly) {
  LineCollector log;
  EXPECT_EQ(UserIdField(L" 70000 ", log), std::optional<uint16_t>(0x1170));
  EXPECT_TRUE(log.Lines().empty());
  EXPECT_EQ(UserIdField(L"-1", log), std::nullopt);
  EXPECT_EQ(log.Lines(), std::vector<std::wstring>{L"Invalid ID."});
}

TEST(EnrollFields, TrimmedNameBytesAndTheLowByteOfTheTimeOut) {
  std::setlocale(LC_CTYPE, "C");
  struct Case {
    const wchar_t* name;
    const wchar_t* timeout;
    std::string bytes;
    uint8_t seconds;
  };
  for (const Case& c :
       {Case{L"  Ann Lee ", L"60", "Ann Lee", 60}, Case{L"", L"", "", 15},
        Case{L"x", L"300", "x", 44}, Case{L"x", L"256", "x", 0}, Case{L"x", L"abc", "x", 0}}) {
    SCOPED_TRACE(c.timeout);
    const EnrollInput input = EnrollFields(c.name, true, c.timeout);
    EXPECT_EQ(input.name, c.bytes);
    EXPECT_TRUE(input.admin);
    EXPECT_EQ(input.timeoutSeconds, c.seconds);
  }
}

TEST(TrimmedText, RemovesSurroundingWhiteSpaceOnly) {
  EXPECT_EQ(TrimmedText(L"  Ann Lee \t\r\n"), L"Ann Lee");
  EXPECT_EQ(TrimmedText(L" \t "), L"");
}

TEST(TextCodec, WidenBytesShowsEachByteAsItsCodeUpToTheFirstNul) {
  const std::string bytes("A\xE9\xFF\x01z\0tail", 9);
  EXPECT_EQ(WidenBytes(bytes), std::wstring(L"A\u00E9\u00FF\u0001z"));
}

TEST(TextCodec, AsciiNamesTravelUnchangedInTheCLocale) {
  std::setlocale(LC_CTYPE, "C");
  EXPECT_EQ(ToLocaleBytes(L"Ann"), "Ann");
  EXPECT_EQ(FromLocaleBytes(std::string("Ann\0xyz", 7)), L"Ann");
  EXPECT_EQ(FromLocaleBytes(""), L"");
}

#ifdef _WIN32
TEST(TextCodec, UsesTheThreadsAnsiCodePage) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is not 1252";
  EXPECT_EQ(ToLocaleBytes(L"J\u00F6rg"), "J\xF6rg");
  EXPECT_EQ(FromLocaleBytes("J\xF6rg"), L"J\u00F6rg");
  // Not in the code page: the system's '?'.
  EXPECT_EQ(ToLocaleBytes(L"\u4E2D"), "?");
}
#else
TEST(TextCodec, UsesTheLocaleEncodingWhenOneIsSet) {
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(ToLocaleBytes(L"J\u00F6rg"), "J\xC3\xB6rg");
  EXPECT_EQ(FromLocaleBytes("J\xC3\xB6rg"), L"J\u00F6rg");
  // A broken sequence becomes one replacement character per byte.
  EXPECT_EQ(FromLocaleBytes("a\xC3"), L"a\uFFFD");
  std::setlocale(LC_CTYPE, "C");
}
#endif

}  // namespace
}  // namespace orlin::ops
