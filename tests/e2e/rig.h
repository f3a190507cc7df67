// End-to-end rig: the real ws-flasher binary on real pseudo-terminals against virtual boards, in a
// working directory of its own, with standard input from a pipe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "pty_link.h"
#include "sample_rom.h"
#include "temp_dir.h"
#include "usb_sysfs.h"

namespace e2e {

struct RunOptions {
  std::vector<std::string> args;  // after the program name
  std::string input;              // written to standard input
  bool closeInput = true;         // end of input after it
  // Sends SIGINT once standard output holds this text (and the pause has passed).
  std::string interruptWhen;
  int interruptAfterMs = 0;
  int interruptSignal = 2;  // SIGINT; SIGTERM or SIGHUP for a request to end
  bool asNobody = false;  // run the tool as an unprivileged user
  bool closeOutput = false;        // start the tool with its standard output closed
  std::size_t outputReaderQuitsAfter = 0;  // the reader of standard output goes away after this many bytes
  int inputFd = -1;                // standard input from this descriptor instead of a pipe
  std::vector<std::string> environment;  // more NAME=VALUE entries for the tool
  bool inputIsConsole = false;     // inputFd is a terminal: made the tool's controlling terminal
  // When this becomes true (whileRunning may set it), the rig notes the tool's CPU time and the
  // wall time, so that the result can tell what the tool used from then on.
  const bool* mark = nullptr;
  int deadlineSeconds = 300;
  unsigned long fileSizeLimit = 0;  // bytes a file of the tool's may grow to (0: no limit)
  bool outputIsTerminal = false;    // standard output onto a pseudo-terminal (raw), read from its master
  int terminalColumns = 0;          // that terminal's width (0: as a new pseudo-terminal has it)
  // Called every few milliseconds while the tool runs, with what it has printed so far.
  std::function<void(const std::string& out)> whileRunning;
};

struct RunResult {
  int exitCode = -1;  // -1 when it did not exit normally
  int killedBy = 0;   // the signal that ended it, when one did
  bool timedOut = false;
  std::string out;
  std::string err;
  double wallS = 0;  // how long the tool ran
  double cpuS = 0;   // the tool's user and system time
  double wallSinceMarkS = 0;  // from the mark to the end (0 when no mark came)
  double cpuSinceMarkS = 0;
};

// How the tool is started: the native binary, or the Windows program under wine. Under wine the
// COM ports are mapped once, for the whole wine prefix, to links in a fixed directory
// (WS_WINE_PORT_DIR), so a rig there puts its boards' links in that directory.
enum class Launch { Native, Wine };

class Rig {
 public:
  explicit Rig(Launch launch = Launch::Native);
  ~Rig();

  // A virtual board at COM<port> (1-based, as the tool counts). With open_to_all false, only
  // root may open its port.
  sim::Board& add_board(int com, sim::BoardConfig config = {}, bool open_to_all = true);
  // The device behind COM<port>, and the path the tool opens for it.
  std::string device(int com) const;
  std::string port_path(int com) const { return ports_ + "/COM" + std::to_string(com); }
  const std::string& port_dir() const { return ports_; }
  void unplug(int com);
  // The port COM<com> shown to the tool as a USB serial adapter with these IDs and serial number
  // (a sysfs-like tree of the rig's own, which every native run is pointed at).
  void show_as_usb(int com, const sim::UsbIdentity& usb);
  std::string sysfs() const { return dir_.file("sys"); }

  // A file in the working directory.
  std::string write_file(const std::string& name, const std::vector<std::uint8_t>& content);
  std::string read_file(const std::string& name) const;
  bool exists(const std::string& name) const;
  const test::TempDir& dir() const { return dir_; }

  RunResult run(const RunOptions& options);
  // Writes the image as game.ws and runs the tool on it (with options.args before the file name).
  RunResult flash(const std::vector<std::uint8_t>& image, RunOptions options = {});

 private:
  struct Attached {
    int com;
    std::unique_ptr<sim::Board> board;
    std::unique_ptr<sim::PtyLink> link;
  };
  test::TempDir dir_;
  std::string ports_;
  std::vector<Attached> boards_;
  Launch launch_;
};

// Standard input that a test types into while the tool runs: what it types after an event comes
// after that event, where RunOptions::input is all there at the start. Pass fd() as inputFd.
class TypedInput {
 public:
  TypedInput();
  ~TypedInput();
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;
  int fd() const { return fds_[0]; }
  void type(const std::string& keys) const;

 private:
  int fds_[2] = {-1, -1};
};

// A board of the given PCB version code, otherwise as it comes.
sim::BoardConfig with_pcb(int pcb);

// Under wine, the board takes the rate that a port set to 1700000 really runs at (38400) for the
// fast rate; elsewhere it stays as it is.
sim::BoardConfig for_launch(Launch launch, sim::BoardConfig config = {});

// After an interrupt while frames were being written: code 0, no "Completed.", the power-off
// the last thing the board received, some frames but not all of them, and none of them cut.
void expect_interrupted_between_frames(const sim::Board& board, const RunResult& result, std::uint64_t all_frames);

std::size_t count_of(const std::string& text, const std::string& piece);

// A board at COM<com> whose cartridge holds a 256 KiB build, written as game.ws, and whose
// answers each bring their last 2 bytes answer_tail_us late: a --compare of it runs for seconds.
void board_holding_game_answering_late(Rig& rig, int com, std::uint64_t answer_tail_us, Launch launch = Launch::Native);

// The screen's lines after a read pass in a narrow terminal: the bar (resumed on a line of its own
// after a line printed inside it) ends whole, and no piece of it or of its status stands on a
// line of its own, as it does where text wrapped.
void expect_bar_ends_whole(const std::vector<std::string>& rows, const std::string& shown);

// An erased 8 MiB flash that holds image where the tool writes it: from the start of its first
// bank, in the top banks.
std::vector<std::uint8_t> flash_holding(const std::vector<std::uint8_t>& image);

// A pseudo-terminal with nothing behind it, linked as COM<com>: a port where no board answers,
// another device's as far as the tool can tell.
class SilentPort {
 public:
  SilentPort(const Rig& rig, int com);
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;
  // The settings another program (a modem's, a GPS's) gave the device: 9600 baud, echo, lines.
  bool set_own_settings();
  // Empty when the device still has them; otherwise what differs. rate_only: the line's rate, all
  // that a Windows port's settings (its DCB) say of what the test set.
  std::string settings_problem(bool rate_only = false) const;

 private:
  int master_ = -1;
  std::string slave_;
  std::vector<std::uint32_t> own_;  // the termios flags and the rate, as set
};

}  // namespace e2e
