#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "app/command_line.h"
#include "app/help.h"
#include "app/modes.h"
#include "board_fixture.h"
#include "platform/os.h"

namespace {

std::vector<const char*> every_option() {
  std::vector<const char*> options;
  std::size_t count = 0;
  const ModeRow* modes = mode_rows(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (modes[i].option != nullptr) options.push_back(modes[i].option);
  }
  const FlagRow* flags = flag_rows(&count);
  for (std::size_t i = 0; i < count; ++i) options.push_back(flags[i].option);
  return options;
}

// The options whose Ctrl-C ends with 130, by the table.
std::set<std::string> told_options() {
  std::set<std::string> told;
  std::size_t count = 0;
  const ModeRow* modes = mode_rows(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (modes[i].interrupt == InterruptEnd::Told) told.insert(modes[i].option);
  }
  const FlagRow* flags = flag_rows(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (flags[i].interruptedLine != nullptr) told.insert(flags[i].option);
  }
  return told;
}

// The options a piece of text names.
std::set<std::string> options_in(const std::string& text) {
  static const std::regex kOption("--[a-z-]+");
  std::set<std::string> named;
  for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it) named.insert(it->str());
  return named;
}

CommandLine line_of(Mode mode, bool repeat = false, bool update = false) {
  CommandLine line;
  line.mode = mode;
  line.repeat = repeat;
  line.update = update;
  return line;
}

// Every mode reaches its row, and Ctrl-C in it says what its row says: nothing where it ends
// quietly, its own line where it is told, and --repeat's or --update's where they shape the run.
TEST(ModeTableTest, EveryModeHasItsRowAndItsInterruptsWords) {
  for (int m = 0; m < static_cast<int>(Mode::Count); ++m) {
    const Mode mode = static_cast<Mode>(m);
    const ModeRow& row = mode_row(mode);
    SCOPED_TRACE(row.option != nullptr ? row.option : "the plain run");
    EXPECT_EQ(row.mode, mode);
    EXPECT_NE(row.run, nullptr);
    const char* said = interrupted_line(line_of(mode));
    EXPECT_EQ(said != nullptr, row.interrupt == InterruptEnd::Told);
  }
  const char* repeat = interrupted_line(line_of(Mode::Flash, true, true));
  const char* update = interrupted_line(line_of(Mode::Verify, false, true));
  ASSERT_NE(repeat, nullptr);
  ASSERT_NE(update, nullptr);
  EXPECT_NE(std::string(repeat), update);
  EXPECT_NE(std::string(update), interrupted_line(line_of(Mode::Verify)));
  EXPECT_EQ(interrupted_line(line_of(Mode::Flash)), nullptr) << "the plain run ends quietly, as it always has";
}

// The help names every option, heads a paragraph for each, lists the interrupted ones from the
// table, fits an 80-column console and ends with where the manual is.
TEST(ModeTableTest, TheHelpIsMadeFromTheTable) {
  const std::string help = test::printed([] { print_help("ws-flasher"); });
  std::istringstream lines(help);
  std::string line;
  std::string last;
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 79u) << line;
    last = line;
  }
  EXPECT_NE(last.find("manual"), std::string::npos) << last;
  for (const char* option : every_option()) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }
  std::size_t count = 0;
  const FlagRow* flags = flag_rows(&count);
  for (std::size_t i = 0; i < count; ++i) {
    EXPECT_NE(help.find("\n" + std::string(flags[i].label)), std::string::npos) << flags[i].label;
  }
  std::string flat = std::regex_replace(help, std::regex("\\s+"), " ");
  std::smatch statuses;
  ASSERT_TRUE(std::regex_search(flat, statuses, std::regex("130 for Ctrl-C in ([^;.]*)[;.]")));
  EXPECT_EQ(options_in(statuses[1]), told_options());
}

std::string file_text(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The manual page, the README and README.txt name every option, and where they list the
// options whose Ctrl-C ends with 130, they list the table's.
TEST(ModeTableTest, TheDocumentsNameEveryOptionAndTheTablesInterruptedOnes) {
  if (platform::kWindows) GTEST_SKIP() << "the documents are read from the source tree";
  for (const char* document : {"doc/ws-flasher.1", "README.md", "packaging/README-windows.txt"}) {
    SCOPED_TRACE(document);
    std::string text = file_text(std::string(WS_FLASHER_SOURCE_DIR) + "/" + document);
    ASSERT_FALSE(text.empty());
    text = std::regex_replace(text, std::regex("\\\\-"), "-");           // the man page's hyphens
    text = std::regex_replace(text, std::regex("\\.B 130\\n"), "130 ");  // its status heading
    text = std::regex_replace(text, std::regex("[`*]"), "");
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    for (const char* option : every_option()) {
      EXPECT_NE(text.find(option), std::string::npos) << option;
    }
    const std::regex listing("130\\)? (for )?Ctrl-C in ([^;]*?)(;|\\. |, after)");
    int listings = 0;
    for (std::sregex_iterator it(text.begin(), text.end(), listing), end; it != end; ++it, ++listings) {
      EXPECT_EQ(options_in((*it)[2]), told_options()) << it->str();
    }
    EXPECT_GT(listings, 0) << "the statuses are listed";
  }
}

}  // namespace
