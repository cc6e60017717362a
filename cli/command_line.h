// The command line of orlinctl: global options, one command and its arguments.
//
// Pure: no I/O. Options may stand before or after the command word; "--" ends the options.
// A value option takes the next argument whatever it is ("--name -x"), or its value after '='.
// Arguments are the platform's native strings (bytes on POSIX, UTF-16 on Windows), so that file
// names reach the file system exactly as typed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "baud_rates.h"

namespace orlin::cli {

using NativeString = std::filesystem::path::string_type;

enum class Command {
  kHelp,  // the tool's help, or a command's (helpTopic)
  kVersion,
  kPorts,
  kStatus,
  kReset,
  kDupFlag,  // read, or set when dupAllow is given
  kList,
  kInfo,
  kDelete,
  kDeleteAll,
  kEnroll,
  kVerify,
  kSnapshot,
  kTemplateGet,
  kTemplatePut,
  kBackup,
  kRestore,
  kDiff,
};

// The dialog's "Timeout(s):" field starts with 60.
inline constexpr uint8_t kDefaultEnrollTimeoutSeconds = 60;
inline constexpr const char* kDefaultSnapshotFile = "capture.jpg";
inline constexpr const char* kDefaultTemplateFile = "template.bin";

struct Invocation {
  Command command = Command::kHelp;
  std::string helpTopic;  // kHelp: a command name ("enroll", "template"), empty for the tool

  std::wstring port;  // from --port, else ORLIN_PORT
  int baud = kDefaultBaudRate;
  bool json = false;
  bool trace = false;

  std::optional<bool> dupAllow;  // dup-flag allow|forbid
  uint16_t userId = 0;           // info, delete, template: 1..65535
  bool five = false;             // enroll
  std::string name;              // trimmed, in the locale's encoding, at most 32 bytes
  bool admin = false;
  uint8_t timeoutSeconds = kDefaultEnrollTimeoutSeconds;
  bool yes = false;                           // delete-all
  std::filesystem::path file;                 // snapshot, template get (-o) and template put
  std::filesystem::path folder;               // backup, restore
  std::optional<std::set<uint16_t>> onlyIds;  // restore --only
  bool dryRun = false;                        // restore
  bool replace = false;                       // restore
  bool csv = false;                           // list

  // Named modules of the inventory instead of --port: each runs the command in a child
  // process of its own.
  std::vector<std::string> modules;  // -m, in the order given, each once
  std::vector<std::string> sites;    // --site
  bool allModules = false;           // --all
  int jobs = 0;                      // -j; 0: as many as there are modules
  std::filesystem::path inventory;   // --inventory; empty: the default file
  bool baudGiven = false;            // --baud overrides the inventory's
  // The arguments as typed without the module selection, --inventory, -j, --port and --baud:
  // what a module's child process is given after its own --port and --baud. childFolderArg
  // is the index of the folder operand in them, replaced by the module's own folder.
  std::vector<NativeString> childArgs;
  std::optional<size_t> childFolderArg;

  bool OnModules() const { return !modules.empty() || !sites.empty() || allModules; }
};

struct UsageError {
  std::string message;  // what is wrong, without the tool's name
  std::string topic;    // the command whose help to point at, empty for the tool's
};

struct ParseResult {
  std::optional<Invocation> invocation;  // set unless error is
  std::optional<UsageError> error;
};

// args without the program name; environmentPort is ORLIN_PORT when set and not empty.
ParseResult ParseCommandLine(const std::vector<NativeString>& args,
                             const std::optional<NativeString>& environmentPort);

// The one line a usage error prints on standard error:
// "orlinctl: <message> (see 'orlinctl help <topic>')" or "... (see 'orlinctl --help')".
std::string UsageLine(const UsageError& error);

// The command's name as typed ("template get"); "orlinctl" for help and version.
std::string CommandName(Command command);

// Native argument text as a wide string (POSIX: decoded in the locale's encoding).
std::wstring WideFromNative(const NativeString& text);

}  // namespace orlin::cli
