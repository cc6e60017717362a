#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "input_rules.h"
#include "line_collector.h"
#include "test_helpers.h"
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
  test::CtypeLocale locale("C");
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
    EXPECT_EQ(input.nameRefused, L"");
  }
}

TEST(EnrollFields, ANameThatCannotBeSentCarriesTheReason) {
  const EnrollInput input = EnrollFields(L" " + std::wstring(33, L'a') + L" ", false, L"60");
  EXPECT_EQ(input.nameRefused, EncodeName(std::wstring(33, L'a')).refusal);
  EXPECT_NE(input.nameRefused, L"");
  EXPECT_EQ(input.name, "");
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
  test::CtypeLocale locale("C");
  EXPECT_EQ(ToLocaleBytes(L"Ann"), "Ann");
  EXPECT_EQ(EncodeName(L"Ann").bytes, "Ann");
  EXPECT_EQ(FromLocaleBytes(std::string("Ann\0xyz", 7)), L"Ann");
  EXPECT_EQ(NameText(std::string("Ann\0xyz", 7)), L"Ann");
  EXPECT_EQ(FromLocaleBytes(""), L"");
}

// A name that comes back from the module as it was typed, and how it is shown.
struct RoundTrip {
  std::wstring typed;
  std::string bytes;
};

void ExpectRoundTrips(const std::vector<RoundTrip>& cases) {
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.bytes);
    const EncodedName encoded = EncodeName(c.typed);
    EXPECT_EQ(encoded.refusal, L"");
    EXPECT_EQ(encoded.bytes, c.bytes);
    EXPECT_EQ(FromLocaleBytes(c.bytes), c.typed);
    EXPECT_EQ(NameText(c.bytes), c.typed);
  }
}

// Names refused with the reason, nothing encoded.
void ExpectRefusals(const std::vector<std::pair<std::wstring, std::wstring>>& cases) {
  for (const auto& [typed, refusal] : cases) {
    SCOPED_TRACE(ToLocaleBytes(typed));
    const EncodedName encoded = EncodeName(typed);
    EXPECT_EQ(encoded.refusal, refusal);
    EXPECT_EQ(encoded.bytes, "");
  }
}

#ifdef _WIN32
TEST(TextCodec, OneCodePageBothWaysTheThreadsAnsiOne) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page is not 1252";
  EXPECT_EQ(EncodingName(), L"code page 1252");
  ExpectRoundTrips({{L"\u00C5sa M\u00FCller", "\xC5sa M\xFCller"},
                    {L"Zo\u00EB", "Zo\xEB"},
                    {std::wstring(32, L'\u00E9'), std::string(32, '\xE9')}});
  ExpectRefusals({
      {L"\u0418\u0432\u0430\u043D",
       L"code page 1252 cannot hold \"\u0418\" (use only characters it holds)"},
      // A best-fit look-alike ("A") is not the letter typed.
      {L"\u0100da", L"code page 1252 cannot hold \"\u0100\" (use only characters it holds)"},
      {std::wstring(33, L'a'),
       L"33 bytes in code page 1252, more than the 32 the module keeps (shorten it)"},
  });
  // Unchecked text still gets the system's '?'.
  EXPECT_EQ(ToLocaleBytes(L"\u4E2D"), "?");
  // A byte without a letter in the code page is shown by its code.
  EXPECT_EQ(NameText("a\x81\\"), L"a\\x81\\\\");
}
#else
std::string Times(const std::string& piece, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(TextCodec, OneEncodingBothWaysTheLocalesUtf8) {
  test::CtypeLocale utf8("C.UTF-8");
  if (!utf8.Set()) GTEST_SKIP() << "no C.UTF-8 locale";
  EXPECT_EQ(EncodingName(), L"the locale's encoding UTF-8");
  ExpectRoundTrips({{L"Zo\u00EB", "Zo\xC3\xAB"},
                    {L"Ana M\u00FCller", "Ana M\xC3\xBCller"},
                    {L"\u0418\u0432\u0430\u043D", "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD"},
                    {std::wstring(16, L'\u00EB'), Times("\xC3\xAB", 16)}});
  ExpectRefusals({{std::wstring(17, L'\u00EB'),
                   L"34 bytes in the locale's encoding UTF-8, more than the 32 the module keeps "
                   L"(shorten it)"}});
  // Bytes that start no character are shown by their codes, as control bytes are; the
  // backslash is doubled so that such an escape cannot be faked.
  EXPECT_EQ(NameText("a\xC3"), L"a\\xc3");
  EXPECT_EQ(NameText("\xFF\\Zo\xC3\xAB\n"), L"\\xff\\\\Zo\u00EB\\n");
  EXPECT_EQ(FromLocaleBytes("a\xC3"), L"a\uFFFD");
}

TEST(TextCodec, TheCLocaleHoldsAsciiOnly) {
  test::CtypeLocale locale("C");
  ASSERT_TRUE(locale.Set());
  const std::wstring encoding = EncodingName();
  ExpectRefusals({
      {L"Zo\u00EB", encoding + L" cannot hold \"\u00EB\" (use only characters it holds)"},
      {std::wstring(33, L'a'),
       L"33 bytes in " + encoding + L", more than the 32 the module keeps (shorten it)"},
  });
  ExpectRoundTrips({{std::wstring(32, L'a'), std::string(32, 'a')}});
  EXPECT_EQ(NameText("Zo\xC3\xAB"), L"Zo\\xc3\\xab");
}
#endif

}  // namespace
}  // namespace orlin::ops
