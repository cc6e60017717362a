/*
 * Locates, reads and checks the TOML file of named modules, and finds modules by name.
 * LoadInventory reads the file up to a size limit and passes the text to ParseInventory, which
 * parses it, restores the file's order and checks every table and key. The first problem ends the
 * work with an error and no inventory, so a caller never gets part of one.
 */
#include "module_inventory.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "bounded_file.h"
#include "utf8.h"

// Errors come back as values: the reader throws nothing into its callers.
#define TOML_EXCEPTIONS 0
#include <toml++/impl/preprocessor.h>
// The parser takes some facts about its input for granted (a table header such as "[.a]" breaks
// one): an assertion in a debug build, an optimiser's assumption in some release builds. The
// input is a user's file, so it is not assumed; the parser reports what is wrong all the same.
#undef TOML_ASSERT_ASSUME
// Has to stand between the two includes: the first defines the macro, the second uses it. The
// static_assert keeps each use a valid statement that does nothing.
#define TOML_ASSERT_ASSUME(expr) static_assert(true)
#include <toml++/toml.h>

namespace orlin::ops {

namespace {

// An inventory of a few hundred modules is some kilobytes.
constexpr uint64_t kMostInventoryBytes = 1u << 20;
constexpr size_t kMostNameBytes = 64;

std::string FileText(const std::filesystem::path& file) {
#ifdef _WIN32
  return ToUtf8(file.wstring());
#else
  return ValidUtf8(file.string());
#endif
}

bool GoodName(const std::string& name) {
  // Refusing a leading dot also rules out "." and "..", which matters because the name becomes a
  // folder name.
  if (name.empty() || name.size() > kMostNameBytes || name[0] == '.') return false;
  for (const char c : name) {
    // Explicit ranges keep the rule independent of the locale, and bytes of non-ASCII characters
    // fail them whether char is signed or not.
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_' || c == '.';
    if (!ok) return false;
  }
  return true;
}

int LineOf(const toml::source_region& where) { return static_cast<int>(where.begin.line); }

}  // namespace

// The pointer refers into modules: it is valid while this inventory lives and its vector is not
// changed.
const InventoryModule* Inventory::Find(const std::string& name) const {
  for (const InventoryModule& m : modules)
    if (m.name == name) return &m;
  return nullptr;
}

std::string Inventory::Names() const {
  std::string names;
  for (const InventoryModule& m : modules) names += (names.empty() ? "" : ", ") + m.name;
  return names.empty() ? "none" : names;
}

std::filesystem::path DefaultInventoryPath() {
#ifdef _WIN32
  if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr && *appData != L'\0')
    return std::filesystem::path(appData) / L"orlin" / L"modules.toml";
#else
  // A relative or empty XDG_CONFIG_HOME is passed over and HOME is tried next, under the same
  // rule, so the result never depends on the current directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && *config == '/')
    return std::filesystem::path(config) / "orlin" / "modules.toml";
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/')
    return std::filesystem::path(home) / ".config" / "orlin" / "modules.toml";
#endif
  return {};
}

std::string InventoryLabel(const InventoryModule& module) {
  return module.name + " \u2014 " + module.port;
}

InventoryLoad ParseInventory(const std::string& text, const std::filesystem::path& file) {
  InventoryLoad load;
  const std::string name = FileText(file);
  // Sets the error alone; load.inventory stays empty, which is how callers see the refusal.
  const auto fail = [&](int line, const std::string& what) {
    load.error = name + ":" + std::to_string(line) + ": " + what;
    return load;
  };
  toml::parse_result parsed = toml::parse(text);
  if (!parsed) {
    const toml::parse_error& error = parsed.error();
    return fail(LineOf(error.source()), std::string(error.description()));
  }
  // The reader keeps tables sorted by name; the inventory keeps the file's order.
  struct Entry {
    int line;
    std::string name;
    const toml::node* node;
  };
  std::vector<Entry> entries;
  // The node pointers refer into parsed, so it must outlive entries. TOML forbids defining a table
  // twice, so the names here are unique.
  for (const auto& [key, node] : parsed.table())
    entries.push_back({LineOf(key.source()), std::string(key.str()), &node});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.line < b.line; });
  Inventory inventory;
  inventory.file = file;
  for (const Entry& entry : entries) {
    const std::string& moduleName = entry.name;
    const int line = entry.line;
    if (!GoodName(moduleName))
      return fail(line, "module name '" + ValidUtf8(moduleName) +
                            "': letters, digits, '-', '_' and '.' (not first), at most 64");
    const toml::table* table = entry.node->as_table();
    // Also catches a stray key above the first header: baud = 9600 there would otherwise be taken
    // for a module named baud.
    if (table == nullptr)
      return fail(line, "'" + moduleName + "' is not a module table: write [" + moduleName +
                            "] and its port = \"...\" under it");
    InventoryModule module;
    module.name = moduleName;
    module.line = line;
    for (const auto& [field, value] : *table) {
      const std::string fieldName(field.str());
      const int at = LineOf(field.source());
      if (fieldName == "port") {
        // value_exact converts nothing, so port = 4001 without quotes is refused rather than
        // turned into text.
        const std::optional<std::string> port = value.value_exact<std::string>();
        if (!port || port->empty())
          return fail(at, "port of '" + moduleName + "' must be a non-empty text in quotes");
        module.port = *port;
      } else if (fieldName == "baud") {
        const std::optional<int64_t> baud = value.value_exact<int64_t>();
        // The range is checked while the value is still 64 bits wide, so the cast to int below
        // cannot cut it.
        if (!baud || *baud <= 0 || *baud > INT_MAX)
          return fail(at, "baud of '" + moduleName + "' must be a positive whole number");
        module.baud = static_cast<int>(*baud);
      } else if (fieldName == "site") {
        const std::optional<std::string> site = value.value_exact<std::string>();
        if (!site || site->empty())
          return fail(at, "site of '" + moduleName + "' must be a non-empty text in quotes");
        module.site = *site;
      } else {
        return fail(at, "unknown key '" + ValidUtf8(fieldName) + "' in '" + moduleName +
                            "' (a module has port, baud and site)");
      }
    }
    // A key that is absent has no line of its own, so the error points at the module's table.
    if (module.port.empty()) return fail(line, "module '" + moduleName + "' has no port");
    inventory.modules.push_back(std::move(module));
  }
  load.inventory = std::move(inventory);
  return load;
}

InventoryLoad LoadInventory(const std::filesystem::path& file) {
  BoundedRead read = ReadBoundedFile(file, kMostInventoryBytes);
  // No text was parsed, so this error names the file without a line. The missing flag lets a
  // caller tell an absent file from one that could not be read.
  if (!read.bytes) {
    InventoryLoad load;
    load.missing = read.missing;
    load.error = FileText(file) + ": " + read.why;
    return load;
  }
  return ParseInventory(*read.bytes, file);
}

}  // namespace orlin::ops
