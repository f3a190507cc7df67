// Ctrl-C at many moments across whole runs, on a seeded schedule: every run must end with code 0,
// power the cartridge down once the board is known, and never cut a frame or a command.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "board_log.h"
#include "rig.h"

namespace {

using e2e::Rig;
using e2e::RunOptions;
using e2e::RunResult;

constexpr int kTrials = 120;
constexpr int kParallel = 8;
constexpr std::uint32_t kSeed = 20261222;

struct Trial {
  std::string when;  // the output the delay counts from
  int delayMs;
};

struct Outcome {
  int exitCode = -1;
  bool timedOut = false;
  bool boardKnown = false;  // the tool sent something after the PCB query
  // The interrupt came where the tool cannot tell the board's code yet or has no open port: after
  // the PCB query but maybe before its answer, or in the pause of the speed step, with the port
  // closed. A power-off may or may not go out there (the cartridge is not powered yet either way).
  bool eitherWay = false;
  bool poweredDownLast = false;
  std::size_t frames = 0;
  std::size_t pendingBytes = 0;
  std::vector<std::string> errors;
  std::string lastWords;  // the end of the run's output, for a trial that ends otherwise
};

Outcome run_trial(const Trial& trial) {
  Rig rig;
  sim::Board& board = rig.add_board(3);
  RunOptions options;
  options.closeInput = false;  // a run that completes waits at its closing wait for the interrupt
  options.interruptWhen = trial.when;
  options.interruptAfterMs = trial.delayMs;
  options.deadlineSeconds = 120;
  RunResult result = rig.flash(sim::sample_rom(512 * 1024), options);

  Outcome outcome;
  outcome.exitCode = result.exitCode;
  outcome.lastWords = result.out.substr(result.out.size() > 400 ? result.out.size() - 400 : 0) + result.err;
  outcome.timedOut = result.timedOut;
  std::vector<test::Unit> units = test::units(board);
  const std::vector<std::uint8_t> powerOff = {'.'};
  outcome.poweredDownLast = !units.empty() && units.back() == powerOff;
  if (outcome.poweredDownLast) units.pop_back();
  bool afterQuery = false;
  for (const std::vector<std::uint8_t>& unit : units) {
    if (afterQuery) outcome.boardKnown = true;
    if (unit == std::vector<std::uint8_t>{'h'}) afterQuery = true;
  }
  outcome.eitherWay = !units.empty() && (units.back() == std::vector<std::uint8_t>{'h'} ||
                                         units.back() == std::vector<std::uint8_t>{'>'});
  sim::BoardSnapshot after = board.snapshot();
  outcome.frames = after.frames;
  outcome.pendingBytes = after.pendingUnit.size();
  outcome.errors = after.errors;
  return outcome;
}

TEST(LongInterruptTrialsTest, EveryInterruptEndsCleanlyWhereverItComes) {
  std::mt19937 random(kSeed);
  std::vector<Trial> trials;
  for (int i = 0; i < kTrials; ++i) {
    // Half anywhere in a run; half while frames are being written, where a cut would do harm.
    if (i % 2 == 0) {
      trials.push_back({"ws-flasher", std::uniform_int_distribution<int>(0, 6000)(random)});
    } else {
      trials.push_back({"%]\n[", std::uniform_int_distribution<int>(0, 700)(random)});
    }
  }
  std::vector<Outcome> outcomes(trials.size());
  std::vector<std::thread> workers;
  for (int w = 0; w < kParallel; ++w) {
    workers.emplace_back([&, w] {
      for (std::size_t i = static_cast<std::size_t>(w); i < trials.size(); i += kParallel) {
        outcomes[i] = run_trial(trials[i]);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();

  int withFrames = 0;
  for (std::size_t i = 0; i < trials.size(); ++i) {
    const Outcome& o = outcomes[i];
    SCOPED_TRACE(testing::Message() << "trial " << i << ": " << trials[i].delayMs << " ms after \"" << trials[i].when
                                    << "\"");
    EXPECT_FALSE(o.timedOut);
    EXPECT_EQ(o.exitCode, 0) << o.lastWords;
    if (!o.eitherWay) EXPECT_EQ(o.poweredDownLast, o.boardKnown) << "power-off exactly when the PCB was known";
    EXPECT_EQ(o.pendingBytes, 0u) << "a unit was cut";
    EXPECT_TRUE(o.errors.empty()) << (o.errors.empty() ? "" : o.errors.front());
    withFrames += o.frames > 0 && o.frames < 8192 ? 1 : 0;
  }
  EXPECT_GE(withFrames, kTrials / 4) << "enough interrupts must land while frames are written";
  std::printf("%d trials, %d of them in the middle of the writing\n", kTrials, withFrames);
}

}  // namespace
