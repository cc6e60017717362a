// The command line's choice of named modules: what a parent orlinctl keeps for itself and what
// it passes on to each module's child.
#include <gtest/gtest.h>

#include "command_line.h"
#include "native_args.h"

namespace orlin::cli {
namespace {

using test::Args;
using test::Native;

// Each line is parsed with COM9 as the environment's port, so a test can show when that port is
// left aside. After a failure the caller goes on with a default Invocation.
Invocation Parsed(std::initializer_list<std::string_view> args) {
  const ParseResult r = ParseCommandLine(Args(args), Native("COM9"));
  EXPECT_FALSE(r.error) << (r.error ? UsageLine(*r.error) : "");
  return r.invocation.value_or(Invocation{});
}

TEST(ModuleSelection, NamesSitesAndAll) {
  // Comma lists and repeated options add up in the order given, and the second door1 is dropped.
  const Invocation named =
      Parsed({"-m", "door1,door2", "--module", "door3", "-m", "door1", "list"});
  EXPECT_EQ(named.modules, (std::vector<std::string>{"door1", "door2", "door3"}));
  EXPECT_TRUE(named.OnModules());
  EXPECT_TRUE(named.port.empty()) << "the environment's port is not taken for named modules";
  // 0 means that no -j was given; it cannot be mistaken for a choice, as "-j 0" is refused.
  EXPECT_EQ(named.jobs, 0);

  const Invocation site = Parsed({"status", "--site", "lobby", "-j", "3", "--inventory", "i.toml"});
  EXPECT_EQ(site.sites, std::vector<std::string>{"lobby"});
  EXPECT_EQ(site.jobs, 3);
  EXPECT_EQ(site.inventory, std::filesystem::path("i.toml"));
  EXPECT_TRUE(Parsed({"--all", "reset"}).allModules);
  EXPECT_FALSE(Parsed({"reset"}).OnModules());
}

// The child's line has its options first, then the command and its arguments. The choice of
// modules, -j, --inventory and -b are taken out.
TEST(ModuleSelection, TheChildGetsTheRestOfTheLineWithItsFolderMarked) {
  struct Case {
    std::vector<NativeString> args;
    std::vector<NativeString> child;
    // The index of the folder within child, not within args: in "--trace backup DIR" it is 2. It
    // is empty when the command takes no folder, and the file of template get does not count as
    // one.
    std::optional<size_t> folder;
  };
  // In the diff row "--" moves ahead of the command, so that "-odd" is still read as an argument
  // by the child.
  const Case cases[] = {
      {Args({"--all", "status", "--json"}), Args({"--json", "status"}), std::nullopt},
      {Args({"-m", "a", "-b", "9600", "backup", "DIR", "--trace", "-j2"}),
       Args({"--trace", "backup", "DIR"}), 2},
      {Args({"restore", "--site=x", "DIR", "--only", "1,2", "--inventory", "f", "--replace"}),
       Args({"--only", "1,2", "--replace", "restore", "DIR"}), 4},
      {Args({"--all", "diff", "--", "-odd"}), Args({"--", "diff", "-odd"}), 2},
      {Args({"-m", "a", "template", "get", "7", "-o", "t.bin"}),
       Args({"-o", "t.bin", "template", "get", "7"}), std::nullopt},
  };
  for (const Case& c : cases) {
    const ParseResult r = ParseCommandLine(c.args, std::nullopt);
    ASSERT_TRUE(r.invocation) << UsageLine(*r.error);
    EXPECT_EQ(r.invocation->childArgs, c.child);
    EXPECT_EQ(r.invocation->childFolderArg, c.folder);
  }
  const Invocation baud = Parsed({"--all", "-b", "9600", "status"});
  // baud holds a number whether or not -b was given, so this flag is what tells a chosen rate from
  // the default.
  EXPECT_TRUE(baud.baudGiven);
  EXPECT_EQ(baud.baud, 9600);
  EXPECT_FALSE(Parsed({"--all", "status"}).baudGiven);
}

// 0 and 17 lie just outside the allowed number of jobs. The empty name in "a,,b" is refused, not
// skipped, and -j or --inventory without a choice of modules is an error even when a port is
// given.
TEST(ModuleSelection, UsageErrors) {
  const struct {
    std::vector<NativeString> args;
    std::string message;
  } cases[] = {
      {Args({"-m", "a", "-p", "x", "status"}), "--port names one port"},
      {Args({"-m", "a", "ports"}), "not for ports"},
      {Args({"-m", "a,,b", "status"}), "needs module names"},
      {Args({"--site", "", "status"}), "needs a site name"},
      {Args({"--all", "-j", "17", "status"}), "from 1 to 16"},
      {Args({"--all", "-j", "0", "status"}), "from 1 to 16"},
      {Args({"-p", "x", "-j", "2", "status"}), "go with -m, --site or --all"},
      {Args({"-p", "x", "--inventory", "f", "status"}), "go with -m, --site or --all"},
      {Args({"--all", "diff"}), "diff needs a folder"},
  };
  for (const auto& c : cases) {
    const ParseResult r = ParseCommandLine(c.args, std::nullopt);
    ASSERT_TRUE(r.error) << c.message;
    EXPECT_NE(r.error->message.find(c.message), std::string::npos) << r.error->message;
  }
}

}  // namespace
}  // namespace orlin::cli
