// The help: the synopsis of each mode, each option's paragraph, the statuses, and where the
// manual is. Paragraphs are wrapped at word boundaries as they are printed, so that no line
// passes the 80 columns of a console window.
#include "app/help.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "app/modes.h"
#include "platform/console.h"
#include "platform/os.h"

namespace {

// The synopsis and the options' paragraphs come from the modes' and flags' rows; these are the
// paragraphs around them.
constexpr const char* kUsageFirst = "Usage: ";
constexpr const char* kUsageNext = "       ";
constexpr const char* kHelpPurpose =
    "Writes a WonderSwan ROM image (at most 8 MiB) into the flash cartridge in a Korvane RW board: finds "
    "the board on COM1 to COM30, checks its PCB and firmware, powers the cartridge, erases its flash chip, "
    "writes the image into the top banks and waits for Enter.";
constexpr const char* kHelpOptionsFirst =
    "Options go before the ROM or FILE; anything after it that starts with - is refused.";
constexpr const char* kHelpReadingPace =
    "Reading goes 64 bytes at a time, at the line's pace: verifying 1 MiB takes some 8 s, reading 8 MiB "
    "about a minute (more on a board that needs a pause after each block). The time is shown before the "
    "pass starts.";
// The rest of the help, for the system it runs on.
constexpr const char* kHelpPorts =
    "On Linux, COM1 to COM15 are /dev/ttyUSB0 to /dev/ttyUSB14 and COM16 to COM30 are /dev/ttyACM0 to "
    "/dev/ttyACM14; with KORVANE_PORT_DIR set, COMn is $KORVANE_PORT_DIR/COMn, for any n. The port the "
    "board was found on is remembered in config.ini in the working directory. With KORVANE_PORT set "
    "(COM34, a device path such as /dev/serial/by-id/...), that port alone is tried, and config.ini is "
    "neither read nor written.";
constexpr const char* kHelpPortsWindows =
    "Drop a ROM file on ws-flasher.exe to flash it. For an option, make a shortcut to the program and add "
    "the option at the end of its Target (\"...\\ws-flasher.exe\" --verify): files dropped on the "
    "shortcut get it.";
constexpr const char* kHelpPortsWindowsScan =
    "The board is looked for on COM1 to COM30, and the port it was found on is remembered in config.ini "
    "in the working directory. Set KORVANE_PORT (set KORVANE_PORT=COM34), or give -p COM34, to use that "
    "one port alone, also past COM30; config.ini is then neither read nor written.";
// The exit statuses; the interrupted modes and flags are listed from their rows between the two.
constexpr const char* kHelpExitStatus =
    "Exit status: 0 when the run did what it was asked (or on Ctrl-C in the plain run, or with no "
    "argument); 1 when it did not; 2 for a command line it refuses; 130 for Ctrl-C in";
constexpr const char* kHelpExitSignals = "128+n when signal n ends it (SIGTERM, SIGHUP, SIGQUIT).";
constexpr const char* kHelpDashName = "A file named like an option is reached as ./--help or after --.";
constexpr const char* kHelpDashNameWindows = "A file named like an option is reached as .\\--help or after --.";
constexpr const char* kHelpManual = "The manual: man ws-flasher.";
constexpr const char* kHelpManualWindows = "The manual: README.txt beside the program.";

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
    platform::print("%s%s", first ? kUsageFirst : kUsageNext, tool_name);
    // A synopsis too long for the line goes on under the program's name.
    Wrapped out{std::strlen(kUsageNext) + std::strlen(tool_name) + 1, 0};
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
  out.text(kHelpExitStatus);
  char word[40];
  for (std::size_t i = 0; i < toldCount; ++i) {
    const char* after = i + 2 < toldCount ? "," : i + 2 == toldCount ? " and" : "";
    const int length = std::snprintf(word, sizeof word, "%s%s", told[i], after);
    out.word(word, static_cast<std::size_t>(length));
  }
  // The signals' clause (not on Windows) follows the last option with no space before it.
  platform::print("%s", platform::kWindows ? "." : ";");
  out.column += 1;
  if (!platform::kWindows) out.text(kHelpExitSignals);
  out.end();
}

}  // namespace

void print_help(const char* tool_name) {
  print_synopsis(tool_name);
  platform::print("\n");
  paragraph(kHelpPurpose);
  platform::print("\n");
  print_options();
  paragraph(kHelpOptionsFirst);
  paragraph(kHelpReadingPace);
  platform::print("\n");
  if (platform::kWindows) {
    paragraph(kHelpPortsWindows);
    platform::print("\n");
    paragraph(kHelpPortsWindowsScan);
  } else {
    paragraph(kHelpPorts);
  }
  platform::print("\n");
  print_exit_statuses();
  paragraph(platform::kWindows ? kHelpDashNameWindows : kHelpDashName);
  paragraph(platform::kWindows ? kHelpManualWindows : kHelpManual);
}
