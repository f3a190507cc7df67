// The program: start-up, the Ctrl-C handler and the flash run, with the two sequences the flash run
// calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The whole program; main hands over to it.
int flasher_main(int argc, char* argv[]);

// Discards waiting input, removes a file begun and not finished, powers the cartridge down and
// ends the program: with code 0 for Ctrl-C, as killed by the signal for a request to end.
void sigintHandler(int signal_number);

// Identifies the cartridge's flash chip and erases it; repeats until an erase has been seen
// through. An erase that never finishes ends the program.
void ws_identify_and_erase();

// Writes the image into the top banks, in acknowledged frames, with the progress bar. A missing
// acknowledge or an unreadable file ends the program.
void ws_program_rom(std::FILE* file, std::uint32_t size, const char* name);

// The cartridge power-up that comes before any cartridge command, on the boards that take it.
void prepare_cartridge();

// Reads the cartridge back after the writing and compares it with the image: the image's banks
// block by block, then the first block of every bank below them, which must read erased. Prints
// the bar and the outcome; true when every block matches.
bool ws_verify_rom(std::FILE* file, std::uint32_t size, const char* name);

// A size for --read: a multiple of 64 KiB from 64 KiB to 8 MiB, in bytes or with a K or M suffix.
bool parse_read_size(const char* text, std::uint32_t* size);

// Reads the top size bytes of the cartridge into the file at path, which appears only when
// whole, and ends the program.
[[noreturn]] void read_run(const char* path, std::uint32_t size);

// Whether an image of size bytes ends at the top of its last bank, where the console starts it.
bool fills_whole_banks(std::uint64_t size);

// Prints what the image at path holds: size, banks and the footer decoded. The exit code: 0 for
// any readable image of 16 bytes to 8 MiB, 1 with the reason for any other file.
int print_rom_info(const char* path);

// The name shown for a ROM path: its last piece, at most 99 characters.
constexpr std::size_t kDisplayNameCapacity = 100;
void rom_display_name(const char* path, char (&name)[kDisplayNameCapacity]);

// The name shown for a PCB version code.
const char* pcb_version_name(std::uint8_t code);
