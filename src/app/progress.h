// The progress bar of the writing and of the read passes: a header of 64 columns, one mark per
// 64th of the work, and a closing bracket once the work is whole. A pass that ends early leaves
// the bar open.
//
// On a terminal, a read pass that has run a few seconds also shows, after its marks, the time
// it has taken, the time left and its rate. The text is drawn and taken back with backspaces, so
// that the marks stay as they are; it is wiped before anything else is printed.
#pragma once

#include <cstdint>

// The bar has a mark for each of the 64 columns of its header.
constexpr std::uint32_t kProgressMarks = 64;

struct Progress {
  std::uint32_t units = 0;
  std::uint32_t done = 0;
  std::uint32_t marks = 0;
  // The status after the marks; 0 bytes per unit: none (the writing, and output that is no terminal).
  std::uint32_t bytesPerUnit = 0;
  std::uint64_t startUs = 0;
  std::uint64_t shownUs = 0;  // when the status was last drawn
  int statusColumns = 0;      // how many columns of status are on the screen after the marks
};

// Prints the header; the work is units steps.
Progress begin_progress(std::uint32_t units);
// The same for a read pass of bytes_per_unit a step, with the status when show_status is true.
Progress begin_pass_progress(std::uint32_t units, std::uint32_t bytes_per_unit, bool show_status);
// One more step done: the marks it has come to.
void print_progress_percent(Progress* bar);
// The status wiped and the closing bracket.
void end_progress(Progress* bar);
// Takes the bar's status off the screen, before other text; nothing when none is shown.
void wipe_progress_status(Progress* bar);

// " 0:12 elapsed, 0:14 left, 140 KiB/s", or "" while too little has been done to tell.
void format_progress_status(std::uint64_t elapsed_us, std::uint64_t done_bytes, std::uint64_t all_bytes, char* out,
                            int capacity);
