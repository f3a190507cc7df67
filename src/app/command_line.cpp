#include "app/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "app/modes.h"
#include "cartridge/geometry.h"
#include "platform/os.h"

namespace {

// getopt_long's codes for the options that have no letter.
enum : int {
  kVerify = 1000,
  kCompare,
  kRead,
  kInfo,
  kTrace,
  kQuick,
  kRepeat,
  kUpdate,
  kListPorts,
  kForce,
  kNoWait,
  kFormat,
  kDat,
};

// '+': the first operand ends the options, as POSIX has it; ':' a missing value is told apart.
constexpr const char* kShortOptions = "+:p:qhV";
constexpr option kLongOptions[] = {
    {"port", required_argument, nullptr, 'p'},  {"trace", required_argument, nullptr, kTrace},
    {"verify", no_argument, nullptr, kVerify},  {"compare", no_argument, nullptr, kCompare},
    {"read", no_argument, nullptr, kRead},      {"info", no_argument, nullptr, kInfo},
    {"quick", no_argument, nullptr, kQuick},    {"repeat", no_argument, nullptr, kRepeat},
    {"update", no_argument, nullptr, kUpdate},  {"list-ports", no_argument, nullptr, kListPorts},
    {"force", no_argument, nullptr, kForce},    {"no-wait", no_argument, nullptr, kNoWait},
    {"quiet", no_argument, nullptr, 'q'},      {"format", required_argument, nullptr, kFormat},
    {"dat", required_argument, nullptr, kDat},
    {"help", no_argument, nullptr, 'h'},        {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool is(const char* argument, const char* word) { return std::strcmp(argument, word) == 0; }

bool looks_like_option(const char* argument) { return argument[0] == '-'; }

// The option as the user wrote it, for the refusal that names it: "--trace" of "--trace=x".
const char* option_word(char* argument, char (&word)[kOptionWordCapacity]) {
  std::size_t length = std::strcspn(argument, "=");
  if (length >= sizeof word) length = sizeof word - 1;
  std::memcpy(word, argument, length);
  word[length] = '\0';
  return word;
}

Refusal choose_mode(CommandLine* line, Mode mode, const char* argument) {
  if (line->mode != Mode::Flash && line->mode != mode) return {one_mode_format(), argument};
  line->mode = mode;
  return {};
}

Refusal choose_format(CommandLine* line, const char* format) {
  if (std::strcmp(format, "json") != 0 && std::strcmp(format, "text") != 0) {
    return {messages::kUnknownFormat, format};
  }
  line->format = format;
  line->json = std::strcmp(format, "json") == 0;
  return {};
}

// One option getopt_long has read: its effect on the line, or the refusal.
Refusal take_option(int code, char* argument, CommandLine* line) {
  switch (code) {
    case 'p': line->port = optarg; return {};
    case kTrace: line->trace = optarg; return {};
    case kQuick: line->quick = true; return {};
    case kRepeat: line->repeat = true; return {};
    case kUpdate: line->update = true; return {};
    case kForce: line->force = true; return {};
    case kNoWait: line->noWait = true; return {};
    case 'q': line->quiet = true; return {};
    case kFormat: return choose_format(line, optarg);
    case kDat: line->dat = optarg; return {};
    case kVerify: return choose_mode(line, Mode::Verify, argument);
    case kCompare: return choose_mode(line, Mode::Compare, argument);
    case kRead: return choose_mode(line, Mode::Read, argument);
    case kInfo: return choose_mode(line, Mode::Info, argument);
    case kListPorts: return choose_mode(line, Mode::ListPorts, argument);
    case 'h': line->mode = Mode::Help; return {};
    case 'V': line->mode = Mode::Version; return {};
    default: return {messages::kUnknownOption, argument};
  }
}

// A value the option took: empty is none, and one that looks like an option is an option the user
// meant, with the value left out (--trace --verify game.ws).
Refusal check_value(int code, const char* word) {
  if (code != 'p' && code != kTrace && code != kFormat && code != kDat) return {};
  if (optarg[0] == '\0') return {messages::kOptionNeedsValue, word};
  if (looks_like_option(optarg)) return {messages::kOptionValueLooksLikeOption, word};
  return {};
}

// A long option as getopt_long would take it, checked first, so that every system refuses alike:
// an abbreviation that fits several options is ambiguous, and a flag given a value is refused
// rather than read as unknown.
Refusal check_long_option(const char* argument, char (&said)[kRefusalTextCapacity]) {
  if (argument[0] != '-' || argument[1] != '-' || argument[2] == '\0') return {};
  const char* name = argument + 2;
  const std::size_t length = std::strcspn(name, "=");
  const option* fits[sizeof kLongOptions / sizeof kLongOptions[0]] = {};
  std::size_t count = 0;
  for (const option& candidate : kLongOptions) {
    if (candidate.name == nullptr || std::strncmp(candidate.name, name, length) != 0) continue;
    if (std::strlen(candidate.name) == length) {
      fits[0] = &candidate;
      count = 1;
      break;
    }
    fits[count++] = &candidate;
  }
  if (count == 0) return {};
  if (count > 1) {
    int used = std::snprintf(said, sizeof said, "--%.*s: ", static_cast<int>(length), name);
    for (std::size_t i = 0; i < count && used > 0 && static_cast<std::size_t>(used) < sizeof said; ++i) {
      const char* joint = i == 0 ? "" : i + 1 == count ? " or " : ", ";
      used += std::snprintf(said + used, sizeof said - static_cast<std::size_t>(used), "%s--%s%s", joint,
                            fits[i]->name, i + 1 == count ? "?" : "");
    }
    return {messages::kAmbiguousOption, said};
  }
  if (fits[0]->has_arg == no_argument && name[length] == '=') {
    std::snprintf(said, sizeof said, "--%s", fits[0]->name);
    return {messages::kOptionTakesNoValue, said};
  }
  return {};
}

// Only the exact options are options: no group of short ones (-help is none of them), and a lone
// "-" is no file name either (a file of that name is ./-).
bool is_short_group_or_dash(const char* argument) {
  if (argument[0] != '-' || argument[1] == '-') return false;
  if (argument[1] == '\0') return true;
  return argument[1] != 'p' && argument[2] != '\0';
}

Refusal take_options(int argc, char* argv[], CommandLine* line, bool* options_ended, const char** last_option) {
  char (&word)[kOptionWordCapacity] = line->optionWord;
  opterr = 0;  // the refusals are the tool's own
  optind = 0;  // a fresh scan, also for a second command line in one process
  for (;;) {
    int index = optind == 0 ? 1 : optind;
    if (index < argc && is_short_group_or_dash(argv[index])) return {messages::kUnknownOption, argv[index]};
    if (index < argc) {
      Refusal refusal = check_long_option(argv[index], line->refusalText);
      if (refusal.format != nullptr) return refusal;
    }
    int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    if (code == -1) break;
    // The argument getopt_long has just read; for -pPORT and a short option inside a group, its word.
    char* argument = argv[index < argc ? index : argc - 1];
    const char* shown = option_word(argument, word);
    if (code == ':') return {messages::kOptionNeedsValue, shown};
    if (code == '?') return {messages::kUnknownOption, shown};
    Refusal refusal = check_value(code, shown);
    if (refusal.format == nullptr) refusal = take_option(code, argument, line);
    if (refusal.format != nullptr) return refusal;
    *last_option = shown;
    // Help and version answer whatever follows them.
    if (line->mode == Mode::Help || line->mode == Mode::Version) return {};
  }
  *options_ended = optind > 1 && is(argv[optind - 1], "--");
  return {};
}

// A mode with no file: where an option came after it (--info -pacman.ws, read as -p acman.ws),
// that option is named, since it is the file the user meant.
Refusal needs_file(CommandLine* line, const char* mode, const char* last_option) {
  if (last_option == nullptr || std::strcmp(last_option, mode) == 0) return {messages::kModeNeedsFile, mode};
  std::snprintf(line->refusalText, sizeof line->refusalText, messages::kModeNeedsFileAfterOption, mode, last_option,
                last_option);
  return {"%s", line->refusalText};
}

// The flags the mode does not go with, in the table's order.
Refusal check_flags(const CommandLine& line) {
  std::size_t count = 0;
  const FlagRow* flags = flag_rows(&count);
  for (std::size_t i = 0; i < count; ++i) {
    const FlagRow& flag = flags[i];
    if (!flag.given(line)) continue;
    if (flag.refusal != nullptr && (flag.modes & mode_bit(line.mode)) == 0) return {flag.refusal, flag.option};
    if (flag.clashes != nullptr && flag.clashes(line)) return {flag.clashRefusal, flag.option};
  }
  return {};
}

// The mode's operands: their number, and --read's FILE and SIZE. Options with no ROM after them
// are a mistake (a script's empty variable), not the bare start that asks for a drop.
Refusal check_operands(CommandLine* line, const char* last_option) {
  const ModeRow& row = mode_row(line->mode);
  const bool writes = (kWritingModes & mode_bit(line->mode)) != 0;
  if (writes && line->operandCount == 0 && last_option != nullptr) return {messages::kNoRomAfterOptions, last_option};
  if (line->operandCount > row.mostOperands) return {messages::kTooManyArguments, line->operands[row.mostOperands]};
  if (line->operandCount < row.leastOperands) return needs_file(line, row.option, last_option);
  if (line->mode == Mode::Read && line->operandCount == 2 && !parse_read_size(line->operands[1], &line->readSize)) {
    return {messages::kReadSizeRefused, line->operands[1]};
  }
  return check_flags(*line);
}

}  // namespace

Refusal parse_command_line(int argc, char* argv[], CommandLine* line) {
  // The help as every Windows console program gives it.
  if (platform::kWindows && argc == 2 && is(argv[1], "/?")) {
    line->mode = Mode::Help;
    return {};
  }
  bool optionsEnded = false;
  const char* lastOption = nullptr;
  Refusal refusal = take_options(argc, argv, line, &optionsEnded, &lastOption);
  if (refusal.format != nullptr) return refusal;
  line->operands = argv + optind;
  line->operandCount = argc - optind;
  // The help and the version never wait where a script runs them: there is nothing to leave out.
  if ((line->mode == Mode::Help || line->mode == Mode::Version) && line->noWait) {
    return {messages::kNoWaitNotWithHelp, "--no-wait"};
  }
  if (line->mode == Mode::Help || line->mode == Mode::Version) return {};
  // After "--" every argument is a file name, whatever it starts with.
  for (int k = 0; k < line->operandCount && !optionsEnded; ++k) {
    if (looks_like_option(line->operands[k])) return {messages::kOptionAfterOperand, line->operands[k]};
  }
  if (optionsEnded && lastOption == nullptr) lastOption = "--";
  return check_operands(line, lastOption);
}

bool parse_read_size(const char* text, std::uint32_t* size) {
  std::uint64_t value = 0;
  const char* c = text;
  for (; *c >= '0' && *c <= '9'; ++c) {
    value = value * 10 + static_cast<std::uint64_t>(*c - '0');
    if (value > cart::kFlashSize) return false;
  }
  if (c == text) return false;
  if (*c == 'K' || *c == 'k') {
    value *= 1024;
    ++c;
  } else if (*c == 'M' || *c == 'm') {
    value *= 1024 * 1024;
    ++c;
  }
  if (*c != '\0' || value == 0 || value > cart::kFlashSize || value % cart::kBankSize != 0) return false;
  *size = static_cast<std::uint32_t>(value);
  return true;
}
