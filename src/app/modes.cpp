// The rows of the modes and the flags.
#include "app/modes.h"

#include <cstdio>

#include "app/messages.h"

namespace {

// Keeps two constant tables, one row per run mode and one per flag, and answers questions from
// them. Both tables are private to this unit, so other code reaches them through the functions at
// the end, which hand out rows by reference or pointer, or text worked out from them. The mode
// table is indexed directly by the Mode value, which is why its order is checked while compiling.
// The flag table is searched from the top, so there the order of rows decides which one wins. The
// constant below stands for "no upper limit" on operands and still fits a 32-bit int.
constexpr int kAnyNumber = 1 << 30;

// Rows stand in the order of the Mode enum, since mode_row() uses the enum value as the index.
// Flash has no option, being the plain run, so one_mode_format() leaves it out. Flash, Verify and
// Compare share run_flash, which is handed the command line along with the link. Version has no
// synopsis because Help's line already shows it.
constexpr ModeRow kModes[] = {
    {Mode::Flash, nullptr, "[-p PORT] [--trace LOG] [--quick|--update] [--repeat] ROM-FILE", 0, kAnyNumber,
     Door::Board, InterruptEnd::Quiet, nullptr, run_flash, nullptr},
    {Mode::Verify, "--verify", "[-p PORT] [--trace LOG] [--quick|--update] [--repeat] --verify ROM-FILE", 0, 1,
     Door::Board, InterruptEnd::Told, messages::kInterruptedVerify, run_flash,
     "writes the image, then reads the whole cartridge back and compares it: the image's banks byte for "
     "byte, and the first block of every bank below them, which must read erased. \"Completed.\" only "
     "when every block matches."},
    {Mode::Compare, "--compare", "[-p PORT] [--trace LOG] --compare ROM-FILE", 1, 1, Door::Board, InterruptEnd::Told,
     messages::kInterruptedCompare, run_flash,
     "the same comparison of a cartridge written before, with no erase and no writing; exit status 1 "
     "names the first difference (bank, offset)."},
    {Mode::Read, "--read", "[-p PORT] [--trace LOG] [--force] --read FILE [SIZE]", 1, 2, Door::Board,
     InterruptEnd::Told, messages::kInterruptedRead, run_read,
     "reads the top SIZE bytes of the cartridge into FILE (SIZE a multiple of 64K from 64K to 8M, in "
     "bytes or with K or M; without it, the size the cartridge's own footer gives, or 8M). FILE appears "
     "only when whole. A folder, a link, a device, a read-only file or a folder that cannot be written "
     "is refused. Then its CRC32 and SHA-1, and the footer's checksum when the size is the footer's own."},
    {Mode::Info, "--info", "--info ROM-FILE...", 1, kAnyNumber, Door::NoBoard, InterruptEnd::Quiet, nullptr, run_info,
     "shows what an image holds (its size, the banks it takes, its footer decoded, its CRC32 and SHA-1), "
     "touching no port; exit status 0 for any readable image."},
    {Mode::ListPorts, "--list-ports", "[--trace LOG] --list-ports", 0, 0, Door::NoBoard, InterruptEnd::Told,
     messages::kInterruptedList, run_list_ports,
     "lists every serial port, with its USB adapter (IDs, maker, product, serial number) and what answered "
     "when it was probed as the board is looked for; no config.ini."},
    {Mode::Help, "--help", "-h | --help | -V | --version", 0, 0, Door::Shown, InterruptEnd::Quiet, nullptr, run_help,
     nullptr},
    {Mode::Version, "--version", nullptr, 0, 0, Door::Shown, InterruptEnd::Quiet, nullptr, run_version, nullptr},
};

// The array takes its size from its initializer, so this counts the rows really written and can be
// held against Mode::Count.
constexpr std::size_t kModeCount = sizeof kModes / sizeof kModes[0];

// A mode without its row or its interrupt's end does not build; one without its run function
// fails ModeTableTest (a function's address is no constant where the sanitizers instrument it).
constexpr bool rows_whole() {
  // Count comes last in the enum, so its value is the number of modes: Flash is 0, Version is 7
  // and Count is 8. A mode added without a row gives 8 rows against 9 and stops here.
  if (kModeCount != static_cast<std::size_t>(Mode::Count)) return false;
  for (std::size_t i = 0; i < kModeCount; ++i) {
    const ModeRow& row = kModes[i];
    // The right number of rows isn't enough: two swapped rows would make mode_row() return the
    // wrong one. Unset is the enum's zero value, so a row whose later fields were left off is
    // caught too.
    if (static_cast<std::size_t>(row.mode) != i || row.interrupt == InterruptEnd::Unset) {
      return false;
    }
    // Both sides must agree: a Told row needs its words, and a Quiet row must have none, because
    // interrupted_line() passes the pointer on without looking at the interrupt field.
    if ((row.interrupt == InterruptEnd::Told) != (row.interruptedLine != nullptr)) return false;
    if (row.leastOperands > row.mostOperands) return false;
  }
  return true;
}
static_assert(rows_whole(), "every mode has one row, in order, with its interrupt's end");

// Order matters where two rows carry an interruptedLine: --repeat stands before --update, so its
// words win when both are given. The lambdas capture nothing, which lets them convert to the plain
// function pointers of FlagRow. A clash is written in one row of the pair only, as --update does
// for --quick.
constexpr FlagRow kFlags[] = {
    {"--port", "-p PORT, --port PORT", kRunModes & ~mode_bit(Mode::ListPorts), messages::kListPortsAlone,
     [](const CommandLine& line) { return line.port != nullptr; }, nullptr, nullptr, nullptr,
     "uses that port alone, as KORVANE_PORT does (and before it): no scan, no config.ini. usb:SERIAL is "
     "the one port whose USB adapter has that serial number, wherever it is plugged in."},
    {"--quick", "--quick", kWritingModes, messages::kWritesOnly, [](const CommandLine& line) { return line.quick; },
     nullptr, nullptr, nullptr,
     "erases only the sectors under the image, as the flash chip's own CFI table lays them out, instead "
     "of the whole chip: a 256 KiB image's erase takes seconds, not most of a minute. The banks below "
     "keep what they held; --verify checks that they still do. A chip with no table, or an image so "
     "large that the chip erase is quicker, is erased whole, said in one line. After an erase, frames of "
     "only 0xFF are not sent."},
    {"--repeat", "--repeat", kWritingModes, messages::kWritesOnly, [](const CommandLine& line) { return line.repeat; },
     nullptr, nullptr, messages::kInterruptedRepeat,
     "writes one cartridge after another on one connection: after each, its number and result, with the "
     "cartridge powered down; Enter writes the next one, q and Enter (or the end of input) stops. Then "
     "the tally; exit status 1 when one failed."},
    {"--update", "--update", kWritingModes, messages::kWritesOnly, [](const CommandLine& line) { return line.update; },
     [](const CommandLine& line) { return line.quick; }, messages::kQuickOrUpdate,
     messages::kInterruptedUpdate,
     "compares each sector under the image with it first, up to its first block that differs, and erases "
     "and writes only the sectors that differ: a new build of a game already on the cartridge costs its "
     "reads and the sectors it changed. A cartridge that already holds the image is left as it is. With "
     "no usable CFI table, a cartridge that differs is erased whole and written whole."},
    {"--force", "--force", mode_bit(Mode::Read), messages::kForceReadOnly,
     [](const CommandLine& line) { return line.force; }, nullptr, nullptr, nullptr,
     "lets --read replace a FILE that exists; without it such a FILE is refused (status 2)."},
    {"--dat", "--dat PATH", mode_bit(Mode::Info) | mode_bit(Mode::Read) | mode_bit(Mode::Compare),
     messages::kDatReadOrInfo,
     [](const CommandLine& line) { return line.dat != nullptr; }, nullptr, nullptr, nullptr,
     "matches the hashes --read and --info print (and, after a --compare that matched, the ROM's) "
     "against the DAT file PATH, or every *.dat and *.xml in the folder PATH, and says whether the "
     "image is a known dump, of which game, and whether verified. "
     "Without it the DATs in ~/.local/share/ws-flasher/dat (%APPDATA%\\ws-flasher\\dat on Windows) "
     "are read; with none there nothing is said of DATs."},
    {"--format", "--format FORMAT", mode_bit(Mode::Info) | mode_bit(Mode::ListPorts), messages::kFormatListOrInfo,
     [](const CommandLine& line) { return line.format != nullptr; },
     [](const CommandLine& line) { return line.json && line.quiet; }, messages::kFormatNotQuiet, nullptr,
     "json: --list-ports and --info print one JSON document on standard output and nothing else there (the "
     "manual gives its fields); text, the default: as people read them."},
    {"--quiet", "-q, --quiet", kBoardModes, messages::kQuietBoardRunsOnly,
     [](const CommandLine& line) { return line.quiet; }, nullptr, nullptr, nullptr,
     "prints only warnings, errors and the ending's words (\"Completed.\", or what went wrong): no "
     "banner, no connection lines, no identification bytes, no bars and no pass times. With --no-wait, "
     "the form a Makefile uses: ws-flasher -q --no-wait --update game.ws."},
    {"--no-wait", "--no-wait", kRunModes, messages::kNoWaitNotWithHelp,
     [](const CommandLine& line) { return line.noWait; }, nullptr, nullptr, nullptr,
     "ends without the closing wait for Enter, whatever the ending, for a Makefile or a script: the "
     "words and the exit status stay the same. --repeat still asks between cartridges."},
    {"--trace", "--trace LOG", kRunModes, nullptr, [](const CommandLine& line) { return line.trace != nullptr; },
     nullptr, nullptr, nullptr,
     "writes every byte sent and received, with its time in microseconds and the rate, one line per "
     "exchange (\"TIME RATE sent|received|discarded HEX...\"), into LOG: the virtual board's log layout. "
     "Send it with a report of a fault. LOG must be an earlier trace or a new name: any other file, the "
     "ROM, the --read FILE, config.ini and the port are refused. LOG takes its name only at the end, when "
     "the trace is whole, and a run that opens no port leaves it as it was."},
};

}  // namespace

// The mode must be a real one, not Count, as the index isn't checked. The reference stays valid
// for the whole run.
const ModeRow& mode_row(Mode mode) { return kModes[static_cast<std::size_t>(mode)]; }

// Builds the text on the first call and returns the same static buffer afterwards; the caller must
// not free it. A static array starts as zeros, so an empty first character means "not built yet".
const char* one_mode_format() {
  static char format[192];
  if (format[0] != '\0') return format;
  char list[128] = {};
  std::size_t used = 0;
  std::size_t listed = 0;
  std::size_t toList = 0;
  // Counts the options beforehand, each true condition adding 1, because the loop below must know
  // which one is last. The present rows give 5.
  for (const ModeRow& row : kModes) toList += row.option != nullptr && row.door != Door::Shown;
  for (const ModeRow& row : kModes) {
    // snprintf returns the length it wanted, not what it wrote, so a cut-off list can push used
    // past the buffer. Stopping then keeps the unsigned subtraction below from wrapping round to a
    // huge size.
    if (row.option == nullptr || row.door == Door::Shown || used >= sizeof list) continue;
    // With 5 to list, the first gets no joint, the next three a comma, and the fifth (listed is 4,
    // and 4 + 1 == 5) " and ": "--verify, --compare, --read, --info and --list-ports".
    const char* joint = listed == 0 ? "" : listed + 1 == toList ? " and " : ", ";
    used += static_cast<std::size_t>(std::snprintf(list + used, sizeof list - used, "%s%s", joint, row.option));
    ++listed;
  }
  // The message serves as a format here to take in the list, and the result is a format again,
  // which the caller fills with the option.
  std::snprintf(format, sizeof format, messages::kOneMode, list);
  return format;
}

// count must point to a variable, as it is written unconditionally. The rows returned are the
// table itself, in Mode order.
const ModeRow* mode_rows(std::size_t* count) {
  *count = kModeCount;
  return kModes;
}

const FlagRow* flag_rows(std::size_t* count) {
  *count = sizeof kFlags / sizeof kFlags[0];
  return kFlags;
}

// The first fitting flag row decides, and the mode's own row answers only when none fits. So a
// mode marked Quiet can still get words: Flash with --repeat returns the repeat line, though its
// row holds nullptr.
const char* interrupted_line(const CommandLine& line) {
  // A flag that changes what is left undone says so first: --repeat's tally, once the first
  // cartridge is under way, and an update's cartridge to update again.
  for (const FlagRow& flag : kFlags) {
    // The mode bit is tested as well, so a flag has no say in a mode it doesn't go with. For
    // --update the mask is 1 | 2 = 3: Verify's bit 2 is in it and the flag's words replace
    // Verify's, while Compare's bit 4 is not.
    if (flag.interruptedLine != nullptr && flag.given(line) && (flag.modes & mode_bit(line.mode)) != 0) {
      return flag.interruptedLine;
    }
  }
  return mode_row(line.mode).interruptedLine;
}
