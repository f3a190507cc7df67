/*
 * Draws a bar of marks as steps of work are counted, and separately judges whether a pass runs
 * slower than it was told to. A Progress carries the bar's state between calls: each step adds the
 * marks now due, then may redraw a status text after them, leaving the cursor just behind the
 * marks. Text printed in mid-bar needs the status wiped first and the bar resumed afterwards. The
 * forecast shares no state with the bar and gets its clock readings from the caller.
 */
#include "app/progress.h"

#include <cstdio>

#include "app/messages.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

// A forecast is judged once this many steps and this much time are in: the start of a pass is
// no pace.
constexpr std::uint32_t kForecastAfterSteps = 64;
constexpr std::uint64_t kForecastAfterUs = 2000000;

// The status waits for a pass that has run this long, and is drawn again at most this often.
constexpr std::uint64_t kStatusAfterUs = 2000000;
constexpr std::uint64_t kStatusEveryUs = 500000;
constexpr int kStatusCapacity = 96;

// The new text, blanks over what is left of the old, and the cursor back to the marks: one write.
void draw_status(Progress* bar, const char* text) {
  // Text and blanks together fill at most kStatusCapacity columns, since statusColumns never
  // exceeds an earlier text's length; as many backspaces follow, then the terminator.
  char out[2 * kStatusCapacity + 1];
  int n = 0;
  for (; text[n] != '\0' && n < kStatusCapacity; ++n) out[n] = text[n];
  const int length = n;
  for (int i = length; i < bar->statusColumns; ++i) out[n++] = ' ';
  const int drawn = n;
  for (int i = 0; i < drawn; ++i) out[n++] = '\b';
  out[n] = '\0';
  platform::print("%s", out);
  bar->statusColumns = length;
}

void print_minutes(char* out, int capacity, std::uint64_t seconds) {
  std::snprintf(out, static_cast<std::size_t>(capacity), "%u:%02u", static_cast<unsigned>(seconds / 60),
                static_cast<unsigned>(seconds % 60));
}

void update_status(Progress* bar, bool marked) {
  std::uint64_t now = platform::monotonic_us();
  std::uint64_t elapsed = now - bar->startUs;
  // A mark that overwrote part of a shown status forces a redraw at once; otherwise the interval
  // since the last drawing decides.
  if (elapsed < kStatusAfterUs || (!marked && now - bar->shownUs < kStatusEveryUs)) return;
  char text[kStatusCapacity];
  fit_progress_status(elapsed, static_cast<std::uint64_t>(bar->done) * bar->bytesPerUnit,
                      static_cast<std::uint64_t>(bar->units) * bar->bytesPerUnit,
                      progress_status_room(bar->consoleColumns, bar->marks), text, kStatusCapacity);
  // An empty text, when no form fits, still has to be drawn: it blanks the old status.
  draw_status(bar, text);
  bar->shownUs = now;
}

}  // namespace

Progress begin_progress(std::uint32_t units) { return begin_pass_progress(units, 0, false); }

Progress begin_pass_progress(std::uint32_t units, std::uint32_t bytes_per_unit, bool show_status) {
  platform::print(messages::kProgressHeader);
  platform::print("%s", messages::kProgressOpen);
  Progress bar;
  bar.units = units;
  bar.bytesPerUnit = show_status ? bytes_per_unit : 0;
  bar.consoleColumns = show_status ? platform::console_columns() : 0;
  bar.startUs = platform::monotonic_us();
  return bar;
}

void print_progress_percent(Progress* bar) {
  ++bar->done;
  // Taken before the loop, because the marks may use up statusColumns and hide that a status was
  // there to repair.
  const bool statusShown = bar->statusColumns > 0;
  bool marked = false;
  // The marks due are worked out afresh from the steps done, so rounding never adds up: with 100
  // units, step 2 gives 128 / 100 = 1 mark, and with 16 units each step gives 4. The product is
  // 64-bit so that a large step count cannot overflow it.
  while (bar->units != 0 &&
         bar->marks < static_cast<std::uint64_t>(bar->done) * kProgressMarks / bar->units) {
    platform::print("%s", messages::kProgressMark);
    ++bar->marks;
    marked = true;
    // The mark covers the status's first column; the rest is drawn again below.
    if (bar->statusColumns > 0) --bar->statusColumns;
  }
  if (bar->bytesPerUnit != 0) update_status(bar, marked && statusShown);
  if (marked) std::fflush(stdout);
}

void end_progress(Progress* bar) {
  wipe_progress_status(bar);
  platform::print("%s", messages::kProgressEnd);
}

void wipe_progress_status(Progress* bar) {
  if (bar->statusColumns == 0) return;
  draw_status(bar, "");
  bar->statusColumns = 0;
}

namespace {

struct StatusFigures {
  char elapsed[16];
  char left[16];
  unsigned long kibPerSecond;
};

StatusFigures status_figures(std::uint64_t elapsed_us, std::uint64_t done_bytes, std::uint64_t all_bytes) {
  StatusFigures figures{};
  std::uint64_t left_bytes = all_bytes > done_bytes ? all_bytes - done_bytes : 0;
  std::uint64_t leftSeconds = (left_bytes * elapsed_us / done_bytes + 999999) / 1000000;
  figures.kibPerSecond = static_cast<unsigned long>(done_bytes * 1000000 / elapsed_us / 1024);
  print_minutes(figures.elapsed, sizeof figures.elapsed, elapsed_us / 1000000);
  print_minutes(figures.left, sizeof figures.left, leftSeconds);
  return figures;
}

}  // namespace

void format_progress_status(std::uint64_t elapsed_us, std::uint64_t done_bytes, std::uint64_t all_bytes, char* out,
                            int capacity) {
  fit_progress_status(elapsed_us, done_bytes, all_bytes, capacity, out, capacity);
}

void fit_progress_status(std::uint64_t elapsed_us, std::uint64_t done_bytes, std::uint64_t all_bytes, int room,
                         char* out, int capacity) {
  out[0] = '\0';
  if (done_bytes == 0 || elapsed_us == 0 || room <= 0) return;
  const StatusFigures f = status_figures(elapsed_us, done_bytes, all_bytes);
  const auto size = static_cast<std::size_t>(capacity);
  int length = std::snprintf(out, size, messages::kProgressStatus, f.elapsed, f.left, f.kibPerSecond);
  // snprintf returns the length the full text needs, so a text cut by the buffer fails this test
  // too and the next shorter form is tried.
  if (length >= 0 && length <= room && length < capacity) return;
  length = std::snprintf(out, size, messages::kProgressStatusShort, f.left, f.kibPerSecond);
  if (length >= 0 && length <= room && length < capacity) return;
  length = std::snprintf(out, size, messages::kProgressStatusLeft, f.left);
  if (length >= 0 && length <= room && length < capacity) return;
  out[0] = '\0';
}

int progress_status_room(int console_columns, std::uint32_t marks) {
  if (console_columns <= 0) return kStatusCapacity - 1;
  const int used = 1 + static_cast<int>(marks);  // the bracket that opens the bar, and the marks
  // On 80 columns with 10 marks, 80 - 11 - 1 = 68 remain. A narrow console can give zero or less,
  // which fit_progress_status turns into an empty text.
  return console_columns - used - 1;
}

void resume_progress(Progress* bar) {
  char line[1 + kProgressMarks + 1];
  int n = 0;
  line[n++] = messages::kProgressOpen[0];
  for (std::uint32_t i = 0; i < bar->marks && i < kProgressMarks; ++i) line[n++] = messages::kProgressMark[0];
  line[n] = '\0';
  platform::print("%s", line);
  // The cursor is now on a fresh line with no status behind the marks, so there is nothing to
  // blank.
  bar->statusColumns = 0;
}

void forecast_told(PassForecast* forecast, std::uint32_t seconds, std::uint32_t units, std::uint64_t now_us) {
  forecast->toldUs = static_cast<std::uint64_t>(seconds) * 1000000;
  forecast->fromUs = now_us;
  forecast->units = units;
  forecast->done = 0;
  forecast->paceFromUs = 0;
}

bool forecast_falls_behind(PassForecast* forecast, std::uint64_t now_us, std::uint64_t* rest_us) {
  if (forecast->units == 0 || forecast->done >= forecast->units) return false;
  ++forecast->done;
  if (forecast->revised || forecast->done < kForecastAfterSteps) return false;
  // This step only starts the clock, so the pace below covers the steps after it and the divisor
  // there is at least 1.
  if (forecast->done == kForecastAfterSteps) {
    forecast->paceFromUs = now_us;
    return false;
  }
  const std::uint64_t measured = now_us - forecast->paceFromUs;
  if (measured < kForecastAfterUs || forecast->done == forecast->units) return false;
  // If 100 steps past the first 64 took 5 s and 1000 remain, the rest is 50 s.
  const std::uint64_t rest =
      measured * (forecast->units - forecast->done) / (forecast->done - kForecastAfterSteps);
  const std::uint64_t whole = now_us - forecast->fromUs + rest;
  // Whole-number form of whole > 1.5 * told: for 40 s told, exactly 60 s still passes.
  if (whole * 2 <= forecast->toldUs * 3) return false;
  forecast->revised = true;
  *rest_us = rest;
  return true;
}
