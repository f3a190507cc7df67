// Where a trace may go: checked before anything is opened, so that no option costs the user a
// file. A trace never replaces the ROM, the file read into, the settings file or a port, and goes
// only where a dump could: a regular file that may be replaced, or a new name in a writable
// folder.
#pragma once

#include "app/command_line.h"

// The refusal for a trace target that may not be written; an empty one when it may.
Refusal check_trace_target(const CommandLine& line);
