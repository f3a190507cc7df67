#include "flasher.h"

int main(int argc, char* argv[]) { return flasher_main(argc, argv); }
