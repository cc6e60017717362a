// The options and commands of orlinctl, each once: how it is typed, what it takes and its help.
// The parser, the command names and the help texts all read these tables.
#pragma once

#include <string_view>
#include <vector>

#include "command_line.h"

namespace orlin::cli {

enum class Opt {
  kPort,
  kBaud,
  kJson,
  kTrace,
  kHelp,
  kVersion,
  kFive,
  kName,
  kAdmin,
  kTimeout,
  kOutput,
  kYes,
  kOnly,
  kDryRun,
  kReplace,
  kCsv,
  kModule,
  kSite,
  kAll,
  kJobs,
  kInventory,
};

struct OptionRow {
  Opt id;
  std::string_view longName;
  char shortName;  // 0: none
  bool takesValue;
  bool global;  // applies to every command; the others only where a command lists them
};

const std::vector<OptionRow>& Options();

// What follows the command's words.
enum class Operands {
  kNone,
  kDupChoice,      // nothing, "allow" or "forbid"
  kUserId,         // ID
  kUserIdAndFile,  // ID FILE
  kHelpTopic,      // nothing, a command word, or "template" and its sub-command
  kFolder,         // DIR
};

struct CommandRow {
  Command command;
  std::string_view word;          // the command word
  std::string_view sub = {};      // the word after it ("get" of "template get"); empty for none
  std::vector<Opt> options = {};  // besides the global ones
  Operands operands = Operands::kNone;
  bool needsPort = true;              // a restore's dry run needs none either
  std::string_view defaultFile = {};  // the file when -o is not given
  // The command's line in the tool's help: its synopsis, and beside it a summary whose further
  // lines follow '\n'. Empty: not listed.
  std::string_view synopsis = {};
  std::string_view summary = {};
  // "orlinctl help WORD"; on the first command of a word only.
  std::string_view help = {};
};

// In the order of the tool's help.
const std::vector<CommandRow>& Commands();

// The first command of a word (for a word with sub-commands, its first sub-command).
const CommandRow* FindWord(std::string_view word);
// The command of a word and its sub-command.
const CommandRow* FindCommand(std::string_view word, std::string_view sub);
// The table's row of a command; null for kVersion, which is an option only.
const CommandRow* RowOf(Command command);

}  // namespace orlin::cli
