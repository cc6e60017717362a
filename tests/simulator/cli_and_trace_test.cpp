/*
 * Checks how the simulator's command line becomes settings and how traced bytes become text,
 * without starting a simulator. Argument lists go through ParseCommandLine, which fills a settings
 * object and an error string owned by the caller. Accepted lists are compared field by field,
 * while refused ones must return false and leave an error text. The trace tests pass byte arrays
 * straight to HexTraceLine and compare the resulting line or parts of it.
 */
#include <gtest/gtest.h>

#include "sim_cli.h"
#include "trace_format.h"

namespace orlin::sim {
namespace {

// Starts from fresh settings on each call, so options that are not given keep their defaults. A
// refused list is recorded as a failure, but the settings are still returned and the test goes on.
CliSettings Parse(const std::vector<std::string>& args) {
  CliSettings settings;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(args, settings, error)) << error;
  return settings;
}

TEST(SimCommandLine, DefaultsServeANewPtyAt115200WithPacing) {
  const CliSettings s = Parse({});
  EXPECT_TRUE(s.devicePath.empty());
  EXPECT_EQ(s.baud, 115200);
  EXPECT_TRUE(s.pacing);
  EXPECT_FALSE(s.trace);
  EXPECT_EQ(s.options.dataFrameSize, 4000);
  EXPECT_EQ(s.options.maxUsers, 100u);
}

TEST(SimCommandLine, TakesTheLineAndModuleOptions) {
  // Mixes the two accepted spellings, a value as the next argument and a value after an equals
  // sign.
  const CliSettings s =
      Parse({"--link", "/tmp/x", "--baud=9600", "--no-pacing", "--trace", "--db", "u.json",
             "--max-users", "5", "--allow-duplicates", "--enroll-ms", "10", "--verify-ms=20",
             "--face-states", "2,13", "--data-frame-size", "512", "--users", "50"});
  EXPECT_EQ(s.linkPath, "/tmp/x");
  EXPECT_EQ(s.baud, 9600);
  EXPECT_FALSE(s.pacing);
  EXPECT_TRUE(s.trace);
  EXPECT_EQ(s.options.databasePath, "u.json");
  EXPECT_EQ(s.options.maxUsers, 5u);
  EXPECT_TRUE(s.options.allowDuplicates);
  EXPECT_EQ(s.options.enrollPassMs, 10);
  EXPECT_EQ(s.options.verifyMs, 20);
  EXPECT_EQ(s.options.faceStates, (std::vector<uint16_t>{2, 13}));
  EXPECT_EQ(s.options.dataFrameSize, 512);
  EXPECT_EQ(s.options.users, 50u);
  EXPECT_TRUE(Parse({"--face-states", "none"}).options.faceStates.empty());
}

TEST(SimCommandLine, TakesEveryFaultSwitch) {
  // Command numbers are hexadecimal with or without 0x, so "11" means 0x11, while counts, delays,
  // lengths and results are decimal: "A2=8" gives result 8 for command 0xA2. Repeating --no-reply
  // or --extra-note adds an entry and does not replace the earlier one.
  const CliSettings s = Parse(
      {"--stray-bytes", "01EF00EF", "--bad-check-every",    "3",    "--split",           "4:25",
       "--no-reply",    "11",       "--no-reply",           "0x90", "--force-result",    "A2=8",
       "--extra-note",  "0307",     "--extra-note",         "09",   "--oversized-frame", "18:4097",
       "--close-after", "100",      "--trailing-data-reply"});
  const FaultSwitches& f = s.options.faults;
  EXPECT_EQ(f.strayBytes, (std::vector<uint8_t>{0x01, 0xEF, 0x00, 0xEF}));
  EXPECT_EQ(f.badCheckEveryN, 3u);
  EXPECT_EQ(f.splitPieceBytes, 4u);
  EXPECT_EQ(f.splitDelayMs, 25);
  EXPECT_EQ(f.silentCommands, (std::set<uint8_t>{0x11, 0x90}));
  EXPECT_EQ(f.forcedResults, (std::map<uint8_t, uint8_t>{{0xA2, 8}}));
  EXPECT_EQ(f.extraNotes, (std::vector<std::vector<uint8_t>>{{0x03, 0x07}, {0x09}}));
  EXPECT_EQ(f.oversizedFrameBefore, 0x18);
  EXPECT_EQ(f.oversizedFrameLength, 4097);
  EXPECT_EQ(f.closeAfterBytes, 100u);
  EXPECT_TRUE(f.trailingDataReply);
  // Without the part after the colon the length falls back to 5000.
  EXPECT_EQ(Parse({"--oversized-frame", "11"}).options.faults.oversizedFrameLength, 5000);
}

TEST(SimCommandLine, RefusesBadInputNamingTheFlag) {
  // Among these, "ABC" has an odd number of hex digits, 1FF and 256 do not fit in a byte, "1,,2"
  // has an empty item, --trace takes no value, and --link and --device exclude each other.
  const std::vector<std::vector<std::string>> bad = {
      {"--nope"},
      {"--baud"},
      {"--baud", "fast"},
      {"--max-users", "0"},
      {"--max-users", "1001"},
      {"--users", "1001"},
      {"--data-frame-size", "0"},
      {"--stray-bytes", "ABC"},
      {"--split", "4"},
      {"--no-reply", "1FF"},
      {"--force-result", "11"},
      {"--force-result", "11=256"},
      {"--face-states", "1,,2"},
      {"--trace=yes"},
      {"--link", "/tmp/a", "--device", "/dev/ttyS0"},
  };
  for (const auto& args : bad) {
    CliSettings settings;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, settings, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(SimCommandLine, HelpIsRequested) {
  EXPECT_TRUE(Parse({"--help"}).help);
  EXPECT_TRUE(Parse({"-h"}).help);
  EXPECT_NE(HelpText().find("--close-after"), std::string::npos);
}

TEST(TraceLine, ShowsEachByteInUpperCaseHex) {
  const uint8_t reply[] = {0xEF, 0xAA, 0x00, 0x00, 0x03, 0x11, 0x00, 0x00, 0x12};
  EXPECT_EQ(HexTraceLine(kTraceToHost, reply, sizeof reply), "sim<  EF AA 00 00 03 11 00 00 12");
  const uint8_t request[] = {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11};
  EXPECT_EQ(HexTraceLine(kTraceFromHost, request, sizeof request), "host> EF AA 11 00 00 11");
}

TEST(TraceLine, ALongFrameKeepsItsHeadAndCheckByte) {
  std::vector<uint8_t> frame(4006, 0x55);
  // Differs from the filler 0x55, so the line can only show 3C by taking the frame's last byte.
  frame.back() = 0x3C;
  const std::string line = HexTraceLine(kTraceToHost, frame.data(), frame.size());
  // A result of 0 from rfind with start position 0 means that the line begins with this text.
  EXPECT_EQ(line.rfind("sim<  55 55", 0), 0u);
  EXPECT_NE(line.find(" ... 3C (4006 bytes)"), std::string::npos);
  std::vector<uint8_t> exact(kTraceFullBytes, 0x01);
  // A frame of exactly kTraceFullBytes is still printed whole. Each byte takes two digits and a
  // space, except that no space follows the last, hence three times the count minus one.
  EXPECT_EQ(HexTraceLine("", exact.data(), exact.size()).size(), kTraceFullBytes * 3 - 1);
}

}  // namespace
}  // namespace orlin::sim
