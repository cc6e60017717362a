#include "command_table.h"

namespace orlin::cli {

const std::vector<OptionRow>& Options() {
  static const std::vector<OptionRow> options{
      {Opt::kPort, "port", 'p', true, true},
      {Opt::kBaud, "baud", 'b', true, true},
      {Opt::kJson, "json", 0, false, true},
      {Opt::kTrace, "trace", 0, false, true},
      {Opt::kHelp, "help", 'h', false, true},
      {Opt::kVersion, "version", 'V', false, true},
      {Opt::kFive, "five", 0, false, false},
      {Opt::kName, "name", 0, true, false},
      {Opt::kAdmin, "admin", 0, false, false},
      {Opt::kTimeout, "timeout", 0, true, false},
      {Opt::kOutput, "output", 'o', true, false},
      {Opt::kYes, "yes", 'y', false, false},
      {Opt::kOnly, "only", 0, true, false},
      {Opt::kDryRun, "dry-run", 0, false, false},
      {Opt::kReplace, "replace", 0, false, false},
      {Opt::kCsv, "csv", 0, false, false},
      {Opt::kModule, "module", 'm', true, true},
      {Opt::kSite, "site", 0, true, true},
      {Opt::kAll, "all", 0, false, true},
      {Opt::kJobs, "jobs", 'j', true, true},
      {Opt::kInventory, "inventory", 0, true, true},
  };
  return options;
}

const std::vector<CommandRow>& Commands() {
  static const std::vector<CommandRow> commands{
      {.command = Command::kStatus,
       .word = "status",
       .synopsis = "status",
       .summary = "read the module's state",
       .help = R"~(Usage: orlinctl status

Reads the module's state. Prints "OK" and "Status=NAME", NAME one of Standby,
Busy, Error, Invalid, OTA or Unknown.
JSON fields: status (the number), statusName.
)~"},
      {.command = Command::kReset,
       .word = "reset",
       .synopsis = "reset",
       .summary = "reset the module",
       .help = R"~(Usage: orlinctl reset

Resets the module. Prints "OK".
)~"},
      {.command = Command::kDupFlag,
       .word = "dup-flag",
       .operands = Operands::kDupChoice,
       .synopsis = "dup-flag [allow|forbid]",
       .summary = "read or set the duplicate-enrollment flag",
       .help = R"~(Usage: orlinctl dup-flag
       orlinctl dup-flag allow|forbid

Without an argument reads the duplicate-enrollment flag: "OK", then
"Allow Duplicate Enroll: YES" or "Allow Duplicate Enroll: NO (forbid)".
With allow or forbid sets it: "OK", then "Set: Allow duplicate enrollment." or
"Set: Forbid duplicate enrollment.".
JSON fields: allow (true or false), flag (the number).
)~"},
      {.command = Command::kList,
       .word = "list",
       .options = {Opt::kCsv},
       .synopsis = "list [--csv]",
       .summary = "list the enrolled user IDs (--csv: with names)",
       .help = R"~(Usage: orlinctl list [--csv]

Lists the enrolled users: "OK", "Total users=N", then "ID[i]=ID" per user.
JSON fields: count, userIds (an array).

Options:
  --csv   read every listed user's record too and print the users as CSV
          (RFC 4180, UTF-8): a header "id,name,admin", then a record per user.
          The port is opened once for the whole list. On failure nothing is
          printed on standard output; the failure's lines go to standard error.
)~"},
      {.command = Command::kInfo,
       .word = "info",
       .operands = Operands::kUserId,
       .synopsis = "info ID",
       .summary = "show one user's name and admin flag",
       .help = R"~(Usage: orlinctl info ID

Shows one user: "OK", then "UserInfo: id=ID, name=NAME, admin=0|1".
ID is a user ID from 1 to 65535.
JSON fields: userId, name (decoded in the locale's encoding), admin.
)~"},
      {.command = Command::kDelete,
       .word = "delete",
       .operands = Operands::kUserId,
       .synopsis = "delete ID",
       .summary = "delete one user",
       .help = R"~(Usage: orlinctl delete ID

Deletes one user. Prints "OK". ID is a user ID from 1 to 65535.
JSON fields: userId.
)~"},
      {.command = Command::kDeleteAll,
       .word = "delete-all",
       .options = {Opt::kYes},
       .synopsis = "delete-all --yes",
       .summary = "delete every enrolled user",
       .help = R"~(Usage: orlinctl delete-all --yes

Deletes every enrolled user. Refuses to run without --yes. Prints "OK".

Options:
  -y, --yes   confirm
)~"},
      {.command = Command::kEnroll,
       .word = "enroll",
       .options = {Opt::kFive, Opt::kName, Opt::kAdmin, Opt::kTimeout},
       .synopsis = "enroll [--five] [--name NAME] [--admin] [--timeout S]",
       .summary = "enroll the face in front of the camera",
       .help = R"~(Usage: orlinctl enroll [--five] [--name NAME] [--admin] [--timeout S]

Enrolls the face in front of the module's camera and prints the module's face-state
notes as they arrive, then "OK" and "Enroll1 OK: id=ID, face_dir_mask=0xMM"
("Enroll5 OK: ..." with --five).

Options:
  --five         five passes, the face looking middle, right, left, down and up
                 (default: one pass)
  --name NAME    the user's name, at most 32 bytes in the locale's encoding
  --admin        mark the user as an administrator
  --timeout S    the module's time limit per pass in seconds, 0 to 255 (default 60)
JSON fields: userId, faceDirMask.
An interrupt or a closed standard output cancels the enrollment and resets the
module (the exit statuses of 'orlinctl --help').
)~"},
      {.command = Command::kVerify,
       .word = "verify",
       .synopsis = "verify",
       .summary = "recognise the face in front of the camera",
       .help = R"~(Usage: orlinctl verify

Recognises the face in front of the module's camera (time limit 10 s): the face-state
notes as they arrive, then "OK" and "Verify OK: id=ID, admin=A, name=NAME, unlock=U".
JSON fields: userId, admin, name, unlock.
)~"},
      {.command = Command::kSnapshot,
       .word = "snapshot",
       .options = {Opt::kOutput},
       .defaultFile = kDefaultSnapshotFile,
       .synopsis = "snapshot [-o FILE]",
       .summary = "have the module take a picture and save it\n(default capture.jpg)",
       .help = R"~(Usage: orlinctl snapshot [-o FILE]

Has the module take a picture and saves it to FILE (default capture.jpg; an existing
file is replaced). Prints "OK", "OK", "Image saved." and "path=FULL-PATH".
A failed or interrupted transfer leaves no file behind and an existing file as it was.
A progress bar goes to standard error when it is a terminal.

Options:
  -o, --output FILE   where to save the picture
JSON fields: path, size.
)~"},
      {.command = Command::kTemplateGet,
       .word = "template",
       .sub = "get",
       .options = {Opt::kOutput},
       .operands = Operands::kUserId,
       .defaultFile = kDefaultTemplateFile,
       .synopsis = "template get ID [-o FILE]",
       .summary = "save a user's face template (default template.bin)",
       .help = R"~(Usage: orlinctl template get ID [-o FILE]
       orlinctl template put ID FILE

get: reads the 4128-byte face template of user ID from the module into FILE
(default template.bin; an existing file is replaced) and prints "Char saved.".
A failed or interrupted transfer leaves no file behind and an existing file as it was.
put: sends the bytes of FILE to the module and stores them for user ID; prints "OK".
A progress bar goes to standard error when it is a terminal.

Options:
  -o, --output FILE   get: where to save the template
JSON fields: userId, path, size.
)~"},
      {.command = Command::kTemplatePut,
       .word = "template",
       .sub = "put",
       .operands = Operands::kUserIdAndFile,
       .synopsis = "template put ID FILE",
       .summary = "store a face template from FILE for a user"},
      {.command = Command::kBackup,
       .word = "backup",
       .operands = Operands::kFolder,
       .synopsis = "backup DIR",
       .summary = "save every user (template, name, admin flag) into DIR",
       .help = R"~(Usage: orlinctl backup DIR

Saves every enrolled user into the folder DIR (made when missing): lists the users,
reads each one's name and admin flag and its 4128-byte template, writes one .bin file
per user, then manifest.json (format version, time, port, module status, and per user
ID, name, admin flag, file, size and SHA-256). Prints one line per user and
"Backup complete: N users in DIR/manifest.json.".
The manifest is written last: an interrupted or failed backup leaves an earlier backup
in DIR complete and usable; files of the previous backup that the new manifest does not
name are removed, nothing else in DIR. No link inside DIR is followed (DIR itself may be
one); a module whose user list repeats an ID or holds ID 0 is refused.
A progress bar over all users goes to standard error when it is a terminal.
JSON fields: manifest, count, users (id, file, sha256).
)~"},
      {.command = Command::kRestore,
       .word = "restore",
       .options = {Opt::kOnly, Opt::kDryRun, Opt::kReplace},
       .operands = Operands::kFolder,
       .synopsis = "restore DIR [--only ID,...] [--dry-run] [--replace]",
       .summary = "store the users of a backup in DIR into the module",
       .help = R"~(Usage: orlinctl restore DIR [--only ID,...] [--dry-run] [--replace]

Stores the users of the backup in DIR into the module. First checks the whole backup
(format version, every file present as a regular file of 4128 bytes, SHA-256 sums) and
sends nothing when anything is wrong. Then sends each user's template and commits it for the user's ID,
one line per user. A commit carries the template only: each user's name and admin
flag are read back afterwards, and those the module did not get are reported.

Options:
  --only ID,...   only these users of the backup
  --dry-run       check the backup and print what would be sent; sends nothing and
                  needs no port
  --replace       also send users the module already has (default: skip them)
JSON fields: restored, skipped, failed, recordsLost, users (id, status, and code and
text when it failed, recordKept when restored).
)~"},
      {.command = Command::kDiff,
       .word = "diff",
       .operands = Operands::kFolder,
       .synopsis = "diff DIR",
       .summary =
           "compare the module's users with the backup in DIR\n(exit status 1 when they differ)",
       .help = R"~(Usage: orlinctl diff DIR

Compares the module's users with the backup in the folder DIR (see 'orlinctl help
backup'): one line per difference, "User ID: missing on the module.", "User ID: extra
on the module.", "User ID: different template." or "User ID: different name: ...",
then a summary. Checks the whole backup first and asks the module nothing when it is
not usable. Writes nothing. Exit status 0 when they are alike, 1 when they differ.
With -m, --site or --all each module is compared with DIR/MODULE when DIR holds a
folder named after a chosen module, else with the one backup in DIR.
JSON fields: differs, same, missing, extra, templates (arrays of IDs), names (id,
module and backup name and admin flag).
)~"},
      {.command = Command::kPorts,
       .word = "ports",
       .needsPort = false,
       .synopsis = "ports",
       .summary = "list the serial ports with their descriptions",
       .help = R"~(Usage: orlinctl ports

Lists the serial ports, one per line: the name to give to --port, a tab, and a
description (USB adapter maker and product, or the driver) with the stable
/dev/serial/by-id name where there is one.
JSON fields: ports (an array of objects with name, description and byId).
)~"},
      {.command = Command::kHelp,
       .word = "help",
       .operands = Operands::kHelpTopic,
       .needsPort = false},
  };
  return commands;
}

const CommandRow* FindWord(std::string_view word) {
  for (const CommandRow& row : Commands())
    if (row.word == word) return &row;
  return nullptr;
}

const CommandRow* FindCommand(std::string_view word, std::string_view sub) {
  for (const CommandRow& row : Commands())
    if (row.word == word && row.sub == sub) return &row;
  return nullptr;
}

const CommandRow* RowOf(Command command) {
  for (const CommandRow& row : Commands())
    if (row.command == command) return &row;
  return nullptr;
}

}  // namespace orlin::cli
