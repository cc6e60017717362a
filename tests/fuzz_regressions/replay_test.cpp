/*
 * Runs stored fuzz inputs through their targets as ordinary GoogleTest cases, with no fuzzer
 * involved. The Replay suite is instantiated once per entry of FuzzEntries(), and the entry's name
 * picks its folders under corpus and regressions. While a test runs, a handler gathers broken
 * invariants in one shared vector, which is emptied before an input and examined after it. A last
 * test compares the folder names under regressions with the list of targets.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_entries.h"

namespace orlin::fuzz {

// Shown in test names: the target's name rather than the struct's bytes.
void PrintTo(const FuzzEntry& entry, std::ostream* out) { *out << entry.name; }

namespace {

namespace fs = std::filesystem;

const fs::path kFuzzDir = ORLIN_FUZZ_DIR;

// Collect gets nothing but the message, so the results pass through this variable; each message is
// copied into a string of its own.
std::vector<std::string> g_failures;
void Collect(const char* what) { g_failures.emplace_back(what); }

std::vector<uint8_t> ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Every input file of a folder, in name order; none when the folder is missing.
std::vector<fs::path> InputsIn(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::is_directory(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
      files.push_back(entry.path());
  // A directory is listed in no set order; sorting makes runs comparable.
  std::sort(files.begin(), files.end());
  return files;
}

class Replay : public ::testing::TestWithParam<FuzzEntry> {
 protected:
  void SetUp() override { SetFailureHandler(&Collect); }
  void TearDown() override { ResetFailureHandler(); }

  void ReplayAll(const fs::path& folder) {
    for (const fs::path& path : InputsIn(folder)) {
      SCOPED_TRACE(path.string());
      g_failures.clear();
      const std::vector<uint8_t> input = ReadAll(path);
      GetParam().run(input.data(), input.size());
      // The streamed text is evaluated only when the expectation fails, so front() is not called
      // on an empty vector.
      EXPECT_TRUE(g_failures.empty()) << "first broken invariant: " << g_failures.front();
    }
  }
};

TEST_P(Replay, SeedCorpusKeepsEveryInvariant) {
  const fs::path folder = kFuzzDir / "corpus" / GetParam().name;
  // Without this check an empty or missing folder would pass with nothing replayed.
  EXPECT_FALSE(InputsIn(folder).empty()) << "every target has seeds in " << folder;
  ReplayAll(folder);
}

TEST_P(Replay, SavedFindingsKeepEveryInvariant) {
  ReplayAll(kFuzzDir / "regressions" / GetParam().name);
}

// begin() and end() come from separate calls, so FuzzEntries() has to refer to the same storage
// both times.
INSTANTIATE_TEST_SUITE_P(Targets, Replay,
                         ::testing::ValuesIn(FuzzEntries().begin(), FuzzEntries().end()),
                         [](const ::testing::TestParamInfo<FuzzEntry>& info) {
                           return std::string(info.param.name);
                         });

// A finding filed under a misspelt target would never be replayed.
TEST(ReplayFolders, EveryRegressionFolderNamesATarget) {
  const fs::path root = kFuzzDir / "regressions";
  if (!fs::is_directory(root)) return;
  for (const auto& entry : fs::directory_iterator(root)) {
    if (!entry.is_directory()) continue;
    const std::string name = entry.path().filename().string();
    const auto entries = FuzzEntries();
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [&](const FuzzEntry& e) {
      return name == e.name;
    })) << name;
  }
}

}  // namespace
}  // namespace orlin::fuzz
