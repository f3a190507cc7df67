// The two facts of the operating system that shape the tool's own code: where an interrupt
// handler runs, and what separates the pieces of a path.
#pragma once

namespace platform {

// Whether the interrupt handler runs on a thread of its own (Windows) or inside the interrupted
// thread (POSIX signals).
#ifdef _WIN32
constexpr bool kInterruptHasItsOwnThread = true;
#else
constexpr bool kInterruptHasItsOwnThread = false;
#endif

#ifdef _WIN32
constexpr char kPathSeparator = '\\';
#else
constexpr char kPathSeparator = '/';
#endif

}  // namespace platform
