// Each program's reference where a reader finds it: every command, option and exit status of
// the tables behind the parsers and --help stands in the manual page, and orlinctl's in its
// bash completion and help text.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "command_table.h"
#include "exit_status.h"
#include "help_text.h"

#ifdef ORLIN_WITH_SIMULATOR
#include "sim_cli.h"
#endif

namespace {

using orlin::cli::CommandRow;
using orlin::cli::OptionRow;

// A file that cannot be opened gives an empty string, not an error, so the tests assert that the
// text is not empty before they search it.
std::string ReadSource(const std::string& relative) {
  std::ifstream in(std::string(ORLIN_SOURCE_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The text of a manual page's section, from its .SH line to the next one.
std::string Section(const std::string& page, const std::string& name) {
  // The newlines on both sides make the heading match as a whole line, so a longer heading that
  // begins with the same name is not taken for it.
  const size_t start = page.find("\n.SH " + name + "\n");
  if (start == std::string::npos) return {};
  // Starting one past the match skips this section's own heading; from start itself the search
  // would find it again and return an empty section.
  const size_t end = page.find("\n.SH ", start + 1);
  return page.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// How roff spells a name: every '-' escaped.
std::string Roff(std::string_view name) {
  // For example, "--port" becomes "\-\-port".
  std::string out;
  for (const char c : name) {
    if (c == '-') out += '\\';
    out += c;
  }
  return out;
}

// name stands in text as a whole word: not followed by more of a name ("delete" in
// "delete\-all" does not count).
bool HasWord(const std::string& text, const std::string& name) {
  // The cast matters because isalnum is undefined for negative char values.
  const auto nameChar = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
  };
  // A rejected match moves the search on by one character, so "delete" can still be found after a
  // "delete\-all".
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    const size_t after = at + name.size();
    // A backslash ends the name unless a '-' follows it: "\-\-port\fR" holds the option, while
    // "delete\-all" does not hold "delete". Digits count as name characters, so status 1 is not
    // found in "12".
    const bool endsThere =
        after == text.size() ||
        (!nameChar(text[after]) &&
         !(text[after] == '\\' && after + 1 < text.size() && text[after + 1] == '-'));
    // A roff option starts with its escape: "\fB\-\-port" holds "\-\-port".
    const bool startsThere = at == 0 || name[0] == '\\' || !nameChar(text[at - 1]);
    if (endsThere && startsThere) return true;
  }
  return false;
}

std::string CommandWords(const CommandRow& row) {
  return row.sub.empty() ? std::string(row.word)
                         : std::string(row.word) + " " + std::string(row.sub);
}

TEST(OrlinctlManualPage, NamesEveryCommandOptionAndExitStatus) {
  const std::string page = ReadSource("cli/orlinctl.1");
  ASSERT_FALSE(page.empty());
  const std::string commands = Section(page, "COMMANDS");
  const std::string options = Section(page, "OPTIONS");
  const std::string exits = Section(page, "EXIT STATUS");
  for (const CommandRow& row : orlin::cli::Commands()) {
    // Rows without a synopsis are exempt from the manual page, but the completion test below still
    // checks them.
    if (row.synopsis.empty()) continue;
    EXPECT_TRUE(HasWord(commands, Roff(CommandWords(row))))
        << "orlinctl.1 has no command " << CommandWords(row);
  }
  for (const OptionRow& option : orlin::cli::Options()) {
    const std::string name = Roff("--" + std::string(option.longName));
    // The global ones under OPTIONS, a command's own with its command.
    EXPECT_TRUE(HasWord(option.global ? options : commands, name))
        << "orlinctl.1 has no option --" << option.longName;
    // Zero marks an option without a short form.
    if (option.shortName != 0) {
      EXPECT_TRUE(
          HasWord(option.global ? options : commands, Roff(std::string("-") + option.shortName)))
          << "orlinctl.1 has no option -" << option.shortName;
    }
  }
  for (const int status : orlin::cli::kExitStatuses)
    EXPECT_TRUE(HasWord(exits, std::to_string(status)))
        << "orlinctl.1 has no exit status " << status;
}

TEST(OrlinctlHelp, NamesEveryGlobalOptionAndExitStatus) {
  const std::string help = orlin::cli::HelpText("");
  // Cutting at the heading keeps numbers earlier in the help from passing as exit statuses.
  // Without the heading, substr throws and the test fails.
  const std::string exits = help.substr(help.find("Exit status:"));
  for (const OptionRow& option : orlin::cli::Options()) {
    if (option.global) {
      EXPECT_TRUE(HasWord(help, "--" + std::string(option.longName))) << option.longName;
    }
  }
  for (const int status : orlin::cli::kExitStatuses)
    EXPECT_TRUE(HasWord(exits, std::to_string(status))) << "--help has no exit status " << status;
}

TEST(OrlinctlCompletion, OffersEveryCommandAndItsOptions) {
  const std::string script = ReadSource("cli/orlinctl.bash");
  ASSERT_FALSE(script.empty());
  std::smatch list;
  // Group 1 is the quoted word list, split at white space below.
  ASSERT_TRUE(std::regex_search(script, list, std::regex("local commands=\"([^\"]*)\"")));
  std::set<std::string> words;
  std::istringstream in(list[1].str());
  for (std::string word; in >> word;) words.insert(word);
  std::string globals;
  // The break leaves in globals the line that offers the commands together with the global
  // options; the last loop searches that line alone.
  for (std::istringstream lines(script); std::getline(lines, globals);)
    if (globals.find("$commands --") != std::string::npos) break;
  for (const CommandRow& row : orlin::cli::Commands()) {
    EXPECT_TRUE(words.count(std::string(row.word))) << "no completion of " << row.word;
    if (!row.sub.empty()) {
      // A subcommand may stand anywhere in the script, unlike the command word, which has to be in
      // the list.
      EXPECT_NE(script.find(std::string(row.sub)), std::string::npos) << CommandWords(row);
    }
    // A command's own options in the line of its case branch.
    std::string branch;
    // The branch label must be this word alone at the start of the line, and the options must
    // follow on that same line.
    for (std::istringstream lines(script); std::getline(lines, branch);)
      if (std::regex_search(branch, std::regex("^\\s*" + std::string(row.word) + "\\)"))) break;
    for (const orlin::cli::Opt id : row.options) {
      for (const OptionRow& option : orlin::cli::Options()) {
        if (option.id != id) continue;
        const std::string longName = "--" + std::string(option.longName);
        const std::string shortName =
            option.shortName != 0 ? std::string("-") + option.shortName : std::string("--");
        // Either spelling is enough here, while the manual page must have both.
        EXPECT_TRUE(HasWord(branch, longName) || HasWord(branch, shortName))
            << "no completion of " << longName << " after " << row.word;
      }
    }
  }
  for (const OptionRow& option : orlin::cli::Options()) {
    if (option.global) {
      EXPECT_TRUE(HasWord(globals, "--" + std::string(option.longName)))
          << "no completion of --" << option.longName;
    }
  }
}

#ifdef ORLIN_WITH_SIMULATOR
TEST(OrlinSimManualPage, NamesEveryOption) {
  // A missing file and a missing section both come out empty, so one assertion covers them.
  const std::string page = Section(ReadSource("simulator/orlin-sim.1"), "OPTIONS");
  ASSERT_FALSE(page.empty());
  const std::string help = orlin::sim::HelpText();
  for (const orlin::sim::SimOption& option : orlin::sim::Options()) {
    // These names already carry their dashes, so none are added as for orlinctl.
    EXPECT_TRUE(HasWord(page, Roff(option.name))) << "orlin-sim.1 has no option " << option.name;
    if (option.shortName != 0) {
      EXPECT_TRUE(HasWord(page, Roff(std::string("-") + option.shortName)))
          << "orlin-sim.1 has no option -" << option.shortName;
    }
    EXPECT_TRUE(HasWord(help, std::string(option.name))) << option.name;
  }
}
#endif

#ifdef ORLIN_CONSOLE
// The console's options as its --help lists them: "  -p, --port <name>  ...".
std::set<std::string> ConsoleOptions() {
  std::set<std::string> names;
  // The offscreen platform lets the Qt program start without a display. ORLIN_CONSOLE is a string
  // literal joined in by the preprocessor, and the single quotes keep a path with spaces in one
  // piece.
  FILE* help = popen("QT_QPA_PLATFORM=offscreen '" ORLIN_CONSOLE "' --help 2>/dev/null", "r");
  if (help == nullptr) return names;
  char line[1024];
  // An option must start the text or follow a space or comma, so the hyphen inside a long name
  // does not begin another. Group 2 leaves that separator out.
  const std::regex option("(^|[ ,])(--?[A-Za-z?][A-Za-z-]*)");
  while (std::fgets(line, sizeof line, help) != nullptr) {
    std::string text(line);
    if (text.rfind("  -", 0) != 0) continue;
    // Searching from 2 skips the indent: "  -p, --port <name>  ..." is cut to "  -p, --port
    // <name>", which yields -p and --port.
    text = text.substr(0, text.find("  ", 2));  // the names, not the description
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
      names.insert((*it)[2].str());
  }
  pclose(help);
  return names;
}

TEST(OrlinManualPage, NamesEveryOption) {
  const std::string page = Section(ReadSource("console/orlin.1"), "OPTIONS");
  ASSERT_FALSE(page.empty());
  const std::set<std::string> options = ConsoleOptions();
  // Without this, a console that failed to start would give an empty set and the loop below would
  // pass with nothing checked.
  ASSERT_TRUE(options.count("--port")) << "orlin --help lists no --port";
  for (const std::string& name : options)
    EXPECT_TRUE(HasWord(page, Roff(name))) << "orlin.1 has no option " << name;
}
#endif

}  // namespace
