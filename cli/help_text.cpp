#include "help_text.h"

#include <array>
#include <utility>

#ifndef ORLIN_VERSION
#define ORLIN_VERSION "unknown"
#endif

namespace orlin::cli {

namespace {

constexpr const char* kToolHelp = R"~(Usage: orlinctl [--port PORT] [--baud N] [--json] [--trace] COMMAND [ARGS]
       orlinctl ports | help [COMMAND] | --help | --version

Runs one command of the face-recognition module on a serial port and prints the
console's log lines for it, one per line, as the operator would see them.

Commands:
  status                       read the module's state
  reset                        reset the module
  dup-flag [allow|forbid]      read or set the duplicate-enrollment flag
  list                         list the enrolled user IDs
  info ID                      show one user's name and admin flag
  delete ID                    delete one user
  delete-all --yes             delete every enrolled user
  enroll [--five] [--name NAME] [--admin] [--timeout S]
                               enroll the face in front of the camera
  verify                       recognise the face in front of the camera
  snapshot [-o FILE]           have the module take a picture and save it
                               (default capture.jpg)
  template get ID [-o FILE]    save a user's face template (default template.bin)
  template put ID FILE         store a face template from FILE for a user
  ports                        list the serial ports with their descriptions

Options:
  -p, --port PORT   serial port: COM5, ttyUSB0 (= /dev/ttyUSB0) or a path such as
                    /dev/serial/by-id/...; default: the environment variable ORLIN_PORT
  -b, --baud N      baud rate (default 115200); the line is 8N1 without flow control
      --json        print one JSON object for the command instead of the log lines
      --trace       print every frame sent and received in hex on standard error
  -h, --help        show this help; after a command, that command's help
  -V, --version     print the version

Exit status: 0 success, 1 the module reported an error, 2 a host-side failure
(the port does not open, I/O failure, time-out, file error), 64 usage error,
130 interrupted by Ctrl-C (the exchange is cancelled, no partial file is left,
and the module is reset; a second Ctrl-C ends the tool at once).

'orlinctl help COMMAND' shows more about a command.
)~";

using Topic = std::pair<const char*, const char*>;

constexpr std::array kTopics{
    Topic{"status", R"~(Usage: orlinctl status

Reads the module's state. Prints "OK" and "Status=NAME", NAME one of Standby,
Busy, Error, Invalid, OTA or Unknown.
JSON fields: status (the number), statusName.
)~"},
    Topic{"reset", R"~(Usage: orlinctl reset

Resets the module. Prints "OK".
)~"},
    Topic{"dup-flag", R"~(Usage: orlinctl dup-flag
       orlinctl dup-flag allow|forbid

Without an argument reads the duplicate-enrollment flag: "OK", then
"Allow Duplicate Enroll: YES" or "Allow Duplicate Enroll: NO (forbid)".
With allow or forbid sets it: "OK", then "Set: Allow duplicate enrollment." or
"Set: Forbid duplicate enrollment.".
JSON fields: allow (true or false), flag (the number).
)~"},
    Topic{"list", R"~(Usage: orlinctl list

Lists the enrolled users: "OK", "Total users=N", then "ID[i]=ID" per user.
JSON fields: count, userIds (an array).
)~"},
    Topic{"info", R"~(Usage: orlinctl info ID

Shows one user: "OK", then "UserInfo: id=ID, name=NAME, admin=0|1".
ID is a user ID from 1 to 65535.
JSON fields: userId, name (decoded in the locale's encoding), admin.
)~"},
    Topic{"delete", R"~(Usage: orlinctl delete ID

Deletes one user. Prints "OK". ID is a user ID from 1 to 65535.
JSON fields: userId.
)~"},
    Topic{"delete-all", R"~(Usage: orlinctl delete-all --yes

Deletes every enrolled user. Refuses to run without --yes. Prints "OK".

Options:
  -y, --yes   confirm
)~"},
    Topic{"enroll", R"~(Usage: orlinctl enroll [--five] [--name NAME] [--admin] [--timeout S]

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
Ctrl-C cancels the enrollment and resets the module (exit status 130).
)~"},
    Topic{"verify", R"~(Usage: orlinctl verify

Recognises the face in front of the module's camera (time limit 10 s): the face-state
notes as they arrive, then "OK" and "Verify OK: id=ID, admin=A, name=NAME, unlock=U".
JSON fields: userId, admin, name, unlock.
)~"},
    Topic{"snapshot", R"~(Usage: orlinctl snapshot [-o FILE]

Has the module take a picture and saves it to FILE (default capture.jpg; an existing
file is replaced). Prints "OK", "OK", "Image saved." and "path=FULL-PATH".
A failed or interrupted transfer leaves no file behind and an existing file as it was.
A progress bar goes to standard error when it is a terminal.

Options:
  -o, --output FILE   where to save the picture
JSON fields: path, size.
)~"},
    Topic{"template", R"~(Usage: orlinctl template get ID [-o FILE]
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
    Topic{"ports", R"~(Usage: orlinctl ports

Lists the serial ports, one per line: the name to give to --port, a tab, and a
description (USB adapter maker and product, or the driver) with the stable
/dev/serial/by-id name where there is one.
JSON fields: ports (an array of objects with name, description and byId).
)~"},
};

}  // namespace

std::string HelpText(std::string_view topic) {
  if (topic.empty()) return kToolHelp;
  for (const Topic& t : kTopics)
    if (topic == t.first)
      return std::string(t.second) +
             "\nEvery command takes the global options --port, --baud, --json and --trace\n"
             "(see 'orlinctl --help').\n";
  return {};
}

std::string VersionText() { return std::string("orlinctl ") + ORLIN_VERSION + "\n"; }

}  // namespace orlin::cli
