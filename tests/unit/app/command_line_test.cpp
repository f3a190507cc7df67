// The command line as the parser takes it, in-process: options in any order before the ROM, their
// values in every form, and each refusal with the argument it names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/modes.h"
#include "app/messages.h"

namespace {

// Feeds word lists to parse_command_line as if they came from main and compares the result with
// tables. One table holds lines that are accepted, with the mode, values and operands expected;
// the other holds refusals, with the message format and the argument it names. parse builds the
// argument vector and keeps its text alive, because the parsed line refers to it by pointer.
// parse_read_size is also tested on its own, at the edges of its range.
struct Parsed {
  Refusal refusal;
  CommandLine line;
  std::vector<std::string> operands;
};

// Builds a writable, null-terminated argument vector with the program name first, parses it, and
// copies the operands into strings while that vector still exists.
Parsed parse(std::vector<std::string> words) {
  words.insert(words.begin(), "ws-flasher");
  // Static, so that the pointers in the returned line, such as port and trace, stay valid after
  // the return. They last only until the next call, which clears the storage; results of two calls
  // must not be compared through them.
  static std::vector<std::vector<char>> storage;
  storage.clear();
  std::vector<char*> argv;
  for (const std::string& word : words) {
    storage.emplace_back(word.begin(), word.end());
    storage.back().push_back('\0');
  }
  // The pointers are collected in a second pass, once storage is complete and no longer changes.
  for (std::vector<char>& word : storage) argv.push_back(word.data());
  // The closing null is not counted in the argument count, just as main receives it.
  argv.push_back(nullptr);
  Parsed parsed;
  parsed.refusal = parse_command_line(static_cast<int>(words.size()), argv.data(), &parsed.line);
  for (int i = 0; i < parsed.line.operandCount; ++i) parsed.operands.push_back(parsed.line.operands[i]);
  return parsed;
}

// Lets the tables write "" for a value that was not given. Null and an empty string therefore look
// the same in these comparisons.
std::string text(const char* value) { return value != nullptr ? value : ""; }

// An accepted command line and what it must become; an empty port or trace means that the option
// was absent.
struct Taken {
  std::vector<std::string> words;
  Mode mode;
  const char* port;
  const char* trace;
  bool quick;
  bool repeat;
  std::vector<std::string> operands;
};

TEST(ParseCommandLineTest, OptionsComeInAnyOrderAndInEveryForm) {
  const Taken cases[] = {
      {{"game.ws"}, Mode::Flash, "", "", false, false, {"game.ws"}},
      {{"--verify", "-p", "COM3", "game.ws"}, Mode::Verify, "COM3", "", false, false, {"game.ws"}},
      {{"-p", "COM3", "--verify", "game.ws"}, Mode::Verify, "COM3", "", false, false, {"game.ws"}},
      {{"--port=COM4", "--trace=line.log", "game.ws"}, Mode::Flash, "COM4", "line.log", false, false, {"game.ws"}},
      {{"-pCOM5", "game.ws"}, Mode::Flash, "COM5", "", false, false, {"game.ws"}},
      {{"--quick", "--repeat", "--verify", "game.ws"}, Mode::Verify, "", "", true, true, {"game.ws"}},
      {{"--verify", "--quick", "game.ws"}, Mode::Verify, "", "", true, false, {"game.ws"}},
      {{"--", "-name.ws"}, Mode::Flash, "", "", false, false, {"-name.ws"}},
      {{"--verify", "--", "-name.ws"}, Mode::Verify, "", "", false, false, {"-name.ws"}},
      {{"a.ws", "b.ws"}, Mode::Flash, "", "", false, false, {"a.ws", "b.ws"}},
      {{"--info", "a.ws", "b.ws"}, Mode::Info, "", "", false, false, {"a.ws", "b.ws"}},
      {{"--read", "out.bin", "1M"}, Mode::Read, "", "", false, false, {"out.bin", "1M"}},
      {{"-h", "--bogus"}, Mode::Help, "", "", false, false, {"--bogus"}},
      {{"--version"}, Mode::Version, "", "", false, false, {}},
      {{"--list-ports"}, Mode::ListPorts, "", "", false, false, {}},
      {{"--trace=x.log", "--list"}, Mode::ListPorts, "", "x.log", false, false, {}},
      {{}, Mode::Flash, "", "", false, false, {}},
      // An abbreviation that fits one option is that option.
      {{"--quic", "--verif", "game.ws"}, Mode::Verify, "", "", true, false, {"game.ws"}},
      {{"--tr=x.log", "game.ws"}, Mode::Flash, "", "x.log", false, false, {"game.ws"}},
  };
  for (const Taken& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    Parsed parsed = parse(c.words);
    // A null format means that nothing was refused. This check is fatal because the rest of the
    // line says nothing useful after a refusal.
    ASSERT_STREQ(parsed.refusal.format, nullptr) << shown << ": " << text(parsed.refusal.argument);
    EXPECT_EQ(parsed.line.mode, c.mode) << shown;
    EXPECT_EQ(text(parsed.line.port), c.port) << shown;
    EXPECT_EQ(text(parsed.line.trace), c.trace) << shown;
    EXPECT_EQ(parsed.line.quick, c.quick) << shown;
    EXPECT_EQ(parsed.line.repeat, c.repeat) << shown;
    // After a request for help the operands are not compared, so the --bogus listed in that row is
    // not a requirement.
    if (c.mode != Mode::Help) EXPECT_EQ(parsed.operands, c.operands) << shown;
  }
}

// Format and argument are held apart, as the parser returns them, so a row fails if the right
// message names the wrong argument.
struct Refused {
  std::vector<std::string> words;
  const char* format;
  const char* argument;
};

TEST(ParseCommandLineTest, EachRefusalNamesItsArgument) {
  // Several rows fix which refusal wins when more than one could apply: --update --verify --quick
  // is refused for combining quick and update, not for using them without writing. An abbreviation
  // is reported by its full name, so --quic=1 names --quick. In "--trace game.ws" the file name is
  // used up as the trace's value, which leaves no ROM.
  const Refused cases[] = {
      {{"game.ws", "--verify"}, messages::kOptionAfterOperand, "--verify"},
      {{"--bogus", "game.ws"}, messages::kUnknownOption, "--bogus"},
      {{"-v", "game.ws"}, messages::kUnknownOption, "-v"},
      {{"--HELP"}, messages::kUnknownOption, "--HELP"},
      {{"--bogus=1", "game.ws"}, messages::kUnknownOption, "--bogus"},
      {{"-p"}, messages::kOptionNeedsValue, "-p"},
      {{"--trace"}, messages::kOptionNeedsValue, "--trace"},
      {{"--port=", "game.ws"}, messages::kOptionNeedsValue, "--port"},
      {{"--trace", "--verify", "game.ws"}, messages::kOptionValueLooksLikeOption, "--trace"},
      {{"--trace=-x", "game.ws"}, messages::kOptionValueLooksLikeOption, "--trace"},
      {{"--verify", "--compare", "game.ws"}, one_mode_format(), "--compare"},
      {{"--list-ports", "--info", "game.ws"}, one_mode_format(), "--info"},
      {{"--list-ports", "game.ws"}, messages::kTooManyArguments, "game.ws"},
      {{"-p", "COM3", "--list-ports"}, messages::kListPortsAlone, "--port"},
      {{"--quick", "--list-ports"}, messages::kWritesOnly, "--quick"},
      {{"--verify", "a.ws", "b.ws"}, messages::kTooManyArguments, "b.ws"},
      {{"--read", "out.bin", "1M", "x"}, messages::kTooManyArguments, "x"},
      {{"--read"}, messages::kModeNeedsFile, "--read"},
      {{"--compare"}, messages::kModeNeedsFile, "--compare"},
      {{"--info"}, messages::kModeNeedsFile, "--info"},
      // The file meant, read as an option: -pacman.ws is -p acman.ws.
      {{"--info", "-pacman.ws"}, "%s",
       "--info needs a file after it: -pacman.ws was taken as an option (a file of that name is reached as ./-pacman.ws)"},
      {{"--compare", "-p", "COM3"}, "%s",
       "--compare needs a file after it: -p was taken as an option (a file of that name is reached as ./-p)"},
      {{"--read", "out.bin", "0"}, messages::kReadSizeRefused, "0"},
      {{"--read", "out.bin", "9M"}, messages::kReadSizeRefused, "9M"},
      {{"--read", "out.bin", "1.5M"}, messages::kReadSizeRefused, "1.5M"},
      {{"--quick", "--compare", "game.ws"}, messages::kWritesOnly, "--quick"},
      {{"--repeat", "--read", "out.bin"}, messages::kWritesOnly, "--repeat"},
      {{"--force", "game.ws"}, messages::kForceReadOnly, "--force"},
      {{"--quick", "--update", "game.ws"}, messages::kQuickOrUpdate, "--update"},
      {{"-q", "--info", "game.ws"}, messages::kQuietBoardRunsOnly, "--quiet"},
      {{"--format", "json", "game.ws"}, messages::kFormatListOrInfo, "--format"},
      {{"--format=text", "--read", "out.ws"}, messages::kFormatListOrInfo, "--format"},
      {{"--format", "xml", "--info", "game.ws"}, messages::kUnknownFormat, "xml"},
      {{"--format", "JSON", "--list-ports"}, messages::kUnknownFormat, "JSON"},
      {{"-q", "--format", "json", "--list-ports"}, messages::kFormatNotQuiet, "--format"},
      {{"--format", "--list-ports"}, messages::kOptionValueLooksLikeOption, "--format"},
      {{"--quiet", "--list-ports"}, messages::kQuietBoardRunsOnly, "--quiet"},
      {{"--no-wait", "--help"}, messages::kNoWaitNotWithHelp, "--no-wait"},
      {{"--no-wait", "-V"}, messages::kNoWaitNotWithHelp, "--no-wait"},
      {{"--update", "--verify", "--quick", "game.ws"}, messages::kQuickOrUpdate, "--update"},
      {{"--force", "--info", "game.ws"}, messages::kForceReadOnly, "--force"},
      // Options and no ROM: a script whose ROM came out empty, or a shortcut that ends in an option.
      {{"--verify"}, messages::kNoRomAfterOptions, "--verify"},
      {{"--quick"}, messages::kNoRomAfterOptions, "--quick"},
      {{"--quick", "--repeat"}, messages::kNoRomAfterOptions, "--repeat"},
      {{"-p", "COM3"}, messages::kNoRomAfterOptions, "-p"},
      {{"--trace", "game.ws"}, messages::kNoRomAfterOptions, "--trace"},
      {{"--trace=line.log", "--verify"}, messages::kNoRomAfterOptions, "--verify"},
      {{"-pacman.ws"}, messages::kNoRomAfterOptions, "-pacman.ws"},
      {{"--"}, messages::kNoRomAfterOptions, "--"},
      // A flag given a value, and an abbreviation that fits more than one option.
      {{"--quick=yes", "game.ws"}, messages::kOptionTakesNoValue, "--quick"},
      {{"--verify=1", "game.ws"}, messages::kOptionTakesNoValue, "--verify"},
      {{"--help=me"}, messages::kOptionTakesNoValue, "--help"},
      {{"--quic=1", "game.ws"}, messages::kOptionTakesNoValue, "--quick"},
      {{"--re", "game.ws"}, messages::kAmbiguousOption, "--re: --read or --repeat?"},
      {{"--ver", "game.ws"}, messages::kAmbiguousOption, "--ver: --verify or --version?"},
      {{"--v=2", "game.ws"}, messages::kAmbiguousOption, "--v: --verify or --version?"},
  };
  for (const Refused& c : cases) {
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    Parsed parsed = parse(c.words);
    EXPECT_STREQ(parsed.refusal.format, c.format) << shown;
    EXPECT_EQ(text(parsed.refusal.argument), c.argument) << shown;
  }
}

// "/?" is the help on Windows, as every console program there has it; elsewhere it is a path.
TEST(ParseCommandLineTest, SlashQuestionMarkIsTheHelpOnWindowsAlone) {
  Parsed parsed = parse({"/?"});
  ASSERT_STREQ(parsed.refusal.format, nullptr);
#ifdef _WIN32
  EXPECT_EQ(parsed.line.mode, Mode::Help);
#else
  // Here the word is an ordinary operand, so the mode stays at writing and the word is taken as
  // the ROM's path.
  EXPECT_EQ(parsed.line.mode, Mode::Flash);
  EXPECT_EQ(parsed.operands, std::vector<std::string>{"/?"});
#endif
}

TEST(ParseCommandLineTest, AReadSizeIsTakenInBytes) {
  // 192 * 1024 = 196608, which is three banks of 65536 bytes.
  EXPECT_EQ(parse({"--read", "out.bin", "192K"}).line.readSize, 196608u);
  // 0 is free to mean that no size was given, because an explicit 0 is refused.
  EXPECT_EQ(parse({"--read", "out.bin"}).line.readSize, 0u) << "the footer's";
}

TEST(ReadSizeTest, TakesWholeBanksUpToTheCartridgeInBytesOrWithASuffix) {
  struct Case {
    const char* text;
    bool accepted;
    std::uint32_t size;
  };
  // Accepted sizes are multiples of 65536 from one bank up to 8388608. 32K is half a bank, 65537
  // and 8388609 are one byte past a valid size, and 8192K reaches the limit exactly. The number of
  // twenty digits does not fit in 64 bits and must be refused, not wrapped round to something
  // smaller. Only a single K or M in either case may follow the digits, so 1MB and "1 M" fail.
  const Case cases[] = {
      {"65536", true, 65536},   {"64K", true, 65536},     {"64k", true, 65536},   {"1M", true, 1048576},
      {"8m", true, 8388608},    {"8388608", true, 8388608}, {"192K", true, 196608}, {"0", false, 0},
      {"", false, 0},           {"K", false, 0},          {"32K", false, 0},      {"65537", false, 0},
      {"9M", false, 0},         {"8388609", false, 0},    {"1MB", false, 0},      {"1 M", false, 0},
      {"-64K", false, 0},       {"99999999999999999999", false, 0}, {"8192K", true, 8388608},
  };
  for (const Case& c : cases) {
    std::uint32_t size = 0;
    EXPECT_EQ(parse_read_size(c.text, &size), c.accepted) << c.text;
    // The size is compared only after acceptance; what a refused text leaves in it is not laid
    // down here.
    if (c.accepted) EXPECT_EQ(size, c.size) << c.text;
  }
}

}  // namespace
