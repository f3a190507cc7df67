// The help: the synopsis of each mode, each option's paragraph, the statuses, and where the
// manual is. Paragraphs are wrapped at word boundaries as they are printed, so that no line
// passes the 80 columns of a console window.
#include "app/help.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/messages.h"
#include "app/modes.h"
#include "platform/console.h"
#include "platform/os.h"

namespace {

constexpr std::size_t kWidth = 79;
constexpr std::size_t kIndent = 11;

// Prints words, breaking the line before one that would pass the width; continued lines start at
// the indent.
struct Wrapped {
  std::size_t indent = 0;
  std::size_t column = 0;

  void spaces(std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) platform::print(" ");
    column += count;
  }
  void word(const char* text, std::size_t length) {
    if (column > indent && column + 1 + length > kWidth) {
      platform::print("\n");
      column = 0;
      spaces(indent);
    } else if (column > indent) {
      spaces(1);
    }
    platform::print("%.*s", static_cast<int>(length), text);
    column += length;
  }
  void text(const char* words) {
    for (const char* at = words; *at != '\0';) {
      while (*at == ' ') ++at;
      const std::size_t length = std::strcspn(at, " ");
      if (length != 0) word(at, length);
      at += length;
    }
  }
  void end() {
    platform::print("\n");
    column = 0;
  }
};

void paragraph(const char* words) {
  Wrapped out;
  out.text(words);
  out.end();
}

// "--verify   writes the image...", a label too wide for the column on its own line.
void option_paragraph(const char* label, const char* words) {
  Wrapped out{kIndent, 0};
  platform::print("%s", label);
  out.column = std::strlen(label);
  if (out.column + 1 > kIndent) {
    platform::print("\n");
    out.column = 0;
  }
  out.spaces(kIndent - out.column);
  out.text(words);
  out.end();
}

void print_synopsis(const char* tool_name) {
  std::size_t count = 0;
  const ModeRow* modes = mode_rows(&count);
  bool first = true;
  for (std::size_t i = 0; i < count; ++i) {
    if (modes[i].synopsis == nullptr) continue;
    platform::print("%s%s", first ? messages::kUsageFirst : messages::kUsageNext, tool_name);
    // A synopsis too long for the line goes on under the program's name.
    Wrapped out{std::strlen(messages::kUsageNext) + std::strlen(tool_name) + 1, 0};
    out.column = out.indent - 1;
    out.spaces(1);
    out.text(modes[i].synopsis);
    out.end();
    first = false;
  }
}

void print_options() {
  std::size_t count = 0;
  const ModeRow* modes = mode_rows(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (modes[i].help != nullptr) option_paragraph(modes[i].option, modes[i].help);
  }
  const FlagRow* flags = flag_rows(&count);
  for (std::size_t i = 0; i < count; ++i) option_paragraph(flags[i].label, flags[i].help);
}

// The options whose Ctrl-C ends with 130, from their rows: "--verify, ..., --update and --repeat".
void print_exit_statuses() {
  const char* told[16] = {};
  std::size_t toldCount = 0;
  std::size_t count = 0;
  const ModeRow* modes = mode_rows(&count);
  for (std::size_t i = 0; i < count; ++i) {
    if (modes[i].interrupt == InterruptEnd::Told) told[toldCount++] = modes[i].option;
  }
  const FlagRow* flags = flag_rows(&count);
  for (std::size_t i = 0; i < count && toldCount < 16; ++i) {
    if (flags[i].interruptedLine != nullptr) told[toldCount++] = flags[i].option;
  }
  Wrapped out;
  out.text(messages::kHelpExitStatus);
  char word[40];
  for (std::size_t i = 0; i < toldCount; ++i) {
    const char* after = i + 2 < toldCount ? "," : i + 2 == toldCount ? " and" : "";
    const int length = std::snprintf(word, sizeof word, "%s%s", told[i], after);
    out.word(word, static_cast<std::size_t>(length));
  }
  // The signals' clause (not on Windows) follows the last option with no space before it.
  platform::print("%s", platform::kWindows ? "." : ";");
  out.column += 1;
  if (!platform::kWindows) out.text(messages::kHelpExitSignals);
  out.end();
}

}  // namespace

void print_help(const char* tool_name) {
  print_synopsis(tool_name);
  platform::print("\n");
  paragraph(messages::kHelpPurpose);
  platform::print("\n");
  print_options();
  paragraph(messages::kHelpOptionsFirst);
  paragraph(messages::kHelpReadingPace);
  platform::print("\n");
  if (platform::kWindows) {
    paragraph(messages::kHelpPortsWindows);
    platform::print("\n");
    paragraph(messages::kHelpPortsWindowsScan);
  } else {
    paragraph(messages::kHelpPorts);
  }
  platform::print("\n");
  print_exit_statuses();
  paragraph(platform::kWindows ? messages::kHelpDashNameWindows : messages::kHelpDashName);
  paragraph(platform::kWindows ? messages::kHelpManualWindows : messages::kHelpManual);
}
