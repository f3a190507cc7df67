// The entry point: hands the arguments to the program.
#include "flasher.h"

#ifdef _WIN32
// Asks the start-up code to expand '*' and '?' in the arguments into the matching file names.
extern "C" {
int _dowildcard = -1;
}
#endif

int main(int argc, char* argv[]) { return flasher_main(argc, argv); }
