// The tool's small formats: JSON strings and objects, the progress line, exit statuses.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "exit_status.h"
#include "native_args.h"
#include "output.h"
#include "tool.h"
#include "json_writer.h"
#include "progress_bar.h"
#include "codes.h"

namespace orlin::cli {

using ops::JsonQuoted;
using ops::JsonWriter;
namespace {

TEST(Json, StringEscapes) {
  EXPECT_EQ(JsonQuoted("plain"), "\"plain\"");
  EXPECT_EQ(JsonQuoted("say \"hi\"\\"), "\"say \\\"hi\\\"\\\\\"");
  EXPECT_EQ(JsonQuoted("a\nb\r\tc\b\f"), "\"a\\nb\\r\\tc\\b\\f\"");
  EXPECT_EQ(JsonQuoted(std::string("\x01\x1F", 2)), "\"\\u0001\\u001f\"");
  // The length 5 is passed because construction from a bare literal would stop at the NUL and drop
  // both it and the x.
  EXPECT_EQ(JsonQuoted(std::string("nul\0x", 5)), "\"nul\\u0000x\"");
  // The two UTF-8 bytes of the accented letter pass through unescaped.
  EXPECT_EQ(JsonQuoted("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
}

TEST(Json, NestedObjectsAndArrays) {
  JsonWriter json;
  json.BeginObject().Member("command", "list").Member("code", 0).Member("ok", true);
  json.Key("userIds").BeginArray().Number(5).Number(7).EndArray();
  json.Key("empty").BeginArray().EndArray();
  json.Key("inner").BeginObject().Member("neg", int64_t{-3}).EndObject();
  json.Key("lines").BeginArray().String("OK").String("Total users=2").EndArray();
  json.EndObject();
  EXPECT_EQ(json.Text(),
            "{\"command\":\"list\",\"code\":0,\"ok\":true,\"userIds\":[5,7],\"empty\":[],"
            "\"inner\":{\"neg\":-3},\"lines\":[\"OK\",\"Total users=2\"]}");
}

TEST(Json, SmallUnsignedFieldsAreNumbers) {
  JsonWriter json;
  // uint8_t is normally a character type, so a stream or a char overload would write the byte 4
  // instead of the digit; 65535 is the largest uint16_t.
  json.BeginObject()
      .Member("status", uint8_t{4})
      .Member("id", uint16_t{65535})
      .Member("size", uint64_t{4128});
  json.EndObject();
  EXPECT_EQ(json.Text(), "{\"status\":4,\"id\":65535,\"size\":4128}");
}

TEST(Progress, BarBytesAndPercent) {
  EXPECT_EQ(ProgressText(0, 4128, 10), "[          ]  0/4128 bytes  0%");
  // Cells and percent both round down: 4000 * 10 / 4128 is 9.69, so 9 cells, and 96.9 shows as
  // 96%.
  EXPECT_EQ(ProgressText(4000, 4128, 10), "[######### ]  4000/4128 bytes  96%");
  // One byte short must not look finished: 99.98 stays 99% and the last cell stays blank.
  EXPECT_EQ(ProgressText(4127, 4128, 10), "[######### ]  4127/4128 bytes  99%");
  EXPECT_EQ(ProgressText(4128, 4128, 10), "[##########]  4128/4128 bytes  100%");
  // A count past the total is cut to the total, in the figures as well as in the bar.
  EXPECT_EQ(ProgressText(9, 4, 4), "[####]  4/4 bytes  100%");
  // A total of zero counts as complete, which also keeps it out of the division.
  EXPECT_EQ(ProgressText(0, 0, 4), "[####]  0/0 bytes  100%");
  // Both counts need more than 32 bits.
  EXPECT_EQ(ProgressText(uint64_t{1} << 40, uint64_t{1} << 41, 2),
            "[# ]  1099511627776/2199023255552 bytes  50%");
}

// The statuses scripts see: 0 success, 1 the module's result byte, 2 a failure on the host's
// side. (Usage errors exit with 64 and Ctrl-C with 130; the end-to-end tests run them.)
TEST(ExitStatus, ByOutcomeCode) {
  struct Case {
    int code;
    int status;
  };
  for (const Case& c : {Case{0, 0}, Case{DEV_NO_ENROLLED_USER, 1}, Case{1, 1}, Case{255, 1},
                        Case{SDK_ERR_TIMEOUT, 2}, Case{-1, 2}, Case{-105, 2}}) {
    // The streamed code tells which case of the loop failed.
    EXPECT_EQ(ExitStatusFor(c.code), c.status) << c.code;
  }
}

TEST(ExitStatus, AUsageErrorExitsWith64BeforeAnyPortIsOpened) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ASSERT_NE(out, nullptr);
  ASSERT_NE(err, nullptr);
  {
    // The inner scope destroys output before the streams it was given are closed.
    Output output(out, err, false);
    EXPECT_EQ(RunTool(test::Args({"--port", "/dev/no-such-port", "status", "extra"}), std::nullopt,
                      output),
              64);
    EXPECT_EQ(RunTool(test::Args({"--no-such-option"}), std::nullopt, output), 64);
  }
  std::fclose(out);
  std::fclose(err);
}

}  // namespace
}  // namespace orlin::cli
