// orlinctl: every module command from the command line.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "console_io.h"
#include "interrupt.h"
#include "tool.h"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#endif

int main(int argc, char** argv) {
  using orlin::cli::NativeString;
  std::vector<NativeString> args;
  std::optional<NativeString> environmentPort;
#ifdef _WIN32
  (void)argc;
  (void)argv;
  // The wide command line keeps names and paths outside the ANSI code page.
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    for (int i = 1; i < count; ++i) args.emplace_back(wide[i]);
    LocalFree(wide);
  }
  if (const wchar_t* port = _wgetenv(L"ORLIN_PORT"); port != nullptr && *port != L'\0')
    environmentPort = port;
#else
  // User names go to the module in the locale's encoding, as typed.
  std::setlocale(LC_CTYPE, "");
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  if (const char* port = std::getenv("ORLIN_PORT"); port != nullptr && *port != '\0')
    environmentPort = port;
#endif
  orlin::cli::IgnoreBrokenPipe();
  orlin::cli::Output out(stdout, stderr, orlin::cli::IsTerminal(stderr));
  return orlin::cli::RunTool(args, environmentPort, out);
}
