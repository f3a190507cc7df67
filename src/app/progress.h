// The progress bar of the writing and of the read passes: a header of 64 columns, one mark per
// 64th of the work, and a closing bracket once the work is whole. A pass that ends early leaves
// the bar open.
#pragma once

#include <cstdint>

// The bar has a mark for each of the 64 columns of its header.
constexpr std::uint32_t kProgressMarks = 64;

struct Progress {
  std::uint32_t units = 0;
  std::uint32_t done = 0;
  std::uint32_t marks = 0;
};

// Prints the header; the work is units steps.
Progress begin_progress(std::uint32_t units);
// One more step done: the marks it has come to.
void print_progress_percent(Progress* bar);
void end_progress();
