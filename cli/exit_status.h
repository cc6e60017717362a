// The tool's exit status for a command's outcome code.
#pragma once

namespace orlin::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitDeviceError = 1;  // the module's result byte (a positive code)
inline constexpr int kExitDiffers = 1;      // diff: the module and the backup differ
inline constexpr int kExitHostFailure =
    2;                                 // negative codes: link, time-out, files; port not opening
inline constexpr int kExitUsage = 64;  // EX_USAGE
inline constexpr int kExitInterrupted = 130;  // 128 + SIGINT, as shells report it; SIGTERM 143,
                                              // SIGHUP 129, a closed standard output 141

// Every status the tool ends with on POSIX (Windows has no SIGHUP or SIGTERM: not 129, 143);
// the help and the manual page give each.
inline constexpr int kExitStatuses[] = {0, 1, 2, 64, 129, 130, 141, 143};

inline int ExitStatusFor(int code) {
  if (code == 0) return kExitSuccess;
  return code > 0 ? kExitDeviceError : kExitHostFailure;
}

}  // namespace orlin::cli
