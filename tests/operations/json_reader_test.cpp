// The JSON reader on text from outside: exact integers only, bounded nesting, and errors that
// say where.
#include <gtest/gtest.h>

#include <string>

#include "json_reader.h"

namespace orlin::ops {
namespace {

TEST(JsonReader, NumbersAreExactIntegersOrRefused) {
  const struct {
    std::string text;
    bool ok;
    long long value;
  } cases[] = {
      {"0", true, 0},
      {"-0", true, 0},
      {"4128", true, 4128},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"18446744073709551616", false, 0},
      {"-9223372036854775809", false, 0},
      {"1e400", false, 0},
      {"1e300", false, 0},
      {"1E2", false, 0},
      {"inf", false, 0},
      {"-inf", false, 0},
      {"nan", false, 0},
      {"0x2", false, 0},
      {"0x1020", false, 0},
      {"4128.9", false, 0},
      {"1.0000001", false, 0},
      {"1.0", false, 0},
      {"01", false, 0},
      {"+1", false, 0},
      {"-", false, 0},
      {".5", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<JsonValue> v = ParseJson("[" + c.text + "]");
    ASSERT_EQ(v.has_value(), c.ok);
    if (c.ok) {
      EXPECT_EQ(v->array.at(0).Int(), c.value);
    }
  }
}

TEST(JsonReader, NestingStopsAt64Levels) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(ParseJson(nested(kJsonMostDepth)).has_value());
  std::string error;
  EXPECT_FALSE(ParseJson(nested(kJsonMostDepth + 1), error).has_value());
  EXPECT_EQ(error, "at byte 64: nested deeper than 64 levels");
  EXPECT_FALSE(ParseJson(std::string(1000000, '['), error).has_value());
  EXPECT_FALSE(ParseJson(std::string(1000000, '{'), error).has_value());
}

TEST(JsonReader, ErrorsNameTheByteWhereTheyAre) {
  const struct {
    std::string text, error;
  } cases[] = {
      {"{\"a\": 1, \"a\": 2}", "at byte 9: a member name that appears twice"},
      {"{\"a\" 1}", "at byte 5: no colon after a member name"},
      {"[1, 2", "at byte 5: an array without its closing bracket"},
      {"\"\\u12g4\"", "at byte 5: a \\u escape without four hexadecimal digits"},
      {"\"a\nb\"", "at byte 2: a control character in a string"},
      {"[1] x", "at byte 4: more text after the value"},
      {"[1, 2.5]", "at byte 4: a number that is not a whole decimal (integers only)"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseJson(c.text, error).has_value()) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
}

TEST(JsonReader, ACapOnValuesBoundsTheTree) {
  std::string error;
  EXPECT_TRUE(ParseJson("[1, [2], {\"a\": 3}]", error, 6).has_value()) << error;
  EXPECT_FALSE(ParseJson("[1, [2], {\"a\": 3}]", error, 5).has_value());
  EXPECT_EQ(error, "at byte 15: more values than a file of this kind can hold");
}

}  // namespace
}  // namespace orlin::ops
