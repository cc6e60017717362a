#include "orlin_app.h"

#include <cstdio>
#include <optional>

#include <QApplication>
#include <QCommandLineParser>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include "log_file.h"
#include "module_inventory.h"
#include "option_names.h"
#include "orlin_version.h"
#include "port_path.h"
#include "shown_text.h"

#if !defined(Q_OS_WIN) && !defined(Q_OS_DARWIN)
#include <sys/stat.h>
#endif

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

// Text from the command line or the file system, for a message: data, never terminal commands.
QString Escaped(const QString& text) {
  return QString::fromStdWString(orlin::EscapeControls(text.toStdWString()));
}
QByteArray Shown(const QString& text) { return Escaped(text).toLocal8Bit(); }

// The files QSettings reads when it is made, found as Qt finds them: the first of them that is
// there but is no regular file (a FIFO would hold the window back for ever), or empty.
QString SettingsFileThatIsNoFile() {
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
  return {};  // the registry, the preferences store
#else
  const QString organisation = QCoreApplication::organizationName();
  const QString application = QCoreApplication::applicationName();
  for (const QString& folder :
       QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation)) {
    for (const QString& file :
         {folder + u'/' + organisation + u'/' + application + QStringLiteral(".conf"),
          folder + u'/' + organisation + QStringLiteral(".conf")}) {
      struct stat st {};
      if (stat(QFile::encodeName(file).constData(), &st) == 0 && !S_ISREG(st.st_mode)) return file;
    }
  }
  return {};
#endif
}

// A command line the program cannot use, said where the operator sees it: on Windows, where a
// program with a window has no console, in a message box as Qt shows --help (unless standard
// handles were handed over, as a console's redirection does); elsewhere on standard error.
void SayCommandLineError(const QString& text) {
#ifdef Q_OS_WIN
  STARTUPINFOW startup{};
  GetStartupInfoW(&startup);
  if (!(startup.dwFlags & STARTF_USESTDHANDLES)) {
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.utf16()), L"orlin",
                MB_OK | MB_ICONERROR);
    return;
  }
#endif
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
}

struct CommandLine {
  QCommandLineParser parser;
  // The short names are orlinctl's (and tio's and picocom's).
  QCommandLineOption port{{QStringLiteral("p"), QStringLiteral("port")},
#ifdef Q_OS_WIN
                          QStringLiteral("Serial port to select: COM5, COM12 or \\\\.\\COM12."),
#else
                          QStringLiteral("Serial port to select: ttyUSB0 (/dev/ttyUSB0), ./link or "
                                         "any path such as /dev/serial/by-id/..."),
#endif
                          QStringLiteral("name")};
  QCommandLineOption baud{{QStringLiteral("b"), QStringLiteral("baud")},
                          QStringLiteral("Baud rate to select (default 115200)."),
                          QStringLiteral("rate")};
  QCommandLineOption version{{QStringLiteral("V"), QStringLiteral("version")},
                             QStringLiteral("Displays version information.")};
  QCommandLineOption logFile{
      QStringLiteral("log-file"),
      QStringLiteral("Also append every log line to this file, with its time; each run "
                     "starts with a line naming the version, port and baud rate."),
      QStringLiteral("path")};
  QCommandLineOption demo{QStringLiteral("demo"),
                          QStringLiteral("Run a simulated module on a pseudo-terminal and select "
                                         "it; Open Video then shows a moving test pattern. Its "
                                         "line is paced at the selected baud rate.")};
  QCommandLineOption demoFast{QStringLiteral("demo-fast"),
                              QStringLiteral("As --demo, with the simulated module's line unpaced: "
                                             "transfers as fast as the computer allows.")};

  CommandLine() {
    parser.setApplicationDescription(
        QStringLiteral("Operator console for the face-recognition module on a serial port."));
    parser.addHelpOption();
    parser.addOptions({port, baud, logFile, demo, demoFast, version});
  }
};

// --help and --version must work without a display, so they are answered before the
// window system is reached.
bool AsksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray arg(argv[i]);
    if (arg == "--") break;
    if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-V" ||
        arg == "--version")
      return true;
  }
  return false;
}

// EX_USAGE, as orlinctl answers a command line it cannot use.
constexpr int kExitUsage = 64;

// "orlin: unknown option '--prot'; did you mean '--port'? (see 'orlin --help')", as orlinctl
// says it; empty when every option is known.
QString UnknownOption(const QCommandLineParser& parser,
                      const std::vector<QCommandLineOption>& options) {
  const QStringList unknown = parser.unknownOptionNames();
  if (unknown.isEmpty()) return {};
  std::vector<std::string> known{"-h", "--help", "--help-all"};
  for (const QCommandLineOption& option : options)
    for (const QString& name : option.names())
      known.push_back((name.size() == 1 ? "-" : "--") + name.toStdString());
  const QString& name = unknown.first();
  const std::string typed = (name.size() == 1 ? "-" : "--") + name.toStdString();
  return QStringLiteral("orlin: %1 (see 'orlin --help')")
      .arg(QString::fromStdString(orlin::UnknownOptionMessage(typed, known)));
}

// A rate as orlinctl takes it: a positive whole number of decimal digits.
bool ValidBaud(const QString& text) {
  if (text.isEmpty() || text.size() > 10) return false;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') return false;
  }
  const qlonglong value = text.toLongLong();
  return value > 0 && value <= 2147483647;
}

// Empty when the name can be opened as a port name; else why not.
QString PortNameProblem(const QString& name) {
#ifdef Q_OS_WIN
  return name.isEmpty() ? QStringLiteral("no port name given") : QString();
#else
  std::string path;
  std::string error;
  if (orlin::serial::PosixPortPath(name.toStdWString(), 4095, path, error)) return QString();
  return QString::fromStdString(error);
#endif
}

// 0, or kExitUsage after saying what is wrong with --baud or --port.
int CheckValues(const CommandLine& commandLine) {
  const QString baud = commandLine.parser.value(commandLine.baud).trimmed();
  if (commandLine.parser.isSet(commandLine.baud) && !ValidBaud(baud)) {
    SayCommandLineError(
        QStringLiteral("orlin: invalid baud rate '%1': a positive whole number, such as 115200")
            .arg(Escaped(baud)));
    return kExitUsage;
  }
  const QString port = commandLine.parser.value(commandLine.port).trimmed();
  if (commandLine.parser.isSet(commandLine.port)) {
    if (const QString problem = PortNameProblem(port); !problem.isEmpty()) {
      SayCommandLineError(
          QStringLiteral("orlin: invalid port '%1': %2").arg(Escaped(port), problem));
      return kExitUsage;
    }
  }
  return 0;
}

}  // namespace

COrlinApp::COrlinApp() = default;
COrlinApp::~COrlinApp() = default;

int COrlinApp::Run(int& argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("orlin"));
  QCoreApplication::setApplicationVersion(QStringLiteral(ORLIN_VERSION));
  // Stands in for the registry key: the remembered port, baud rate and window position.
  QCoreApplication::setOrganizationName(QStringLiteral("Orlin"));

  CommandLine commandLine;
  if (AsksForHelpOrVersion(argc, argv)) {
    const QCoreApplication textOnly(argc, argv);
    if (commandLine.parser.parse(textOnly.arguments()) &&
        commandLine.parser.isSet(commandLine.version))
      commandLine.parser.showVersion();    // prints and exits
    commandLine.parser.process(textOnly);  // prints and exits
  }

  // Values that cannot be used are refused before the window system is reached, too.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (commandLine.parser.parse(arguments)) {
    if (const int status = CheckValues(commandLine); status != 0) return status;
  }

  m_application = std::make_unique<QApplication>(argc, argv);
  // Qt's own options (-platform, -style, ...) are gone from the arguments by now.
  if (!commandLine.parser.parse(QCoreApplication::arguments())) {
    const QString unknown = UnknownOption(
        commandLine.parser, {commandLine.port, commandLine.baud, commandLine.logFile,
                             commandLine.demo, commandLine.demoFast, commandLine.version});
    // Spelt as orlinctl spells it.
    QString error = commandLine.parser.errorText();
    error.replace(QRegularExpression(QStringLiteral("^Missing value after '(.*)'\\.$")),
                  QStringLiteral("option '\\1' needs a value"));
    SayCommandLineError(Escaped(
        unknown.isEmpty() ? QStringLiteral("orlin: %1 (see 'orlin --help')").arg(error) : unknown));
    return kExitUsage;
  }
  if (!commandLine.parser.positionalArguments().isEmpty()) {
    SayCommandLineError(QStringLiteral("orlin: unexpected argument '%1' (see 'orlin --help')")
                            .arg(Escaped(commandLine.parser.positionalArguments().first())));
    return kExitUsage;
  }

  orlin::console::LogFile logFile;
  if (commandLine.parser.isSet(commandLine.logFile)) {
    const QString path = commandLine.parser.value(commandLine.logFile);
    QString error;
    if (!logFile.Open(path, &error)) {
      SayCommandLineError(QStringLiteral("orlin: cannot open the log file %1: %2")
                              .arg(Escaped(path), Escaped(error)));
      return 1;
    }
    m_options.logFile = &logFile;
  }
  // --port, else ORLIN_PORT (as for orlinctl), else the port remembered from last time.
  m_options.port = commandLine.parser.isSet(commandLine.port)
                       ? commandLine.parser.value(commandLine.port).trimmed()
                       : qEnvironmentVariable("ORLIN_PORT").trimmed();
  m_options.baud = commandLine.parser.value(commandLine.baud).trimmed();
  m_options.demoFast = commandLine.parser.isSet(commandLine.demoFast);
  m_options.demo = commandLine.parser.isSet(commandLine.demo) || m_options.demoFast;
  // The window is painted before the system's ports are looked for.
  m_options.listPortsAfterFirstPaint = true;
  // The inventory's modules are offered by name; without one, only the ports are.
  if (const std::filesystem::path inventory = orlin::ops::DefaultInventoryPath();
      !inventory.empty()) {
    const orlin::ops::InventoryLoad load = orlin::ops::LoadInventory(inventory);
    if (load.inventory)
      m_options.modules = load.inventory->modules;
    else if (!load.missing)
      std::fprintf(stderr, "orlin: %s (the inventory's modules are not listed; fix the file)\n",
                   orlin::EscapeControlsUtf8(load.error).c_str());
  }

  // Under the organisation and application names set above; left alone, with one line, when
  // it is no regular file.
  std::optional<QSettings> settings;
  if (const QString odd = SettingsFileThatIsNoFile(); !odd.isEmpty()) {
    std::fprintf(stderr,
                 "orlin: the settings file %s is not a regular file: no settings are read or "
                 "saved (remove it to have them kept again)\n",
                 Shown(odd).constData());
  } else {
    settings.emplace();
    m_options.settings = &*settings;
  }
  InitInstance();
  m_options.settings = nullptr;
  m_options.logFile = nullptr;
  return 0;
}

bool COrlinApp::InitInstance() {
  COrlinDlg dlg(m_options);
  dlg.exec();
  return false;
}
