// Shared set-up for the in-process tests: the fake platform reset, the interrupt guard back at
// its start, standard input at end of file (so that the closing wait ends at once), and a virtual
// board to talk to.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "board/link.h"
#include "board_log.h"
#include "fake_platform.h"

namespace test {

// The index the fixture's board sits on: COM3.
constexpr int kBoardPort = 2;

class BoardFixture : public ::testing::Test {
 protected:
  void SetUp() override;

  // Makes a board with the given settings on port index kBoardPort and opens the port as
  // start-up would leave it (at 1.7M baud, the board already raised to it); link_ is its link.
  sim::Board& connect(sim::BoardConfig config = {}, std::uint8_t pcb = 5);
  // A board connected with the cartridge already powered, its flash as given: a pass or the
  // writing can start at once.
  sim::Board& connect_powered(const std::vector<std::uint8_t>& flash);

  // A device on port index kBoardPort that answers nothing unless the test scripts it, opened as
  // start-up leaves the board's port.
  void open_scripted_port();

  std::unique_ptr<sim::Board> board_;
  BoardLink link_;
};

std::vector<std::uint8_t> bytes_of(const std::string& text);

// The port traffic and the pauses since the last port was configured, one word each: W and the
// hex bytes of one write, D for a drain, S and a pause in ms, X for a discard.
std::string trace();

// Runs a statement with standard output captured; returns what it printed.
template <typename Statement>
std::string printed(Statement statement) {
  ::testing::internal::CaptureStdout();
  statement();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// For death tests: at exit, writes "sent: " and the hex bytes written to the board's port, then
// ".", to standard error, where the death test can match them.
void report_writes_at_exit();

// For death tests: at exit, writes "frames: " and the count of data frames written to the board's
// port, then ", then " and the hex bytes of the last write, then ".", to standard error.
void report_frames_at_exit();

// For death tests: sends standard output to standard error, where the death test can see it.
void show_stdout_to_death_test();

}  // namespace test
