// The help texts built from the command table.
#include "help_text.h"

#include <gtest/gtest.h>

#include <string>

#include "command_table.h"

namespace orlin::cli {
namespace {

// The entries are compared with their exact spacing: a summary starts after 31 characters, and so
// does each continuation line. The newline in front ties a match to the start of a line.
TEST(HelpText, TheCommandListingKeepsItsColumns) {
  const std::string help = HelpText("");
  const size_t commands = help.find("\nCommands:\n");
  const size_t options = help.find("\nOptions:\n");
  ASSERT_NE(commands, std::string::npos);
  ASSERT_NE(options, std::string::npos);
  // Cutting out the section keeps a match elsewhere in the help from satisfying the checks below.
  // It relies on the commands coming before the options.
  const std::string listing = help.substr(commands, options - commands);
  for (const char* entry : {
           "\n  status                       read the module's state\n",
           // A synopsis that reaches the column has its summary on the next line.
           "\n  enroll [--five] [--name NAME] [--admin] [--timeout S]\n"
           "                               enroll the face in front of the camera\n",
           // A summary of two lines.
           "\n  snapshot [-o FILE]           have the module take a picture and save it\n"
           "                               (default capture.jpg)\n",
           "\n  template get ID [-o FILE]    save a user's face template (default template.bin)\n"
           "  template put ID FILE         store a face template from FILE for a user\n",
       })
    EXPECT_NE(listing.find(entry), std::string::npos) << entry;
  // Every listed command once; help itself is not listed.
  for (const CommandRow& row : Commands()) {
    // An empty synopsis marks a row that is kept out of the listing.
    if (row.synopsis.empty()) continue;
    const std::string line = "\n  " + std::string(row.synopsis);
    EXPECT_NE(listing.find(line), std::string::npos) << line;
    // The first and last match are the same only if the line occurs once. A synopsis that is also
    // the beginning of another one would therefore fail here.
    EXPECT_EQ(listing.find(line), listing.rfind(line)) << line;
  }
  EXPECT_EQ(listing.find("\n  help"), std::string::npos);
}

// Rows that share a first word, such as the two of template, ask for the same topic, so its text
// has to suit both.
TEST(HelpText, EachCommandWordHasItsTopic) {
  for (const CommandRow& row : Commands()) {
    if (row.command == Command::kHelp) continue;
    SCOPED_TRACE(std::string(row.word));
    const std::string topic = HelpText(row.word);
    // rfind from position 0 can match only at the start, which makes this a "starts with" test.
    EXPECT_EQ(topic.rfind("Usage: orlinctl " + std::string(row.word), 0), 0u);
    EXPECT_NE(topic.find("Every command takes the global options"), std::string::npos);
  }
  // An empty text is the answer for a word without a topic, and help itself counts as one.
  EXPECT_EQ(HelpText("help"), "");
  EXPECT_EQ(HelpText("frobnicate"), "");
}

// Help and version go by the tool's own name. FindWord looks at the first word alone and gives the
// first matching row, so "template" leads to get; FindCommand needs the second word to reach put,
// and gives null for one it does not know. RowOf gives null for version, which has no row.
TEST(CommandTable, NamesAndLookups) {
  EXPECT_EQ(CommandName(Command::kTemplateGet), "template get");
  EXPECT_EQ(CommandName(Command::kDeleteAll), "delete-all");
  EXPECT_EQ(CommandName(Command::kHelp), "orlinctl");
  EXPECT_EQ(CommandName(Command::kVersion), "orlinctl");
  ASSERT_NE(FindWord("template"), nullptr);
  EXPECT_EQ(FindWord("template")->command, Command::kTemplateGet);
  ASSERT_NE(FindCommand("template", "put"), nullptr);
  EXPECT_EQ(FindCommand("template", "put")->command, Command::kTemplatePut);
  EXPECT_EQ(FindCommand("template", "copy"), nullptr);
  EXPECT_EQ(RowOf(Command::kVersion), nullptr);
  // Each command has one row.
  for (const CommandRow& row : Commands()) EXPECT_EQ(RowOf(row.command), &row);
}

}  // namespace
}  // namespace orlin::cli
