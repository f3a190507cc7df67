#include "app/command_line.h"

#include <cstring>

#include "app/messages.h"

namespace {

struct ModeWord {
  const char* word;
  Mode mode;
};

constexpr ModeWord kModeWords[] = {
    {"--verify", Mode::Verify}, {"--compare", Mode::Compare}, {"--read", Mode::Read}, {"--info", Mode::Info},
    {"--help", Mode::Help},     {"-h", Mode::Help},           {"--version", Mode::Version}, {"-V", Mode::Version},
};

bool is(const char* argument, const char* word) { return std::strcmp(argument, word) == 0; }

bool looks_like_option(const char* argument) { return argument[0] == '-'; }

// Options that take a value: where it goes, or nullptr for any other argument.
const char** value_slot(const char* argument, CommandLine* line) {
  if (is(argument, "-p") || is(argument, "--port")) return &line->port;
  if (is(argument, "--trace")) return &line->trace;
  return nullptr;
}

// A flag that stands alone: where it goes, or nullptr for any other argument.
bool* flag_slot(const char* argument, CommandLine* line) {
  if (is(argument, "--quick")) return &line->quick;
  if (is(argument, "--repeat")) return &line->repeat;
  return nullptr;
}

// The options before the mode, and the flags right after it.
Refusal take_options(int argc, char* argv[], int* i, CommandLine* line, bool values) {
  for (; *i < argc; ++*i) {
    bool* flag = flag_slot(argv[*i], line);
    if (flag != nullptr) {
      *flag = true;
      continue;
    }
    const char** slot = values ? value_slot(argv[*i], line) : nullptr;
    if (slot == nullptr) break;
    if (*i + 1 >= argc || argv[*i + 1][0] == '\0') return {messages::kOptionNeedsValue, argv[*i]};
    // An option's value that looks like an option is one left out (--trace --verify game.ws); a
    // file of such a name is ./-name.
    if (looks_like_option(argv[*i + 1])) return {messages::kOptionValueLooksLikeOption, argv[*i]};
    *slot = argv[++*i];
  }
  return {};
}

// How many operands a mode takes at most; the plain run takes any (a drop of several files).
int most_operands(Mode mode) {
  switch (mode) {
    case Mode::Flash:
    case Mode::Info: return 1 << 30;
    case Mode::Read: return 2;
    case Mode::Verify:
    case Mode::Compare: return 1;
    case Mode::Help:
    case Mode::Version: return 0;
  }
  return 0;
}

}  // namespace

Refusal parse_command_line(int argc, char* argv[], CommandLine* line) {
  int i = 1;
  Refusal refusal = take_options(argc, argv, &i, line, true);
  if (refusal.format != nullptr) return refusal;
  bool optionsEnded = false;
  if (i < argc && is(argv[i], "--")) {
    optionsEnded = true;
    ++i;
  }
  if (i < argc && !optionsEnded && looks_like_option(argv[i])) {
    const ModeWord* found = nullptr;
    for (const ModeWord& entry : kModeWords) {
      if (is(argv[i], entry.word)) found = &entry;
    }
    if (found == nullptr) return {messages::kUnknownOption, argv[i]};
    line->mode = found->mode;
    ++i;
    take_options(argc, argv, &i, line, false);
    if (i < argc && is(argv[i], "--")) {
      optionsEnded = true;
      ++i;
    }
  }
  line->operands = argv + i;
  line->operandCount = argc - i;
  // Help and version answer whatever follows them.
  if (line->mode == Mode::Help || line->mode == Mode::Version) return {};
  // After "--" every argument is a file name, whatever it starts with.
  for (int k = i; k < argc && !optionsEnded; ++k) {
    if (looks_like_option(argv[k])) return {messages::kOptionAfterOperand, argv[k]};
  }
  if (line->operandCount > most_operands(line->mode)) return {messages::kTooManyArguments, argv[i + most_operands(line->mode)]};
  const bool writes = line->mode == Mode::Flash || line->mode == Mode::Verify;
  if (line->quick && !writes) return {messages::kQuickWritesOnly, "--quick"};
  if (line->repeat && !writes) return {messages::kQuickWritesOnly, "--repeat"};
  return {};
}
