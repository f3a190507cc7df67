// The endings' table.
#include "app/endings.h"

#include "app/messages.h"

namespace {

// A command line that is refused, before any port or file is touched.
constexpr int kUsageStatus = 2;

using L = CartridgeLight;
using W = EndingWait;

//   ending                        words                 LED       power  keeps  wait           status
constexpr EndingRow kEndings[] = {
    {Ending::None,                nullptr,              L::None,  false, false, W::None,       0},
    {Ending::Completed,           messages::kCompleted, L::Done,  true,  true,  W::Closing,    0},
    {Ending::NoRom,               nullptr,              L::None,  false, false, W::Closing,    0},
    {Ending::Stopped,             nullptr,              L::None,  false, false, W::Closing,    1},
    {Ending::WriteFailed,         nullptr,              L::Error, false, false, W::Closing,    1},
    {Ending::WriteFailedPoweredDown, nullptr,           L::Error, true,  false, W::Closing,    1},
    {Ending::ReadBackFailed,      nullptr,              L::Error, true,  false, W::Closing,    1},
    {Ending::Tallied,             nullptr,              L::None,  false, false, W::None,       0},
    {Ending::TalliedWithFailures, nullptr,              L::None,  false, false, W::None,       1},
    {Ending::Shown,               nullptr,              L::None,  false, false, W::OwnWindow,  0},
    {Ending::InfoFailed,          nullptr,              L::None,  false, false, W::OwnWindow,  1},
    {Ending::Refused,             nullptr,              L::None,  false, false, W::OwnWindow,  kUsageStatus},
    {Ending::TraceUnwritable,     nullptr,              L::None,  false, false, W::OwnWindow,  1},
};

}  // namespace

// Finds the row by its ending and not by its position, so the rows need not follow the order of
// the enumeration. For ReadBackFailed the search passes six rows and returns the seventh, with the
// error light and status 1. The table has static storage, so the reference stays valid for the
// whole run.
const EndingRow& ending_row(Ending ending) {
  for (const EndingRow& row : kEndings) {
    if (row.ending == ending) return row;
  }
  // An ending without a row gets the first one, which must therefore stay the row for None: no
  // words, no light, no wait and status 0. A new ending needs its own row, as nothing here tells
  // of a missing one.
  return kEndings[0];
}
