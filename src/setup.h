// The board link: its state, the console helpers, the settings file and the search for the board,
// the command channel, the LED-array progress display, the cartridge bus access, the erase wait
// and the progress bar.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Board link state, filled in at start-up and read by everything after it.
extern std::int32_t cport_nr;            // port index 0..29; COM port cport_nr + 1
extern std::int32_t bdrate;              // the rate as the search for the board leaves it
extern std::int32_t pauseWhenCompleted;  // third value of config.ini, kept as read
extern std::uint8_t cartridgeMode;
extern std::uint8_t korvanePcbVersion;       // 0 until the board has answered
extern std::uint8_t korvaneFirmwareVersion;  // 0 until the board has answered

// Block reads without an output file land here. A 64-byte read can bring up to 127 bytes when
// stale input is waiting.
constexpr int kReadBufferSize = 128;
extern std::uint8_t readBuffer[kReadBufferSize];

// Data frames without an input file take their bytes from here.
constexpr int kMostFrameData = 1024;
extern std::uint8_t writeBuffer[kMostFrameData];

// ---- Cartridge state handed from identification and erase to programming.
extern std::uint8_t flashID[8];
extern std::uint8_t flashEraseWorking;  // 1 once the chip has been seen busy erasing
extern std::uint32_t endAddr;
extern std::uint32_t currAddr;
extern std::uint16_t romBanks;

// ---- PCB version code groups.
bool pcb_takes_power_commands(std::uint8_t code);  // power, done and error LED: codes 5 to 89
bool pcb_is_led_array(std::uint8_t code);          // code 90
bool pcb_takes_speed_step(std::uint8_t code);      // codes 5 to 89, and 101
bool pcb_takes_power_up(std::uint8_t code);        // the '3' command and power-up: codes 4 to 90

// ---- Console helpers.
void delay_ms(std::uint16_t ms);
// The closing wait: one character, then the rest of its line.
int read_one_letter();
// Waits with read_one_letter, then ends the program.
[[noreturn]] void end_after_wait(int exit_code);

// ---- The interrupt guard. A command or frame on its way to the board is never cut: an
// interrupt that comes meanwhile is held until the unit has left.
// Where the handler runs in the interrupted thread: true when a unit is on its way, and the
// interrupt is raised again as soon as it has left. Where it has a thread of its own: waits until
// no unit is on its way, keeps the main flow from starting another, and returns false.
bool defer_interrupt_while_sending();

// ---- Settings file and the search for the board.
void read_config();
void write_config();
bool com_test_port();

// ---- Command channel.
// The pause after a one-character command, and the one callers add after a number command or a
// frame where the board needs it.
constexpr std::uint16_t kCommandPauseMs = 5;

void set_mode(std::uint8_t command);
void set_number(std::uint32_t number, std::uint8_t command);
std::uint8_t request_value(std::uint8_t command);
std::int32_t com_read_bytes(std::FILE* out, std::int32_t count);
void com_read_stop();
// Sends one data frame; the bytes the file cannot supply are 0xFF. Returns how many data bytes
// came from the file (count without one), or -1 when the file reported a read error, in which
// case nothing is sent.
int com_write_bytes_from_file(std::uint8_t command, std::FILE* in, std::int32_t count);
void com_wait_for_ack();

void korvane_cart_power_up();
void korvane_cart_power_down();
void korvane_set_done_led();
void korvane_set_error_led();
void vesk_wake_up();

// ---- LED-array progress display.
void led_progress_percent(std::uint32_t bytes_written, std::uint32_t bytes_per_step);
void vesk_set_leds(std::uint32_t bitmap);
void vesk_blink_led(std::uint8_t led);

// ---- Cartridge bus access.
void ws_flash_command(std::uint32_t address, std::uint16_t data);
void ws_set_bank(std::uint8_t bank_register, std::uint8_t bank);
std::int32_t ws_read_block(std::uint32_t address);
// One data frame of the next 64 bytes of the image, acknowledged. Returns what
// com_write_bytes_from_file returned.
int ws_write_block(std::FILE* in);
void ws_flush_rx();

// ---- Erase wait and progress bar.
void ws_wait_for_flash_chip_erase_ff(std::uint8_t print);
void print_progress_percent(std::uint32_t current, std::uint32_t step);
