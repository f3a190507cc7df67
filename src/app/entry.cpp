// The entry point: hands the arguments to the program, as UTF-8 on every OS.
#include "app/flasher.h"

#ifdef _WIN32
#include "platform/os.h"

// Asks the start-up code to expand '*' and '?' in the arguments into the matching file names.
extern "C" {
int _dowildcard = -1;
}

// The wide entry point: a name in any script reaches the tool whole, where the ANSI code page
// would turn what it cannot hold into question marks.
int wmain(int argc, wchar_t* argv[]) { return flasher_main(argc, platform::arguments_as_utf8(argc, argv)); }
#else
int main(int argc, char* argv[]) { return flasher_main(argc, argv); }
#endif
