// The unknown-option message and its guess at what was meant.
#include "option_names.h"

#include <gtest/gtest.h>

namespace orlin {
namespace {

const std::vector<std::string> kKnown{"--port",    "--baud",    "--json",    "--trace", "--help",
                                      "--version", "--dry-run", "--replace", "-p",      "-b"};

TEST(UnknownOptionMessage, NamesTheOptionAndTheNearestKnownOne) {
  struct Case {
    const char* typed;
    const char* message;
  } const cases[] = {
      {"--prot", "unknown option '--prot'; did you mean '--port'?"},    // swapped letters
      {"--bau", "unknown option '--bau'; did you mean '--baud'?"},      // one missing
      {"--jsonn", "unknown option '--jsonn'; did you mean '--json'?"},  // one extra
      {"--dryrun", "unknown option '--dryrun'; did you mean '--dry-run'?"},
      {"--prot=/dev/x", "unknown option '--prot'; did you mean '--port'?"},  // value dropped
      {"--frobnicate", "unknown option '--frobnicate'"},                     // nothing near
      {"-x", "unknown option '-x'"},                                         // too short to guess
      {"--vers", "unknown option '--vers'"},                                 // three edits away
  };
  for (const Case& c : cases) EXPECT_EQ(UnknownOptionMessage(c.typed, kKnown), c.message);
}

TEST(NearestName, IsEmptyForATieAndForWhatIsFar) {
  EXPECT_EQ(NearestName("--aaa", {"--aab", "--aac"}), "");
  EXPECT_EQ(NearestName("--aaa", {"--aab", "--zzzzzz"}), "--aab");
  EXPECT_EQ(NearestName(std::string(100, 'x'), {std::string(100, 'x')}), "");
  EXPECT_EQ(NearestName("", kKnown), "");
}

}  // namespace
}  // namespace orlin
