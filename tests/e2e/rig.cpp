/*
 * Runs the flashing tool as a child process against simulated boards and gathers what it printed,
 * how it ended and what it cost. A test attaches boards, which appear as COM names in a port
 * directory, then calls flash() or run(), which forks the tool in the rig's own directory and
 * polls its output until both streams close or the deadline passes. Boards stay attached after a
 * run, so the test can inspect them until the rig is destroyed. The helpers at the end prepare
 * flash contents, stand in for ports that never answer, and check output or terminal settings.
 */
#include "rig.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "board_log.h"

namespace e2e {
namespace {

constexpr uid_t kNobody = 65534;

// The CPU time the process has used so far, from /proc; 0 when it cannot be read.
double process_cpu_s(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The second field is the program's name in parentheses and may itself hold spaces or ')', so
  // the count starts after the last ')'. Skipping ") " makes the next word field 3, which is why
  // the loop begins at 3 to reach 14 (utime) and 15 (stime).
  std::size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::stoull(field);
    if (i == 15) stime = std::stoull(field);
  }
  // Both counts are in clock ticks: at 100 ticks a second, 250 ticks give 2.5 s.
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Does one read of at most 4096 bytes; the caller's poll loop comes back for the rest. EAGAIN and
// EINTR leave the stream open, while any other error counts as its end, as when a
// pseudo-terminal's master reports EIO once the slave is closed.
void drain_into(int fd, std::string* text, bool* open) {
  char chunk[4096];
  ssize_t n = ::read(fd, chunk, sizeof chunk);
  if (n > 0) {
    text->append(chunk, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
    *open = false;
  }
}

}  // namespace

constexpr std::uint32_t kWineFastRate = 38400;

// An unset variable and an empty one both come back as "", so callers need only test for empty.
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

Rig::Rig(Launch launch) : launch_(launch) {
  if (launch_ == Launch::Wine) {
    ports_ = environment("WS_WINE_PORT_DIR");
    if (ports_.empty() || environment("WS_WINE_EXE").empty()) {
      throw std::runtime_error("WS_WINE_EXE and WS_WINE_PORT_DIR must be set (scripts/wine-tests.sh)");
    }
  } else {
    ports_ = dir_.file("ports");
    ::mkdir(ports_.c_str(), 0755);
  }
}

// Only a Wine launch changes the configuration; for any other the board is returned as given.
sim::BoardConfig for_launch(Launch launch, sim::BoardConfig config) {
  if (launch == Launch::Wine) config.line.fastRateAlias = kWineFastRate;
  return config;
}

// The links are stopped here, in the body, while the boards they were built on still exist; the
// members are destroyed only afterwards.
Rig::~Rig() {
  for (Attached& attached : boards_) attached.link->stop();
}

// The board lives on the heap, so the returned reference stays good when boards_ grows or the
// entry is moved. If the port cannot be opened this throws before anything is added.
sim::Board& Rig::add_board(int com, sim::BoardConfig config, bool open_to_all) {
  Attached attached{com, std::make_unique<sim::Board>(config), nullptr};
  attached.link = std::make_unique<sim::PtyLink>(*attached.board);
  std::string error;
  if (!attached.link->open(ports_ + "/COM" + std::to_string(com), open_to_all, &error)) {
    throw std::runtime_error(error);
  }
  attached.link->start();
  boards_.push_back(std::move(attached));
  return *boards_.back().board;
}

std::string Rig::device(int com) const {
  for (const Attached& attached : boards_) {
    if (attached.com == com) return attached.link->slave_path();
  }
  return "";
}

// The entry stays in boards_, so the board's log and flash can still be read after its port is
// gone.
void Rig::unplug(int com) {
  for (Attached& attached : boards_) {
    if (attached.com == com) attached.link->unplug();
  }
}

void Rig::show_as_usb(int com, const sim::UsbIdentity& usb) {
  std::string error;
  if (!sim::present_as_usb_adapter(sysfs(), "COM" + std::to_string(com), usb, &error)) throw std::runtime_error(error);
}

std::string Rig::write_file(const std::string& name, const std::vector<std::uint8_t>& content) {
  std::string path = dir_.file(name);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
  return path;
}

// A missing file reads as "", the same as an empty one; exists() tells them apart.
std::string Rig::read_file(const std::string& name) const {
  std::ifstream in(dir_.file(name), std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

bool Rig::exists(const std::string& name) const { return ::access(dir_.file(name).c_str(), F_OK) == 0; }

RunResult Rig::run(const RunOptions& options) {
  std::vector<std::string> args;
  // Wine hands the program its command line through the locale's character set: UTF-8 there, so
  // that names in any script arrive whole, as they do from Explorer.
  std::vector<std::string> env = {"PATH=/usr/bin:/bin", launch_ == Launch::Wine ? "LC_ALL=C.UTF-8" : "LC_ALL=C"};
  if (launch_ == Launch::Wine) {
    args = {"/usr/bin/wine", environment("WS_WINE_EXE")};
    env.push_back("WINEPREFIX=" + environment("WINEPREFIX"));
    env.push_back("WINEDEBUG=-all");
    env.push_back("HOME=" + environment("HOME"));
  } else {
    args = {WS_FLASHER_BIN};
    env.push_back("KORVANE_PORT_DIR=" + ports_);
    env.push_back("KORVANE_SYSFS=" + sysfs());
  }
  env.insert(env.end(), options.environment.begin(), options.environment.end());
  args.insert(args.end(), options.args.begin(), options.args.end());
  // argv and envp point into the strings of args and env, so neither vector may change from here
  // until execve. The closing null pointers are required by execve.
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // Once the child has given up its user it must still enter the run directory and create files
  // there, hence 0777; the port directory stays writable by its owner only.
  if (options.asNobody) {
    ::chmod(dir_.path().c_str(), 0777);
    ::chmod(ports_.c_str(), 0755);
  }

  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  if (options.outputIsTerminal) {
    // The pipe's reading end gives way to a pseudo-terminal's master, its slave to the tool.
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("pty");
    int slave = ::open(ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) throw std::runtime_error("pty slave");
    // Raw mode turns off output processing, so "\n" is not turned into "\r\n" on its way to
    // result.out.
    termios raw{};
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    if (options.terminalColumns != 0) {
      winsize size{};
      size.ws_col = static_cast<unsigned short>(options.terminalColumns);
      size.ws_row = 24;
      ioctl(slave, TIOCSWINSZ, &size);
    }
    ::close(out[0]);
    ::close(out[1]);
    out[0] = master;
    out[1] = slave;
  }
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) {
    dup2(options.inputFd >= 0 ? options.inputFd : in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    if (options.closeOutput) ::close(1);
    // Only a session leader without a controlling terminal can take one, so setsid() comes first.
    // Descriptor 0 must already be the console by then, which is why this follows the dup2 calls.
    if (options.inputIsConsole && (setsid() < 0 || ioctl(0, TIOCSCTTY, 0) != 0)) _exit(125);
    // Were the child to keep its copy of in[1], it would hold its own input open and never see the
    // end of it.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (chdir(dir_.path().c_str()) != 0) _exit(126);
    // The group goes first: after setuid has dropped root the process may no longer change it.
    if (options.asNobody && (setgid(kNobody) != 0 || setuid(kNobody) != 0)) _exit(126);
    if (options.fileSizeLimit != 0) {
      rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    // Reached again only if the exec fails. Codes 125 to 127 mark a failed setup, apart from the
    // statuses 0, 1, 2 and 130 that the repeat tests expect of the tool.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // Non-blocking reads keep drain_into from stalling the loop, which also has to watch the
  // deadline and the interrupt.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);
  // Without this, writing input to a tool that has already exited would kill the test process
  // instead of returning an error.
  signal(SIGPIPE, SIG_IGN);
  if (!options.input.empty() && ::write(in[1], options.input.data(), options.input.size()) < 0) {
    // the tool may already be gone
  }
  // With closeInput the tool reads options.input and then the end of input; without it the pipe
  // stays open until the run is over, so a tool waiting at a prompt keeps waiting.
  int inFd = in[1];
  if (options.closeInput) {
    ::close(inFd);
    inFd = -1;
  }

  RunResult result;
  bool outOpen = true, errOpen = true, interrupted = false;
  auto start = std::chrono::steady_clock::now();
  auto seenAt = start;
  bool seen = false;
  bool marked = false;
  double cpuAtMark = 0;
  auto markedAt = start;
  // The loop ends when both streams are closed, not when the child exits. The 5 ms poll timeout
  // lets the checks below run even while the tool prints nothing; a closed stream is passed as -1,
  // which poll ignores.
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0}, {errOpen ? err[0] : -1, POLLIN, 0}};
    poll(fds, 2, 5);
    if (fds[0].revents != 0) drain_into(out[0], &result.out, &outOpen);
    // Plays a reader that leaves early: the tool's later writes find nobody at the other end. The
    // -1 keeps the descriptor from being closed a second time after the loop.
    if (outOpen && options.outputReaderQuitsAfter != 0 && result.out.size() >= options.outputReaderQuitsAfter) {
      ::close(out[0]);
      out[0] = -1;
      outOpen = false;
    }
    if (fds[1].revents != 0) drain_into(err[0], &result.err, &errOpen);
    auto now = std::chrono::steady_clock::now();
    // Called on every pass with the whole output so far, so a callback that should act once must
    // keep its own flag, as the unplugging test does.
    if (options.whileRunning) options.whileRunning(result.out);
    if (!marked && options.mark != nullptr && *options.mark) {
      marked = true;
      markedAt = std::chrono::steady_clock::now();
      cpuAtMark = process_cpu_s(child);
    }
    if (!options.interruptWhen.empty() && !interrupted) {
      if (!seen && result.out.find(options.interruptWhen) != std::string::npos) {
        seen = true;
        seenAt = now;
      }
      // The delay runs from the pass that first saw the text, not from the start. With 300 ms the
      // signal goes out on the first pass at least 300 ms after that, and only once.
      if (seen && now - seenAt >= std::chrono::milliseconds(options.interruptAfterMs)) {
        kill(child, options.interruptSignal);
        interrupted = true;
      }
    }
    if (now - start > std::chrono::seconds(options.deadlineSeconds)) {
      result.timedOut = true;
      // Only kills; wait4 below still reaps the child, and killedBy then normally reports SIGKILL
      // beside timedOut.
      kill(child, SIGKILL);
      break;
    }
  }
  double cpuAtEnd = marked ? process_cpu_s(child) : 0;  // the exited child is still there to read
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (marked) {
    result.wallSinceMarkS = std::chrono::duration<double>(std::chrono::steady_clock::now() - markedAt).count();
    result.cpuSinceMarkS = cpuAtEnd - cpuAtMark;
  }
  result.wallS = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuS = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  if (inFd >= 0) ::close(inFd);
  if (out[0] >= 0) ::close(out[0]);
  ::close(err[0]);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.killedBy = WTERMSIG(status);
  if (launch_ == Launch::Wine) {
    // Console output in text mode ends its lines with CR LF there.
    for (std::string* text : {&result.out, &result.err}) {
      std::string lines;
      for (std::size_t i = 0; i < text->size(); ++i) {
        // Drops a CR only directly before an LF, so "a\r\nb\rc" becomes "a\nb\rc" and a lone CR,
        // which redraws a line, survives.
        if (!((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n')) lines += (*text)[i];
      }
      *text = lines;
    }
  }
  return result;
}

// Input a test can type while the tool runs. The writing end stays open until this object is
// destroyed, so the tool sees no end of input between keystrokes.
TypedInput::TypedInput() {
  if (pipe(fds_) != 0) throw std::runtime_error("pipe");
}

TypedInput::~TypedInput() {
  for (int fd : fds_) ::close(fd);
}

void TypedInput::type(const std::string& keys) const {
  if (::write(fds_[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) ADD_FAILURE() << "typing failed";
}

sim::BoardConfig with_pcb(int pcb) {
  sim::BoardConfig config;
  config.identity.pcb = static_cast<std::uint8_t>(pcb);
  return config;
}

// The options are a copy, so the file name added as the last argument does not reach the caller's
// own. Each call overwrites game.ws.
RunResult Rig::flash(const std::vector<std::uint8_t>& image, RunOptions options) {
  write_file("game.ws", image);
  options.args.push_back("game.ws");
  return run(options);
}

// Checks that a run stopped early but cleanly: some frames were sent but not all, none is half
// received, and the last unit the board got is the single '.'. The ASSERT guards units.back() and
// leaves only this function.
void expect_interrupted_between_frames(const sim::Board& board, const RunResult& result, std::uint64_t all_frames) {
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(count_of(result.out, "Completed."), 0u);
  std::vector<test::Unit> units = test::units(board);
  ASSERT_FALSE(units.empty());
  EXPECT_EQ(units.back(), test::Unit{'.'});
  sim::BoardSnapshot after = board.snapshot();
  EXPECT_GT(after.frames, 0u);
  EXPECT_LT(after.frames, all_frames);
  EXPECT_TRUE(after.pendingUnit.empty()) << "no frame was cut";
  EXPECT_TRUE(after.errors.empty()) << (after.errors.empty() ? "" : after.errors.front());
}

// Moves on by one character after each match, so overlapping ones count: "aa" is found twice in
// "aaa".
std::size_t count_of(const std::string& text, const std::string& piece) {
  std::size_t count = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++count;
  return count;
}

std::vector<std::uint8_t> flash_holding(const std::vector<std::uint8_t>& image) {
  constexpr std::size_t kFlash = 8u << 20;
  constexpr std::size_t kBank = 1u << 16;
  std::vector<std::uint8_t> flash(kFlash, 0xFF);
  // Rounds up to whole banks, and the image starts at the first of them, counted back from the end
  // of flash. An image of 100000 bytes takes 2 banks and starts at 8388608 - 131072 = 8257536; the
  // rest stays 0xFF. The image must not exceed 8 MiB.
  std::size_t banks = (image.size() + kBank - 1) / kBank;
  std::copy(image.begin(), image.end(), flash.begin() + static_cast<std::ptrdiff_t>(kFlash - banks * kBank));
  return flash;
}

}  // namespace e2e

namespace e2e {

// The cartridge and game.ws get the same 256 KiB image, so a comparison of the two has matching
// data.
void board_holding_game_answering_late(Rig& rig, int com, std::uint64_t answer_tail_us, Launch launch) {
  std::vector<std::uint8_t> image = sim::sample_rom(256 * 1024);
  sim::BoardConfig config;
  config.cartridge.startImage = image;
  config.faults.splitAnswerGapUs = answer_tail_us;
  rig.add_board(com, for_launch(launch, config));
  rig.write_file("game.ws", image);
}

// Looks only below the row holding "25%". The last row that starts with "[#" must be the full bar
// of 64 marks, and no row may start with '#' or ']' or be a single character, as a bar broken
// across rows would leave.
void expect_bar_ends_whole(const std::vector<std::string>& rows, const std::string& shown) {
  std::size_t header = 0;
  while (header < rows.size() && rows[header].find("25%") == std::string::npos) ++header;
  ASSERT_LT(header + 1, rows.size()) << shown;
  std::size_t last = header + 1;
  for (std::size_t i = header + 1; i < rows.size(); ++i) {
    if (rows[i].rfind("[#", 0) == 0) last = i;
  }
  EXPECT_EQ(rows[last], "[" + std::string(64, '#') + "]") << shown;
  for (std::size_t i = header; i < rows.size(); ++i) {
    const std::string& line = rows[i];
    EXPECT_TRUE(line.empty() || (line[0] != '#' && line[0] != ']' && line.size() > 1))
        << "pieces of the bar on a line of their own:\n" << shown;
  }
}


// A port that opens but never answers, since nothing here reads or writes the master. If no
// pseudo-terminal can be had, slave_ stays empty and no port name is made.
SilentPort::SilentPort(const Rig& rig, int com) {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
  slave_ = ptsname(master_);
  ::symlink(slave_.c_str(), rig.port_path(com).c_str());
}

SilentPort::~SilentPort() {
  if (master_ >= 0) ::close(master_);
}

namespace {
// Returns nothing when the device cannot be opened or read. The order of the four values must
// match the names in settings_problem.
std::vector<std::uint32_t> settings_of(const std::string& device) {
  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY);
  termios now{};
  const bool read = fd >= 0 && tcgetattr(fd, &now) == 0;
  if (fd >= 0) ::close(fd);
  if (!read) return {};
  return {now.c_lflag, now.c_iflag, now.c_oflag, static_cast<std::uint32_t>(cfgetospeed(&now))};
}
}  // namespace

bool SilentPort::set_own_settings() {
  int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return false;
  termios own{};
  bool set = tcgetattr(fd, &own) == 0;
  own.c_lflag |= ICANON | ECHO;
  set = set && cfsetspeed(&own, B9600) == 0 && tcsetattr(fd, TCSANOW, &own) == 0;
  ::close(fd);
  // Reads the settings back rather than keeping the requested ones, so later comparisons are with
  // what the terminal really took. Call this before settings_problem, which compares against own_.
  own_ = settings_of(slave_);
  return set && !own_.empty();
}

std::string SilentPort::settings_problem(bool rate_only) const {
  const std::vector<std::uint32_t> now = settings_of(slave_);
  const char* const names[] = {"local modes", "input modes", "output modes", "rate"};
  if (now.size() != own_.size()) return "unreadable";
  // The rate is the last of the four values, so rate_only starts at index 3 and skips the modes.
  // The first difference is the one named; "" means none.
  for (std::size_t i = rate_only ? now.size() - 1 : 0; i < now.size(); ++i) {
    if (now[i] != own_[i]) return names[i];
  }
  return "";
}

}  // namespace e2e
