// The progress bar of the writing and of the read passes: a header of 64 columns, one mark per
// 64th of the work, and a closing bracket once the work is whole. A pass that ends early leaves
// the bar open.
//
// On a terminal, a read pass that has run a few seconds also shows, after its marks, the time
// it has taken, the time left and its rate. The text is drawn and taken back with backspaces, so
// that the marks stay as they are; it is wiped before anything else is printed. Backspaces cannot
// go back over a wrapped line, so the text is shortened, or left out, to end before the console's
// last column.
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
  int consoleColumns = 0;     // the console's width when the status is drawn (0: not known)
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
// After a line printed in the middle of the bar: the bar again on a line of its own, with the
// marks it has, so that the next marks stand under the header's columns.
void resume_progress(Progress* bar);

// What a read pass was told to take, against its pace so far: a pass that runs far slower than
// told (a link that splits its answers, an adapter that holds them) gets one revised time.
struct PassForecast {
  std::uint64_t toldUs = 0;
  std::uint64_t fromUs = 0;
  std::uint32_t units = 0;
  std::uint32_t done = 0;
  // The pace is measured from the end of its first steps, which carry the pass's start.
  std::uint64_t paceFromUs = 0;
  bool revised = false;
};
// The time told for units steps from now (a pace change tells the rest again; the one revision a
// pass gets stays spent).
void forecast_told(PassForecast* forecast, std::uint32_t seconds, std::uint32_t units, std::uint64_t now_us);
// One more step done. True, once a pass, when the pace so far makes the whole more than half again
// as long as told, with the rest's time at that pace in rest_us.
bool forecast_falls_behind(PassForecast* forecast, std::uint64_t now_us, std::uint64_t* rest_us);

// " 0:12 elapsed, 0:14 left, 140 KiB/s", or "" while too little has been done to tell.
void format_progress_status(std::uint64_t elapsed_us, std::uint64_t done_bytes, std::uint64_t all_bytes, char* out,
                            int capacity);
// The longest of the status's forms that takes at most room columns: the whole, without the
// elapsed time, the time left alone; or "".
void fit_progress_status(std::uint64_t elapsed_us, std::uint64_t done_bytes, std::uint64_t all_bytes, int room,
                         char* out, int capacity);
// The columns the status may take after this many marks on a console this wide (0: not known, no
// limit): the bar's bracket and marks, and the last column, which would wrap the line, left free.
int progress_status_room(int console_columns, std::uint32_t marks);
