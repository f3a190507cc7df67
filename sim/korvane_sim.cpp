// korvane-sim: a virtual Korvane RW board with an 8 MiB WonderSwan flash cartridge, reachable as a
// serial port through a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "board.h"
#include "board/protocol.h"
#include "cartridge/geometry.h"
#include "chip_facts.h"
#include "pty_link.h"
#include "usb_sysfs.h"

namespace {

// A signal handler may do very little, so request_stop only stores to this volatile sig_atomic_t;
// main looks at it about every 20 ms and does the stopping itself.
volatile std::sig_atomic_t stopRequested = 0;
void request_stop(int) { stopRequested = 1; }

// The defaults in parentheses are text only: an option not given keeps what sim::BoardConfig or
// sim::UsbIdentity starts with, so a default changed there must be changed here too.
constexpr const char* kUsage =
    "usage: korvane-sim --link PATH [options]\n"
    "Serves a virtual Korvane RW board on a pseudo-terminal linked at PATH (for example DIR/COM3,\n"
    "with KORVANE_PORT_DIR=DIR for ws-flasher) until it gets SIGINT or SIGTERM. Every option\n"
    "takes its value as --option VALUE or --option=VALUE.\n"
    "  -h, --help            this text\n"
    "  --pcb N               PCB version code (5)\n"
    "  --firmware N          firmware version (9)\n"
    "  --cart-mode N         answer to the cartridge mode query (1)\n"
    "  --rate N              the board's line rate at power-on (1000000)\n"
    "  --fast-alias N        a line rate also taken for 1700000 (0: none)\n"
    "  --ids M:D[,M:D...]    flash codes per identification attempt, hex (c2:a8)\n"
    "  --busy-reads N[,N...] reads that see the chip busy after each chip erase (2)\n"
    "  --busy-value N        what a busy read shows (0)\n"
    "  --sectors L           the chip's CFI table: uniform, top (boot region listed first),\n"
    "                        top-in-order, bottom, no-sense (4 MiB) or none (uniform); tables\n"
    "                        that lie: top-unmarked (top-boot, boot location 0), wide (128 KiB\n"
    "                        sectors in the table, 64 KiB in the chip), narrow (64 KiB in the\n"
    "                        table, 128 KiB in the chip)\n"
    "  --chip-erase-ms N     a chip erase takes N ms (0: --busy-reads counts instead)\n"
    "  --sector-erase-ms N   a sector erase takes N ms (0: two busy reads)\n"
    "  --sector-never-ends K the K-th sector erase never ends (0: each does)\n"
    "  --stuck-from N        worn cells from this flash offset on (0) ...\n"
    "  --stuck-length N      ... for this many bytes (0: none) ...\n"
    "  --stuck-mask M        ... whose bits M never program (0)\n"
    "  --dead-bank-bits M    bank register bits that never reach the chip (0)\n"
    "  --junk N              bytes before each acknowledge (0)\n"
    "  --acks-stop-at K      no acknowledge from data frame K on (0: never)\n"
    "  --double-ack-at K     data frame K is acknowledged twice (0: never)\n"
    "  --double-ack-gap-us N the second acknowledge N us after the first (5)\n"
    "  --odd-read-at N       erase poll N gets a block of odd length (0: never)\n"
    "  --odd-read-length L   the length of that block (40)\n"
    "  --deaf-after-block-ms N  ignore every byte that comes within N ms after a block\n"
    "  --surplus-at N        block read N brings one byte too many (0: never)\n"
    "  --tail-before N       block read N starts with the last byte of the block before (0: never)\n"
    "  --stall-at N          block read N is answered late (0: never)\n"
    "  --stall-ms N          how late (400)\n"
    "  --deaf-after-bank-end-us N  ignore what comes within N us after a bank's last block\n"
    "  --split-answers-us N  each block's last 2 bytes come N us after its first 62 (0: at once)\n"
    "  --noise-before N      block read N has 2 noise bytes before its answer (0: never)\n"
    "  --ignore-address-every N  every N-th address command is not taken (0: never)\n"
    "  --program-time-us N   time to program a frame (0)\n"
    "  --latency-ms N        the board's USB adapter holds what it answers until 62 bytes fill a\n"
    "                        packet or its latency timer of N ms ticks (0: no such timer)\n"
    "  --flash FILE          initial flash content (8 MiB or less, from bank 0)\n"
    "  --cart-image FILE     the cartridge starts holding this ROM image in its top banks, as a\n"
    "                        flash run leaves it (0xFF after its end to the end of its last bank)\n"
    "  --dump FILE           write the flash here on exit\n"
    "  --log FILE            write every unit received, with its time, here on exit\n"
    "  --open-to-all         let any user open the port\n"
    "  --usb-sysfs DIR       shows the board as a USB serial adapter in a sysfs-like tree at DIR,\n"
    "                        for ws-flasher run with KORVANE_SYSFS=DIR (--list-ports, -p usb:SERIAL)\n"
    "  --usb-id VID:PID      the adapter's IDs, hex (0403:6001)\n"
    "  --usb-serial S        its serial number (KRW00001; \"\" for none)\n"
    "  --usb-maker M         its maker string (FTDI)\n"
    "  --usb-product P       its product string (FT232R USB UART)\n";

// Names must match whole and in case; an unknown one returns false and leaves *layout as it was.
bool parse_layout(const std::string& text, sim::SectorLayout* layout) {
  static const std::pair<const char*, sim::SectorLayout> kLayouts[] = {
      {"uniform", sim::SectorLayout::Uniform}, {"top", sim::SectorLayout::TopBoot},
      {"top-in-order", sim::SectorLayout::TopBootInOrder}, {"bottom", sim::SectorLayout::BottomBoot},
      {"no-sense", sim::SectorLayout::NoSense}, {"none", sim::SectorLayout::None},
      {"top-unmarked", sim::SectorLayout::TopBootUnmarked}, {"wide", sim::SectorLayout::TableWiderThanChip},
      {"narrow", sim::SectorLayout::ChipWiderThanTable},
  };
  for (const auto& entry : kLayouts) {
    if (text == entry.first) {
      *layout = entry.second;
      return true;
    }
  }
  return false;
}

// strtoull leaves end at the first character it did not use, so the text counts only when end
// moved and reached the terminator: 12 passes, 12x and an empty string do not. With base 0 the
// prefix picks the base, so 16, 0x10 and 020 all give 16.
bool parse_number(const char* text, unsigned long long* value, int base = 0) {
  char* end = nullptr;
  *value = std::strtoull(text, &end, base);
  return end != text && *end == '\0';
}

// Pairs are kept in the order given: c2:a8,1:2 gives {0xC2, 0xA8}, then {0x01, 0x02}. The list is
// cleared first, so a later --ids replaces an earlier one.
bool parse_ids(const char* text, std::vector<sim::FlashIds>* ids) {
  ids->clear();
  std::string all = text;
  std::size_t start = 0;
  // The test is <= so that a trailing comma is caught: with "c2:a8," the second round starts at 6,
  // the text's length, finds an empty pair with no colon and returns false. An empty text fails
  // the same way in the first round.
  while (start <= all.size()) {
    std::size_t comma = all.find(',', start);
    std::string pair = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    std::size_t colon = pair.find(':');
    unsigned long long manufacturer = 0;
    unsigned long long device = 0;
    // The colon is tested first: with npos, colon + 1 would wrap to 0 and the whole text would be
    // read as both codes. Base 16 is fixed, so 10 means 0x10, and each code must fit one byte.
    if (colon == std::string::npos || !parse_number(pair.substr(0, colon).c_str(), &manufacturer, 16) ||
        !parse_number(pair.substr(colon + 1).c_str(), &device, 16) || manufacturer > 0xFF || device > 0xFF) {
      return false;
    }
    ids->push_back({static_cast<std::uint8_t>(manufacturer), static_cast<std::uint8_t>(device)});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return !ids->empty();
}

// Walks the commas as parse_ids does, with one number per item in base 0: 2,0x10 gives 2 and 16.
// Each round returns or moves start past a comma, so the loop ends; an empty item, as in 2,,3,
// fails in parse_number.
bool parse_counts(const char* text, std::vector<std::uint32_t>* counts) {
  counts->clear();
  std::string all = text;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = all.find(',', start);
    unsigned long long n = 0;
    if (!parse_number(all.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str(), &n)) {
      return false;
    }
    counts->push_back(static_cast<std::uint32_t>(n));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Filled by apply_option and read by main. An empty path means that the feature was not asked for;
// link alone must be set, unless help is.
struct Options {
  std::string link;
  std::string flash;
  std::string dump;
  std::string log;
  bool openToAll = false;
  bool help = false;
  sim::BoardConfig board;
  std::string usbSysfs;  // where the board is shown as a USB adapter ("": nowhere)
  sim::UsbIdentity usb;
};

// The options that take a plain number, and where each one goes.
struct NumberOption {
  const char* flag;
  // A plain function pointer is enough, as the lambdas in the table capture nothing; that also
  // lets the table be constexpr.
  void (*set)(sim::BoardConfig& board, unsigned long long value);
};

// A row is all that parsing needs for a new numeric option. Flags ending in -ms scale by 1000
// because their fields hold microseconds: --stall-ms 400 stores 400000. Those ending in -us are
// stored as given.
constexpr NumberOption kNumberOptions[] = {
    {"--pcb", [](sim::BoardConfig& b, unsigned long long n) { b.identity.pcb = static_cast<std::uint8_t>(n); }},
    {"--firmware", [](sim::BoardConfig& b, unsigned long long n) { b.identity.firmware = static_cast<std::uint8_t>(n); }},
    {"--cart-mode",
     [](sim::BoardConfig& b, unsigned long long n) { b.identity.cartridgeMode = static_cast<std::uint8_t>(n); }},
    {"--rate", [](sim::BoardConfig& b, unsigned long long n) { b.line.startRate = static_cast<std::uint32_t>(n); }},
    {"--fast-alias",
     [](sim::BoardConfig& b, unsigned long long n) { b.line.fastRateAlias = static_cast<std::uint32_t>(n); }},
    {"--program-time-us", [](sim::BoardConfig& b, unsigned long long n) { b.line.programTimeUs = n; }},
    {"--chip-erase-ms", [](sim::BoardConfig& b, unsigned long long n) { b.cartridge.chipEraseUs = n * 1000; }},
    {"--sector-erase-ms", [](sim::BoardConfig& b, unsigned long long n) { b.cartridge.sectorEraseUs = n * 1000; }},
    {"--sector-never-ends",
     [](sim::BoardConfig& b, unsigned long long n) { b.cartridge.sectorNeverEndsAt = static_cast<std::uint32_t>(n); }},
    {"--busy-value",
     [](sim::BoardConfig& b, unsigned long long n) { b.cartridge.busyValue = static_cast<std::uint8_t>(n); }},
    {"--stuck-from",
     [](sim::BoardConfig& b, unsigned long long n) { b.cartridge.stuckFrom = static_cast<std::uint32_t>(n); }},
    {"--stuck-length",
     [](sim::BoardConfig& b, unsigned long long n) { b.cartridge.stuckLength = static_cast<std::uint32_t>(n); }},
    {"--stuck-mask",
     [](sim::BoardConfig& b, unsigned long long n) { b.cartridge.stuckMask = static_cast<std::uint8_t>(n); }},
    {"--dead-bank-bits",
     [](sim::BoardConfig& b, unsigned long long n) { b.cartridge.deadBankBits = static_cast<std::uint8_t>(n); }},
    {"--junk", [](sim::BoardConfig& b, unsigned long long n) { b.faults.junkBeforeAck = static_cast<std::uint32_t>(n); }},
    {"--double-ack-at", [](sim::BoardConfig& b, unsigned long long n) { b.faults.doubleAckAtFrame = n; }},
    {"--double-ack-gap-us", [](sim::BoardConfig& b, unsigned long long n) { b.faults.doubledAckGapUs = n; }},
    {"--acks-stop-at", [](sim::BoardConfig& b, unsigned long long n) { b.faults.acksStopAtFrame = n; }},
    {"--deaf-after-block-ms", [](sim::BoardConfig& b, unsigned long long n) { b.faults.deafAfterBlockUs = n * 1000; }},
    {"--surplus-at", [](sim::BoardConfig& b, unsigned long long n) { b.faults.surplusByteAtBlockRead = n; }},
    {"--tail-before", [](sim::BoardConfig& b, unsigned long long n) { b.faults.tailBeforeBlockRead = n; }},
    {"--stall-at", [](sim::BoardConfig& b, unsigned long long n) { b.faults.stallAtBlockRead = n; }},
    {"--stall-ms", [](sim::BoardConfig& b, unsigned long long n) { b.faults.stallUs = n * 1000; }},
    {"--deaf-after-bank-end-us", [](sim::BoardConfig& b, unsigned long long n) { b.faults.deafAfterBankEndUs = n; }},
    {"--latency-ms", [](sim::BoardConfig& b, unsigned long long n) { b.line.latencyTimerUs = n * 1000; }},
    {"--split-answers-us", [](sim::BoardConfig& b, unsigned long long n) { b.faults.splitAnswerGapUs = n; }},
    {"--noise-before", [](sim::BoardConfig& b, unsigned long long n) { b.faults.noiseBeforeBlockRead = n; }},
    {"--late-tail-us", [](sim::BoardConfig& b, unsigned long long n) { b.faults.lateTailUs = n; }},
    {"--ignore-address-every", [](sim::BoardConfig& b, unsigned long long n) { b.faults.ignoreEveryNthAddress = n; }},
    {"--odd-read-at",
     [](sim::BoardConfig& b, unsigned long long n) { b.faults.oddReadAtErasePoll = static_cast<std::uint32_t>(n); }},
    {"--odd-read-length",
     [](sim::BoardConfig& b, unsigned long long n) { b.faults.oddReadLength = static_cast<std::uint32_t>(n); }},
};

// The flags that stand alone. One left out here would take the next argument as its value, so a
// new switch belongs here as well as in apply_option.
bool is_switch(const std::string& flag) { return flag == "--open-to-all" || flag == "--help" || flag == "-h"; }

// Splits argv[*i] into its flag and value: "--flag=value", or "--flag value" with the value taken
// from the next argument. A switch has no value. False when a value is missing or not wanted.
bool split_option(int argc, char* argv[], int* i, std::string* flag, std::string* value) {
  std::string argument = argv[*i];
  std::size_t equals = argument.find('=');
  // Only an argument that begins with two dashes is split, and at its first equals sign, so
  // --flash=a=b gives the value a=b.
  if (argument.rfind("--", 0) == 0 && equals != std::string::npos) {
    *flag = argument.substr(0, equals);
    *value = argument.substr(equals + 1);
    // A switch takes no value, so --help=1 is refused, and so is --help= with nothing behind it.
    return !is_switch(*flag);
  }
  *flag = argument;
  value->clear();
  if (is_switch(argument)) return true;
  // The next argument is taken whatever it looks like: --link --help makes --help the link path.
  // Moving *i on keeps the loop in parse_options from reading it again as a flag.
  if (*i + 1 >= argc) return false;
  *value = argv[++*i];
  return true;
}

// A ROM image for the cartridge to start with: at most 8 MiB.
bool load_image(const std::string& path, std::vector<std::uint8_t>* image) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  image->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The size is looked at once the whole file is in memory; an oversized image makes apply_option
  // fail, and main then prints the usage.
  return image->size() <= cart::kFlashSize;
}

// Flags whose value needs parsing return their parser's result at once; the others store the text
// and reach the final true. When a flag is repeated, the last value stands.
bool apply_option(const std::string& flag, const std::string& value, Options* options) {
  sim::BoardConfig& b = options->board;
  if (flag == "--open-to-all") options->openToAll = true;
  else if (flag == "--help" || flag == "-h") options->help = true;
  else if (flag == "--link") options->link = value;
  else if (flag == "--flash") options->flash = value;
  else if (flag == "--cart-image") return load_image(value, &b.cartridge.startImage);
  else if (flag == "--dump") options->dump = value;
  else if (flag == "--log") options->log = value;
  else if (flag == "--usb-sysfs") options->usbSysfs = value;
  else if (flag == "--usb-id") return sim::parse_usb_ids(value, &options->usb);
  else if (flag == "--usb-serial") options->usb.serial = value;
  else if (flag == "--usb-maker") options->usb.maker = value;
  else if (flag == "--usb-product") options->usb.product = value;
  else if (flag == "--ids") return parse_ids(value.c_str(), &b.cartridge.idsPerAttempt);
  else if (flag == "--busy-reads") return parse_counts(value.c_str(), &b.cartridge.eraseBusyReads);
  else if (flag == "--sectors") return parse_layout(value, &b.cartridge.sectors);
  else {
    // Gets the flags that the chain above does not name: false for a flag in no row, or for a
    // value that is not a whole number.
    for (const NumberOption& option : kNumberOptions) {
      unsigned long long n = 0;
      if (flag != option.flag) continue;
      if (!parse_number(value.c_str(), &n)) return false;
      option.set(b, n);
      return true;
    }
    return false;
  }
  return true;
}

// Options apply from left to right and the first that fails ends the parsing, so --help followed
// by an unknown option still fails. Only --help makes --link unnecessary.
bool parse_options(int argc, char* argv[], Options* options) {
  for (int i = 1; i < argc; ++i) {
    std::string flag;
    std::string value;
    if (!split_option(argc, argv, &i, &flag, &value) || !apply_option(flag, value, options)) return false;
  }
  return options->help || !options->link.empty();
}

// Overwrites the front of *flash and leaves the rest, so the vector's size is the limit and its
// old content stays behind a short file. A short read sets the stream's fail state, which is why
// that state is not the result.
bool load_flash(const std::string& path, std::vector<std::uint8_t>* flash) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  in.read(reinterpret_cast<char*>(flash->data()), static_cast<std::streamsize>(flash->size()));
  return true;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

// One line per unit: time in microseconds, line rate, the word unit or noise, then the bytes in
// hex, as in "1500 1000000 unit 33 00".
bool write_log(const std::string& path, const std::vector<sim::ReceivedUnit>& log) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  for (const sim::ReceivedUnit& unit : log) {
    std::fprintf(out, "%llu %u %s", static_cast<unsigned long long>(unit.timeUs), unit.rate, unit.noise ? "noise" : "unit");
    for (std::uint8_t byte : unit.bytes) std::fprintf(out, " %02x", byte);
    std::fprintf(out, "\n");
  }
  // Text may still sit in the stream's buffer, so a full disk may show only when fclose writes it
  // out.
  return std::fclose(out) == 0;
}

}  // namespace

// Returns 2 for wrong usage, a file that cannot be read or written or a link that cannot be set
// up, and 3 for protocol errors, which replaces a 2 from the dump or log.
int main(int argc, char* argv[]) {
  Options options;
  if (!parse_options(argc, argv, &options)) {
    std::fprintf(stderr, "%s", kUsage);
    return 2;
  }
  if (options.help) {
    std::printf("%s", kUsage);
    return 0;
  }
  sim::Board board(options.board);
  if (!options.flash.empty()) {
    // Filled with 0xFF first, so that a file shorter than the flash leaves the rest erased.
    std::vector<std::uint8_t> initial(cart::kFlashSize, sim::chip::kErased);
    if (!load_flash(options.flash, &initial)) {
      std::fprintf(stderr, "korvane-sim: cannot read %s\n", options.flash.c_str());
      return 2;
    }
    board.set_flash(initial);
  }
  // Declared after board, so destroyed before it: the destructor joins the thread that calls into
  // the board, then removes the link, on the early returns below as well.
  sim::PtyLink link(board);
  std::string error;
  if (!link.open(options.link, options.openToAll, &error)) {
    std::fprintf(stderr, "korvane-sim: %s\n", error.c_str());
    return 2;
  }
  if (!options.usbSysfs.empty()) {
    // The adapter is shown under the link's last path component: DIR/COM3 gives COM3, and a path
    // without a slash is used whole.
    const std::size_t slash = options.link.rfind('/');
    const std::string name = slash == std::string::npos ? options.link : options.link.substr(slash + 1);
    if (!sim::present_as_usb_adapter(options.usbSysfs, name, options.usb, &error)) {
      std::fprintf(stderr, "korvane-sim: %s\n", error.c_str());
      return 2;
    }
  }
  std::signal(SIGINT, request_stop);
  std::signal(SIGTERM, request_stop);
  link.start();
  std::printf("korvane-sim: board on %s (%s), PCB %u, firmware %u\n", options.link.c_str(), link.slave_path().c_str(),
              options.board.identity.pcb, options.board.identity.firmware);
  // Output to a pipe is buffered, so without the flush a script waiting for this line would not
  // see it while the board runs.
  std::fflush(stdout);
  while (stopRequested == 0) usleep(20000);
  // Joins the serving thread, so the flash, log and errors read below no longer change.
  link.stop();

  int status = 0;
  // A failed dump does not keep the log from being written.
  if (!options.dump.empty() && !write_file(options.dump, board.flash())) status = 2;
  if (!options.log.empty() && !write_log(options.log, board.log())) status = 2;
  for (const std::string& problem : board.snapshot().errors) {
    std::fprintf(stderr, "korvane-sim: protocol error: %s\n", problem.c_str());
    status = 3;
  }
  std::vector<std::uint8_t> pending = board.snapshot().pendingUnit;
  // Bytes left in a unit that never became complete count as an error too; front() needs this
  // test.
  if (!pending.empty()) {
    std::fprintf(stderr, "korvane-sim: protocol error: unfinished unit of %zu bytes, command 0x%02X\n", pending.size(),
                 pending.front());
    status = 3;
  }
  return status;
}
