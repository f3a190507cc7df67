// Why a file the run would write (the --read FILE, the --trace LOG) is refused, in the words of
// each: one row per reason the platform gives.
#pragma once

#include "platform/files.h"

struct FileRefusal {
  platform::ReplaceCheck check;
  const char* asTrace;  // a command line refusal's format, naming the LOG
  const char* asDump;   // the sentence under the FILE's name
};

// nullptr for a file that may be written.
const FileRefusal* file_refusal(platform::ReplaceCheck check);
