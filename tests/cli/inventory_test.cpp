// The inventory of named modules: what a good file gives, and how a bad one is refused.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bounded_file.h"
#include "module_inventory.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace orlin::ops {
namespace {

// Just a name for the messages, where it stands before the line number; the parsing tests pass the
// text itself.
const std::filesystem::path kFile = "modules.toml";

TEST(Inventory, ModulesInTheFilesOrderWithTheirFields) {
  const InventoryLoad load = ParseInventory(R"(# the doors
[door3]
port = "rfc2217://10.0.0.3:4001"
baud = 115200
site = "lobby"

[a-gate]
port = "/dev/ttyUSB0"

[door1]
port = 'COM5'
baud = 921600
site = "lobby"
)",
                                            kFile);
  ASSERT_TRUE(load.inventory) << load.error;
  const Inventory& inv = *load.inventory;
  ASSERT_EQ(inv.modules.size(), 3u);
  EXPECT_EQ(inv.Names(), "door3, a-gate, door1");
  EXPECT_EQ(inv.modules[0].port, "rfc2217://10.0.0.3:4001");
  EXPECT_EQ(inv.modules[0].site, "lobby");
  // A module's line is that of its table header, not of its first key.
  EXPECT_EQ(inv.modules[0].line, 2);
  EXPECT_EQ(inv.modules[1].baud, 115200) << "the default baud rate";
  EXPECT_EQ(inv.modules[1].site, "");
  EXPECT_EQ(inv.modules[2].baud, 921600);
  ASSERT_NE(inv.Find("door1"), nullptr);
  EXPECT_EQ(inv.Find("door1")->port, "COM5");
  EXPECT_EQ(inv.Find("door2"), nullptr);
  EXPECT_EQ(InventoryLabel(inv.modules[0]), "door3 \u2014 rfc2217://10.0.0.3:4001");

  // A file with only a comment is a valid inventory without modules, not an error. Names() then
  // says "none" instead of giving an empty text.
  const InventoryLoad empty = ParseInventory("# nothing yet\n", kFile);
  ASSERT_TRUE(empty.inventory);
  EXPECT_EQ(empty.inventory->Names(), "none");
}

TEST(Inventory, ABadInventoryNamesItsLineAndWhatIsWrong) {
  const struct {
    const char* text;
    const char* error;  // the start of the message
  } cases[] = {
      {"[a]\nport = \"x\"\n[b]\nport = \"y\"\nbaud = fast\n", "modules.toml:5: "},
      {"[a]\nport = \"x\"\n\n[b]\nbaud = 9600\n", "modules.toml:4: module 'b' has no port"},
      {"[a]\nport = \"x\"\nprot = \"y\"\n", "modules.toml:3: unknown key 'prot' in 'a'"},
      {"[a]\nport = 5\n", "modules.toml:2: port of 'a' must be a non-empty text"},
      {"[a]\nport = \"\"\n", "modules.toml:2: port of 'a' must be a non-empty text"},
      {"[a]\nport = \"x\"\nbaud = 0\n", "modules.toml:3: baud of 'a' must be a positive"},
      {"[a]\nport = \"x\"\nbaud = 99999999999\n", "modules.toml:3: baud of 'a' must be"},
      {"[a]\nport = \"x\"\nbaud = \"9600\"\n", "modules.toml:3: baud of 'a' must be"},
      {"[a]\nport = \"x\"\nsite = 1\n", "modules.toml:3: site of 'a' must be"},
      {"\n\nport = \"x\"\n", "modules.toml:3: 'port' is not a module table"},
      {"[\"door 3\"]\nport = \"x\"\n", "modules.toml:1: module name 'door 3'"},
      {"[\"../up\"]\nport = \"x\"\n", "modules.toml:1: module name '../up'"},
      {"[.a]\nport = \"x\"\n", "modules.toml:1: "},
      {"[a]\nport = \"x\"\n[a]\nport = \"y\"\n", "modules.toml:3: "},
  };
  for (const auto& c : cases) {
    const InventoryLoad load = ParseInventory(c.text, kFile);
    EXPECT_FALSE(load.inventory) << c.text;
    // The message must begin with the expected text, so the file name and line have to come first.
    EXPECT_EQ(load.error.rfind(c.error, 0), 0u) << c.text << "\n=> " << load.error;
  }
}

// On Windows the folder comes from APPDATA. Elsewhere XDG_CONFIG_HOME comes first, and it has to
// be unset before the .config folder under HOME is used.
TEST(Inventory, TheDefaultFileFollowsTheConfigurationFolder) {
#ifdef _WIN32
  _wputenv_s(L"APPDATA", L"C:\\Users\\op\\AppData\\Roaming");
  EXPECT_EQ(DefaultInventoryPath(),
            std::filesystem::path(L"C:\\Users\\op\\AppData\\Roaming\\orlin\\modules.toml"));
#else
  setenv("XDG_CONFIG_HOME", "/etc/xdg-test", 1);
  EXPECT_EQ(DefaultInventoryPath(), std::filesystem::path("/etc/xdg-test/orlin/modules.toml"));
  unsetenv("XDG_CONFIG_HOME");
  setenv("HOME", "/home/op", 1);
  EXPECT_EQ(DefaultInventoryPath(), std::filesystem::path("/home/op/.config/orlin/modules.toml"));
#endif
}

#ifndef _WIN32
TEST(Inventory, TheFileIsReadWithinBoundsAndNotThroughALink) {
  // The process ID keeps test runs at the same time apart, and clearing the folder first removes
  // what a run that stopped early may have left.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("orlin-inventory-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path good = dir / "modules.toml";
  // The temporary stream is closed at the end of this statement, so the text is on disk before the
  // file is loaded.
  std::ofstream(good) << "[a]\nport = \"x\"\n";
  ASSERT_TRUE(LoadInventory(good).inventory);

  const InventoryLoad missing = LoadInventory(dir / "none.toml");
  // A file that does not exist has a flag of its own, so a caller can tell it from one that was
  // refused; the link below leaves the flag unset.
  EXPECT_TRUE(missing.missing);
  EXPECT_NE(missing.error.find("none.toml: does not exist"), std::string::npos) << missing.error;

  // The link leads to the good file loaded above, so being a link is the only reason to refuse it.
  std::filesystem::create_symlink(good, dir / "link.toml");
  const InventoryLoad link = LoadInventory(dir / "link.toml");
  EXPECT_FALSE(link.inventory);
  EXPECT_FALSE(link.missing);
  EXPECT_NE(link.error.find("is a symbolic link"), std::string::npos) << link.error;

  // A FIFO has no writer here, and an ordinary blocking open for reading would wait for one. The
  // load must come back with an error instead of hanging.
  ASSERT_EQ(mkfifo((dir / "fifo.toml").c_str(), 0600), 0);
  EXPECT_NE(LoadInventory(dir / "fifo.toml").error.find("is not a regular file"),
            std::string::npos);
  EXPECT_NE(LoadInventory(dir).error.find("is not a regular file"), std::string::npos);

  const std::filesystem::path big = dir / "big.toml";
  // This is 1048577 bytes, one more than 1 MiB. As the text is all '#', it is a single TOML
  // comment, and only its size can be at fault.
  std::ofstream(big) << std::string((1u << 20) + 1, '#');
  EXPECT_NE(LoadInventory(big).error.find("is larger than"), std::string::npos);
  // The limit is inclusive: a file exactly as long as the limit is read whole.
  const BoundedRead exact = ReadBoundedFile(big, (1u << 20) + 1);
  ASSERT_TRUE(exact.bytes) << exact.why;
  EXPECT_EQ(exact.bytes->size(), (1u << 20) + 1);
  std::filesystem::remove_all(dir);
}
#endif

}  // namespace
}  // namespace orlin::ops
