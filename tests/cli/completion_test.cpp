// The bash completion of module and site names, read from the inventory that --inventory names
// (else the default one), run by bash itself.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orlin-completion-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "orlin");
    std::ofstream(dir_ / "orlin" / "modules.toml")
        << "[door1]\nport = \"/dev/ttyUSB0\"\nsite = \"lobby\"\n\n"
           "[door2] # the side door\nport = \"COM7\"\nsite = \"garage\"\n\n"
           "[gate]\nport = \"rfc2217://10.0.0.3:4001\"\nsite = \"lobby\"\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // What the completion offers after the words typed so far, the last being completed; the
  // default inventory is the one in the test's folder.
  std::string Complete(const std::string& words) {
    const fs::path script = dir_ / "complete.sh";
    std::ofstream(script) << "source '" << ORLIN_SOURCE_DIR << "/cli/orlinctl.bash'\n"
                          << "COMP_WORDS=(" << words << ")\n"
                          << "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                          << "_orlinctl\necho \"${COMPREPLY[*]}\"\n";
    const std::string command = "env XDG_CONFIG_HOME='" + dir_.string() +
                                "' bash --norc --noprofile '" + script.string() + "' 2>&1";
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
      char buffer[512];
      while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
      ::pclose(pipe);
    }
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  fs::path dir_;
};

TEST_F(CompletionTest, ModuleAndSiteNamesComeFromTheInventory) {
  EXPECT_EQ(Complete("orlinctl -m ''"), "door1 door2 gate");
  EXPECT_EQ(Complete("orlinctl --module do"), "door1 door2");
  EXPECT_EQ(Complete("orlinctl -m door1,g"), "door1,gate") << "the next name of a list";
  EXPECT_EQ(Complete("orlinctl --site ''"), "garage lobby");
  // Another inventory named on the line.
  std::ofstream(dir_ / "other.toml") << "[roof]\nport = \"x\"\n";
  EXPECT_EQ(Complete("orlinctl --inventory '" + (dir_ / "other.toml").string() + "' -m ''"),
            "roof");
  EXPECT_EQ(Complete("orlinctl --inventory=" + (dir_ / "other.toml").string() + " -m r"), "roof");
  // The command after the module options.
  EXPECT_EQ(Complete("orlinctl -m door1 --site lobby di"), "diff");
}

}  // namespace
