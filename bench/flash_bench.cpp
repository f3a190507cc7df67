// flash-bench: flashes generated images onto the virtual board with the real ws-flasher and sets
// the figures against the limits of the link: the round trip of the same pseudo-terminal path,
// and the time the serial line itself needs. Not a test: it measures and prints one table.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "board.h"
#include "board/protocol.h"
#include "board_log.h"
#include "cartridge/cfi.h"
#include "cartridge/geometry.h"
#include "cartridge/jedec.h"
#include "flash_check.h"
#include "platform/serial.h"
#include "pty_link.h"
#include "sample_rom.h"
#include "temp_dir.h"

namespace {

constexpr std::uint64_t kBitsPerByte = 10;
constexpr double kProgramStartPauseS = 0.005 + 0.250;  // bank 0 selected, then 250 ms
constexpr double kBankPauseS = 0.015;                  // bank select, after it, after the address
// One frame and its acknowledge on the line: 66 bytes of 10 bits at 1700000 baud.
constexpr double kFrameLineS = (protocol::kDataFrameLength + 1) * kBitsPerByte / static_cast<double>(protocol::kFastRate);

struct Run {
  bool ok = false;
  double passS = 0;       // a read-back pass: its first bank select to the done LED
  double passLineS = 0;   // the line time of every byte of the pass, both ways
  double passPacedS = 0;  // that plus a 5 ms pause after each read command and bank select
  double wallS = 0;       // the whole run of the tool
  double cpuS = 0;        // user + system time of the tool
  long peakRssKb = 0;
  double framesPerS = 0;  // within banks, where nothing but frames and acknowledges pass
  double writingS = 0;    // from the first bank select of the programming to the done LED
  double modelS = 0;      // line time of that stretch plus its fixed pauses
  double eraseS = 0;      // from the erase's first cycle (or the CFI query) to the programming's start
};

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Reads the programming stretch off the board's log.
void analyse(const std::vector<sim::ReceivedUnit>& log, std::uint32_t rate, Run* run) {
  std::vector<sim::ReceivedUnit> units = test::without_noise(log);
  std::size_t first = 0;
  while (first < units.size() && units[first].bytes[0] != protocol::kDataFrame) ++first;
  if (first < 3 || first == units.size()) return;
  std::size_t start = first - 3;  // bank 0, then the first bank, then the address
  std::size_t end = start;
  while (end < units.size() && units[end].bytes[0] != protocol::kDoneLed) ++end;
  if (end == units.size()) return;

  double inBank = 0;
  std::size_t intervals = 0, banks = 0, lineBytes = 0;
  for (std::size_t i = start; i < end; ++i) {
    lineBytes += units[i].bytes.size();
    if (units[i].bytes[0] == protocol::kDataFrame) {
      ++lineBytes;  // its acknowledge
      if (units[i - 1].bytes[0] == protocol::kDataFrame) {
        inBank += static_cast<double>(units[i].timeUs - units[i - 1].timeUs) / 1e6;
        ++intervals;
      }
    } else if (units[i].bytes[0] == protocol::kAddress) {
      ++banks;
    }
  }
  run->framesPerS = intervals / inBank;
  run->writingS = static_cast<double>(units[end].timeUs - units[start].timeUs) / 1e6;
  run->modelS = kProgramStartPauseS + static_cast<double>(banks) * kBankPauseS +
                static_cast<double>(lineBytes * kBitsPerByte) / rate;
}

// The erase phase off the board's log: from the CFI query or the first erase set-up cycle,
// whichever comes first, to the first bank select of the programming.
double erase_seconds(const std::vector<sim::ReceivedUnit>& log) {
  std::vector<sim::ReceivedUnit> units = test::without_noise(log);
  auto is_cycle = [](const sim::ReceivedUnit& unit, std::uint8_t data) {
    return unit.bytes.size() == protocol::kFlashCycleLength && unit.bytes[0] == protocol::kFlashCycle &&
           unit.bytes[5] == data;
  };
  std::size_t start = 0;
  while (start < units.size() && !is_cycle(units[start], cfi::kQueryCommand) &&
         !is_cycle(units[start], jedec::kEraseSetupCommand)) {
    ++start;
  }
  std::size_t frame = start;
  while (frame < units.size() && units[frame].bytes[0] != protocol::kDataFrame) ++frame;
  if (frame < start + 3 || frame == units.size()) return 0;
  return static_cast<double>(units[frame - 3].timeUs - units[start].timeUs) / 1e6;
}

enum class Pass { None, Verify, Read };

// The read-back pass off the board's log: from the first bank select after the last data frame
// (verify) or after the set-up command (read) to the done LED.
void analyse_pass(const std::vector<sim::ReceivedUnit>& log, Pass pass, std::uint32_t rate, Run* run) {
  std::vector<sim::ReceivedUnit> units = test::without_noise(log);
  std::size_t start = 0;
  for (std::size_t i = 0; i < units.size(); ++i) {
    std::uint8_t command = units[i].bytes[0];
    if ((pass == Pass::Verify && command == protocol::kDataFrame) ||
        (pass == Pass::Read && command == protocol::kWonderSwanSetup)) {
      start = i + 1;
    }
  }
  while (start < units.size() && units[start].bytes[0] != protocol::kBankSelect) ++start;
  std::size_t end = start;
  while (end < units.size() && units[end].bytes[0] != protocol::kDoneLed) ++end;
  if (end == units.size()) return;
  std::size_t lineBytes = 0, pauses = 0;
  for (std::size_t i = start; i < end; ++i) {
    std::uint8_t command = units[i].bytes[0];
    lineBytes += units[i].bytes.size();
    if (command == protocol::kBlockRead) lineBytes += protocol::kBlockLength;  // the block it brings
    if (command == protocol::kBlockRead || command == protocol::kBankSelect) ++pauses;
  }
  run->passS = static_cast<double>(units[end].timeUs - units[start].timeUs) / 1e6;
  run->passLineS = static_cast<double>(lineBytes * kBitsPerByte) / rate;
  run->passPacedS = run->passLineS + static_cast<double>(pauses) * 0.005;
}

// Runs the tool in dir with argv, its output to /dev/null, and takes its wall and CPU time and the
// peak of its memory into run; returns its exit status as wait gives it.
int run_tool(const char* tool, char** argv, std::string port_dir, const test::TempDir& dir, Run* run) {
  char* envp[] = {port_dir.data(), nullptr};
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child == 0) {
    int null = ::open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(dir.path().c_str()) != 0) _exit(126);
    execve(tool, argv, envp);
    _exit(127);
  }
  // The peak of the tool's own memory: a forked child's count would start from this process's.
  std::string statusPath = "/proc/" + std::to_string(child) + "/status";
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, WNOHANG, &usage) == 0) {
    std::ifstream proc(statusPath);
    bool tool = false;  // before its exec the child still counts this process's pages
    for (std::string line; std::getline(proc, line);) {
      if (line.rfind("Name:", 0) == 0) tool = line.find("ws-flasher") != std::string::npos;
      if (tool && line.rfind("VmHWM:", 0) == 0) run->peakRssKb = std::max(run->peakRssKb, std::atol(line.c_str() + 6));
    }
    usleep(2000);
  }
  run->wallS = seconds_since(start);
  run->cpuS = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return status;
}

// A virtual board on a pseudo-terminal at COM3 of a folder of its own, running, with the image as
// bench.ws beside it.
struct BenchBoard {
  BenchBoard(const sim::BoardConfig& config, bool line_rate, const std::vector<std::uint8_t>& image)
      : ports(dir.file("ports")), board(config), link(board) {
    mkdir(ports.c_str(), 0755);
    link.model_line_rate(line_rate);
    std::string error;
    opened = link.open(ports + "/COM3", false, &error);
    if (!opened) {
      std::fprintf(stderr, "flash-bench: %s\n", error.c_str());
      return;
    }
    link.start();
    std::ofstream(dir.file("bench.ws"), std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
  }

  test::TempDir dir;
  std::string ports;
  sim::Board board;
  sim::PtyLink link;
  bool opened = false;
};

// deafAfterBlockUs: a board that cannot keep up with the line, deaf for that long after each block.
// quick: the run with --quick; the erase times 0 for the board's instant erases.
Run flash_once(const char* tool, std::size_t size, bool lineRate, std::uint64_t programTimeUs, Pass pass = Pass::None,
               std::uint64_t deafAfterBlockUs = 0, bool quick = false, std::uint64_t chipEraseUs = 0,
               std::uint64_t sectorEraseUs = 0) {
  Run run;
  sim::BoardConfig config;
  config.line.programTimeUs = programTimeUs;
  config.faults.deafAfterBlockUs = deafAfterBlockUs;
  config.cartridge.chipEraseUs = chipEraseUs;
  config.cartridge.sectorEraseUs = sectorEraseUs;
  std::vector<std::uint8_t> image = sim::sample_rom(size);
  BenchBoard bench(config, lineRate, image);
  if (!bench.opened) return run;
  test::TempDir& dir = bench.dir;
  sim::Board& board = bench.board;
  sim::PtyLink& link = bench.link;
  std::string portDir = "KORVANE_PORT_DIR=" + bench.ports;
  std::string sizeText = std::to_string(size);
  char* plain[] = {const_cast<char*>(tool), const_cast<char*>("bench.ws"), nullptr};
  char* quickRun[] = {const_cast<char*>(tool), const_cast<char*>("--quick"), const_cast<char*>("bench.ws"), nullptr};
  char* verify[] = {const_cast<char*>(tool), const_cast<char*>("--verify"), const_cast<char*>("bench.ws"), nullptr};
  char* read[] = {const_cast<char*>(tool), const_cast<char*>("--read"), const_cast<char*>("out.bin"), sizeText.data(),
                  nullptr};
  char** argv = pass == Pass::Verify ? verify : pass == Pass::Read ? read : quick ? quickRun : plain;
  const int status = run_tool(tool, argv, portDir, dir, &run);
  link.stop();
  bool flashed = sim::check_flash(board.flash(), image).match;
  if (quick) {  // the banks below keep what they held: the image's banks alone are checked
    std::vector<std::uint8_t> flash = board.flash();
    std::size_t start = flash.size() - (size + cart::kBankSize - 1) / cart::kBankSize * cart::kBankSize;
    flashed = std::equal(image.begin(), image.end(), flash.begin() + static_cast<std::ptrdiff_t>(start));
  }
  if (pass == Pass::Read) {
    std::ifstream out(dir.file("out.bin"), std::ios::binary);
    std::vector<std::uint8_t> got((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
    std::vector<std::uint8_t> flash = board.flash();
    flashed = got == std::vector<std::uint8_t>(flash.end() - static_cast<std::ptrdiff_t>(size), flash.end());
  }
  if (pass == Pass::None) {
    analyse(board.log(), protocol::kFastRate, &run);
    run.eraseS = erase_seconds(board.log());
  } else {
    analyse_pass(board.log(), pass, protocol::kFastRate, &run);
  }
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && flashed && board.snapshot().errors.empty();
  return run;
}

// One run of the tool with args before the image, on a line-rate board with a datasheet-timed chip
// whose cartridge starts holding `before` in its top banks. ok: the tool said the run went well and
// the top banks hold the image (for --compare: the run went well).
Run update_once(const char* tool, const std::vector<std::string>& args, const std::vector<std::uint8_t>& before,
                const std::vector<std::uint8_t>& image, std::uint64_t chipEraseUs, std::uint64_t sectorEraseUs) {
  Run run;
  sim::BoardConfig config;
  config.cartridge.chipEraseUs = chipEraseUs;
  config.cartridge.sectorEraseUs = sectorEraseUs;
  config.cartridge.startImage = before;
  BenchBoard bench(config, true, image);
  if (!bench.opened) return run;
  sim::Board& board = bench.board;
  std::vector<std::string> words = {tool};
  words.insert(words.end(), args.begin(), args.end());
  words.push_back("bench.ws");
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int status = run_tool(tool, argv.data(), "KORVANE_PORT_DIR=" + bench.ports, bench.dir, &run);
  bench.link.stop();
  const bool holds = sim::top_banks_problem(board.flash(), image).empty();
  analyse(board.log(), protocol::kFastRate, &run);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && holds && board.snapshot().errors.empty();
  return run;
}

// The fastest stop-and-wait the same path allows: a 65-byte frame written, one answer byte read,
// through the same pseudo-terminal link and board code, with nothing else.
double raw_round_trips_per_s(std::size_t frames, bool lineRate) {
  test::TempDir dir;
  sim::BoardConfig config;
  config.startPowered = true;
  config.line.startRate = protocol::kFastRate;
  sim::Board board(config);
  sim::PtyLink link(board);
  link.model_line_rate(lineRate);
  std::string error;
  if (!link.open(dir.file("COM1"), false, &error)) return 0;
  link.start();
  platform::OpenFailure why;
  platform::LineSettings fastLine;
  fastLine.rate = protocol::kFastRate;
  platform::PortHandle port = platform::serial_open(dir.file("COM1").c_str(), &why);
  platform::LineSettings observed;
  if (port == platform::kNoPort || platform::serial_configure(port, fastLine, &observed) != platform::ConfigFailure::None) {
    return 0;
  }
  int fd = static_cast<int>(port);
  std::uint8_t frame[protocol::kDataFrameLength];
  std::memset(frame, 0xFF, sizeof frame);
  frame[0] = protocol::kDataFrame;
  const char address[] = "A20000";
  double total = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    if (i % cart::kFramesPerBank == 0) {
      if (::write(fd, address, sizeof address) < 0) return 0;  // with its closing zero byte
      usleep(5000);
    }
    auto start = std::chrono::steady_clock::now();
    if (::write(fd, frame, sizeof frame) != static_cast<ssize_t>(sizeof frame)) return 0;
    std::uint8_t answer = 0;
    pollfd in{fd, POLLIN, 0};
    if (poll(&in, 1, 2000) != 1 || ::read(fd, &answer, 1) != 1 || answer != protocol::kAck) return 0;
    total += seconds_since(start);
  }
  platform::serial_close(port);
  link.stop();
  return static_cast<double>(frames) / total;
}

struct Row {
  std::string what;
  std::vector<Run> runs;
};

Run median_run(const std::vector<Run>& runs) {
  auto pick = [&](double Run::*field) {
    std::vector<double> values;
    for (const Run& run : runs) values.push_back(run.*field);
    return median(values);
  };
  Run m;
  m.ok = std::all_of(runs.begin(), runs.end(), [](const Run& run) { return run.ok; });
  m.wallS = pick(&Run::wallS);
  m.cpuS = pick(&Run::cpuS);
  m.framesPerS = pick(&Run::framesPerS);
  m.writingS = pick(&Run::writingS);
  m.modelS = pick(&Run::modelS);
  m.passS = pick(&Run::passS);
  m.passLineS = pick(&Run::passLineS);
  m.passPacedS = pick(&Run::passPacedS);
  m.eraseS = pick(&Run::eraseS);
  long rss = 0;
  for (const Run& run : runs) rss = std::max(rss, run.peakRssKb);
  m.peakRssKb = rss;
  return m;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: flash-bench PATH-TO-WS-FLASHER [RUNS] [PROGRAM-TIME-US] [PASS-RUNS] [ERASE-RUNS] "
                 "[UPDATE-RUNS]\n");
    return 2;
  }
  const char* tool = argv[1];
  int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  std::uint64_t programTimeUs = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 0;
  const std::vector<std::size_t> sizes = {1u << 20, 8u << 20};  // no flash rows with RUNS 0

  std::printf("%d runs each, medians; line rate 1700000 baud, 10 bits a byte; frame programming time %llu us\n\n",
              runs, static_cast<unsigned long long>(programTimeUs));
  std::printf("| board | image | tool frames/s | raw round trips/s | tool / raw | writing s | line + pauses s | "
              "writing / model | raw frame time / line time | tool wall s | tool CPU s | CPU / wall | peak RSS KiB | flash |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  bool allOk = true;
  for (bool lineRate : {false, true}) {
    for (std::size_t size : runs > 0 ? sizes : std::vector<std::size_t>{}) {
      std::vector<Run> done;
      std::vector<double> raw;
      for (int i = 0; i < runs; ++i) {
        done.push_back(flash_once(tool, size, lineRate, programTimeUs));
        raw.push_back(raw_round_trips_per_s(lineRate ? 2048 : 8192, lineRate));
      }
      Run m = median_run(done);
      allOk = allOk && m.ok;
      double r = median(raw);
      std::printf("| %s | %zu MiB | %.0f | %.0f | %.3f | %.2f | ", lineRate ? "line-rate" : "instant", size >> 20,
                  m.framesPerS, r, m.framesPerS / r, m.writingS);
      if (lineRate) {
        std::printf("%.2f | %.3f | %.3f | ", m.modelS, m.writingS / m.modelS, 1.0 / (kFrameLineS * r));
      } else {
        std::printf("- | - | - | ");
      }
      std::printf("%.2f | %.2f | %.1f%% | %ld | %s |\n", m.wallS, m.cpuS, 100.0 * m.cpuS / m.wallS, m.peakRssKb,
                  m.ok ? "match" : "WRONG");
      std::fflush(stdout);
    }
  }

  // The read-back passes, on the line-rate board only, and on one that is deaf for 3 ms after each
  // block it sends, so that the pass must go on paced.
  std::printf("\n| pass | board | size | pass s | line s | pass / line | line + pauses s | pass / (line + pauses) | "
              "tool wall s | tool CPU s | CPU / wall | result |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  struct PassCase {
    Pass pass;
    std::size_t size;
    std::uint64_t deafAfterBlockUs;
  };
  const PassCase passes[] = {{Pass::Verify, 1u << 20, 0},    {Pass::Verify, 8u << 20, 0}, {Pass::Read, 1u << 20, 0},
                             {Pass::Read, 8u << 20, 0},      {Pass::Verify, 1u << 20, 3000},
                             {Pass::Read, 1u << 20, 3000}};
  int passRuns = argc > 4 ? std::atoi(argv[4]) : 1;
  for (const PassCase& c : passRuns > 0 ? std::vector<PassCase>(std::begin(passes), std::end(passes))
                                        : std::vector<PassCase>{}) {
    std::vector<Run> done;
    for (int i = 0; i < passRuns; ++i) {
      done.push_back(flash_once(tool, c.size, true, programTimeUs, c.pass, c.deafAfterBlockUs));
    }
    Run m = median_run(done);
    allOk = allOk && m.ok;
    std::printf("| %s | %s | %zu MiB | %.1f | %.2f | %.2f | %.1f | %.2f | %.1f | %.2f | %.1f%% | %s |\n",
                c.pass == Pass::Verify ? "verify" : "read", c.deafAfterBlockUs != 0 ? "slow" : "line-rate",
                c.size >> 20, m.passS, m.passLineS, m.passS / m.passLineS, m.passPacedS, m.passS / m.passPacedS,
                m.wallS, m.cpuS, 100.0 * m.cpuS / m.wallS, m.ok ? "match" : "WRONG");
    std::fflush(stdout);
  }

  // The erase, on a line-rate board whose chip takes a datasheet's typical times: 45 s for the
  // whole chip, 0.7 s a 64 KiB sector. The plain run erases the whole chip; --quick the sectors
  // under the image, unless the chip erase is quicker by the table's typical times.
  constexpr std::uint64_t kChipEraseUs = 45000000;
  constexpr std::uint64_t kSectorEraseUs = 700000;
  int eraseRuns = argc > 5 ? std::atoi(argv[5]) : 1;
  std::printf("\nErase on a datasheet-timed chip (chip 45 s, sector 0.7 s), line-rate board\n\n");
  std::printf("| image | plain erase s | --quick erase s | erase quick / plain | plain run s | --quick run s | "
              "run quick / plain | flash |\n");
  std::printf("|---|---|---|---|---|---|---|---|\n");
  for (std::size_t size : eraseRuns > 0 ? std::vector<std::size_t>{256u << 10, 1u << 20, 8u << 20}
                                        : std::vector<std::size_t>{}) {
    std::vector<Run> plainRuns;
    std::vector<Run> quickRuns;
    for (int i = 0; i < eraseRuns; ++i) {
      plainRuns.push_back(flash_once(tool, size, true, programTimeUs, Pass::None, 0, false, kChipEraseUs, kSectorEraseUs));
      quickRuns.push_back(flash_once(tool, size, true, programTimeUs, Pass::None, 0, true, kChipEraseUs, kSectorEraseUs));
    }
    Run p = median_run(plainRuns);
    Run q = median_run(quickRuns);
    allOk = allOk && p.ok && q.ok;
    std::printf("| %zu KiB | %.1f | %.1f | %.3f | %.1f | %.1f | %.3f | %s |\n", size >> 10, p.eraseS, q.eraseS,
                q.eraseS / p.eraseS, p.wallS, q.wallS, q.wallS / p.wallS, p.ok && q.ok ? "match" : "WRONG");
    std::fflush(stdout);
  }

  // --update against --quick, the plain run and --compare on the same cartridge, with the same
  // datasheet timings; and the writing of a padded image with --quick, frames of only 0xFF not sent.
  std::printf("\n--update on a datasheet-timed chip (chip 45 s, sector 0.7 s), line-rate board; wall s\n\n");
  std::printf("| cartridge, image | --update | --quick | plain | --compare | update / quick | update / plain | "
              "update / compare | flash |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|\n");
  const std::vector<std::uint8_t> build = sim::sample_rom(1u << 20);
  std::vector<std::uint8_t> nextBuild = build;
  nextBuild[5 * cart::kBankSize + 777] ^= 0x01;
  struct UpdateCase {
    const char* what;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> image;
  };
  const UpdateCase updates[] = {
      {"previous build, 1 MiB differing in one sector", build, nextBuild},
      {"the same 1 MiB build again", build, build},
      {"another game, 1 MiB", sim::sample_rom(1u << 20, 7), build},
  };
  const int updateRuns = argc > 6 ? std::atoi(argv[6]) : eraseRuns;
  for (const UpdateCase& c : updateRuns > 0 ? std::vector<UpdateCase>(std::begin(updates), std::end(updates))
                                           : std::vector<UpdateCase>{}) {
    std::vector<Run> byMode[4];
    const std::vector<std::string> modes[4] = {{"--update"}, {"--quick"}, {}, {"--compare"}};
    for (int i = 0; i < updateRuns; ++i) {
      for (int m = 0; m < 4; ++m) {
        // --compare of a cartridge that does not hold the image fails, as it should: its time is
        // the same, but only a match counts.
        const bool compareHolds = c.before == c.image;
        if (m == 3 && !compareHolds) continue;
        byMode[m].push_back(update_once(tool, modes[m], c.before, c.image, kChipEraseUs, kSectorEraseUs));
      }
    }
    Run u = median_run(byMode[0]);
    Run q = median_run(byMode[1]);
    Run p = median_run(byMode[2]);
    const bool compared = !byMode[3].empty();
    Run k = compared ? median_run(byMode[3]) : Run{};
    const bool ok = u.ok && q.ok && p.ok && (!compared || k.ok);
    allOk = allOk && ok;
    std::printf("| %s | %.1f | %.1f | %.1f | ", c.what, u.wallS, q.wallS, p.wallS);
    if (compared) {
      std::printf("%.1f | %.3f | %.3f | %.3f | %s |\n", k.wallS, u.wallS / q.wallS, u.wallS / p.wallS,
                  u.wallS / k.wallS, ok ? "match" : "WRONG");
    } else {
      std::printf("- | %.3f | %.3f | - | %s |\n", u.wallS / q.wallS, u.wallS / p.wallS, ok ? "match" : "WRONG");
    }
    std::fflush(stdout);
  }

  std::printf("\n| 256 KiB: 64 KiB of code, then 0xFF, the footer | writing s, every frame | writing s, --quick | "
              "quick / every frame | --quick run s | flash |\n");
  std::printf("|---|---|---|---|---|---|\n");
  std::vector<std::uint8_t> padded = sim::sample_rom(256u << 10);
  std::fill(padded.begin() + cart::kBankSize, padded.end() - 16, jedec::kErasedByte);
  if (updateRuns > 0) {
    std::vector<Run> every;
    std::vector<Run> quick;
    for (int i = 0; i < updateRuns; ++i) {
      every.push_back(update_once(tool, {}, {}, padded, kChipEraseUs, kSectorEraseUs));
      quick.push_back(update_once(tool, {"--quick"}, {}, padded, kChipEraseUs, kSectorEraseUs));
    }
    Run e = median_run(every);
    Run q = median_run(quick);
    allOk = allOk && e.ok && q.ok;
    std::printf("| | %.2f | %.2f | %.3f | %.1f | %s |\n", e.writingS, q.writingS, q.writingS / e.writingS, q.wallS,
                e.ok && q.ok ? "match" : "WRONG");
  }
  return allOk ? 0 : 1;
}
