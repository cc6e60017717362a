// Presses Ctrl-C for a program, as a console would: starts the command line it is given in a
// process group of its own, with the program's standard output and error in the two files
// named, says "started" on its own standard output, and when a line comes on its standard input
// sends CTRL_C_EVENT to that group. Then it waits (at most 60 s) for the program to end and
// says "exit N" with its exit status.
//
//   orlin_ctrl_c_sender.exe OUT_FILE ERR_FILE PROGRAM [ARGUMENT]...
//
// Exit status 0 when the program ended, 1 when it did not in time, 64 for a bad command line.
// Run by the native Wine session tests; the program is orlinctl.exe.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// The quoting that the Microsoft C run-time's argument parser undoes.
std::wstring Quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

HANDLE OutputFile(const wchar_t* path) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: orlin_ctrl_c_sender OUT_FILE ERR_FILE PROGRAM [ARGUMENT]...\n");
    return 64;
  }
  HANDLE out = OutputFile(argv[1]);
  HANDLE err = OutputFile(argv[2]);
  if (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "orlin_ctrl_c_sender: cannot create the output files\n");
    return 64;
  }
  // Ctrl-C goes to the processes of a console. Started from pipes, this program has none that
  // works: it makes one of its own, which the program shares. Its own standard handles stay the
  // pipes it was given.
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  if (!AllocConsole()) {
    std::fprintf(stderr, "orlin_ctrl_c_sender: no console (error %lu)\n", GetLastError());
    return 64;
  }
  SetStdHandle(STD_INPUT_HANDLE, input);
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  SetStdHandle(STD_ERROR_HANDLE, error);
  // This program stays when the group's Ctrl-C reaches the whole console.
  SetConsoleCtrlHandler(nullptr, TRUE);

  std::wstring command;
  for (int i = 3; i < argc; ++i) command += (i == 3 ? L"" : L" ") + Quoted(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP,
                      nullptr, nullptr, &startup, &process)) {
    std::fprintf(stderr, "orlin_ctrl_c_sender: cannot start the program (error %lu)\n",
                 GetLastError());
    return 64;
  }
  CloseHandle(out);
  CloseHandle(err);
  std::printf("started %lu\n", process.dwProcessId);
  std::fflush(stdout);

  // The caller says when: a line on standard input (or its end).
  char line[64];
  std::fgets(line, sizeof line, stdin);
  // The group's ID is its first process's.
  if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, process.dwProcessId)) {
    std::printf("no Ctrl-C sent (error %lu)\n", GetLastError());
    std::fflush(stdout);
  }
  const DWORD waited = WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  if (waited != WAIT_OBJECT_0) {
    std::printf("still running 60 s after Ctrl-C\n");
    TerminateProcess(process.hProcess, 1);
  } else {
    std::printf("exit %lu\n", code);
  }
  std::fflush(stdout);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return waited == WAIT_OBJECT_0 ? 0 : 1;
}
