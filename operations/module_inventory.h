// The inventory of named modules: a TOML file with one table per module,
//   [door3]
//   port = "rfc2217://10.0.0.3:4001"
//   baud = 115200        # optional, default 115200
//   site = "lobby"       # optional
// in $XDG_CONFIG_HOME/orlin/modules.toml (~/.config/... without it; %APPDATA%\orlin\modules.toml
// on Windows) unless a file is named.
//
// A module's name is also the name of its folder in a backup of many modules, so it is kept to
// letters, digits, '-', '_' and '.' (not first). A bad inventory is refused whole, with the
// file, the line and what is wrong; anything the reader does not know (a misspelt key) is
// refused too rather than ignored.
//
// Threads: any.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orlin::ops {

struct InventoryModule {
  std::string name;  // UTF-8
  std::string port;  // as the inventory writes it, UTF-8
  int baud = 115200;
  std::string site;  // empty: none
  int line = 0;      // of the module's table in the file
};

struct Inventory {
  std::filesystem::path file;
  std::vector<InventoryModule> modules;  // in the file's order

  const InventoryModule* Find(const std::string& name) const;
  // "door1, door2, door3", or "none" when there are no modules.
  std::string Names() const;
};

struct InventoryLoad {
  std::optional<Inventory> inventory;
  bool missing = false;  // the file does not exist (no inventory written yet)
  std::string error;     // "FILE:LINE: what is wrong", or "FILE: what is wrong"
};

// The default file; empty when neither the configuration folder nor the home folder is known.
std::filesystem::path DefaultInventoryPath();

// The inventory in text, with file naming it in errors.
InventoryLoad ParseInventory(const std::string& text, const std::filesystem::path& file);
// The inventory in the file, read within bounds without following a link.
InventoryLoad LoadInventory(const std::filesystem::path& file);

// "door3 — rfc2217://10.0.0.3:4001", as a chooser lists a module.
std::string InventoryLabel(const InventoryModule& module);

}  // namespace orlin::ops
