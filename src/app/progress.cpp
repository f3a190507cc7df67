#include "app/progress.h"

#include <cstdio>

#include "app/messages.h"

Progress begin_progress(std::uint32_t units) {
  std::printf(messages::kProgressHeader);
  Progress bar;
  bar.units = units;
  return bar;
}

void print_progress_percent(Progress* bar) {
  ++bar->done;
  while (bar->units != 0 &&
         bar->marks < static_cast<std::uint64_t>(bar->done) * kProgressMarks / bar->units) {
    std::printf("%s", messages::kProgressMark);
    std::fflush(stdout);
    ++bar->marks;
  }
}

void end_progress() { std::printf("%s", messages::kProgressEnd); }
