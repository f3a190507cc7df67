// The top of the run: the command line, the one place where a run ends, and the interrupt handler.
#pragma once

// The whole program; main hands over to it and returns what it returns.
int flasher_main(int argc, char* argv[]);

// Discards waiting input, removes a file begun and not finished, powers the cartridge down and
// ends the program: with code 0 for Ctrl-C, as killed by the signal for a request to end.
void sigintHandler(int signal_number);
