// The setup module: the board link state, the settings file and the search for the board, the
// command channel, the LED-array display, the cartridge bus access, the erase wait and the
// progress bar. This is its one interface; each concern has a file of its own beneath it.
#pragma once

#include <cstdint>
#include <cstdio>

// ---- Board link state (setup.cpp), filled in at start-up and read by everything after it.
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

// Puts every piece of the module's state back as the process starts with it: the link and
// cartridge state, the LED display and the interrupt guard. For a test or a fuzz run that
// plays more than one run in one process.
void reset_setup_state();

// ---- PCB version code groups (setup.cpp).
bool pcb_takes_power_commands(std::uint8_t code);  // power, done and error LED: codes 5 to 89
bool pcb_is_led_array(std::uint8_t code);          // code 90
bool pcb_takes_speed_step(std::uint8_t code);      // codes 5 to 89, and 101
bool pcb_takes_power_up(std::uint8_t code);        // the '3' command and power-up: codes 4 to 90

// ---- Console helpers (setup.cpp).
void delay_ms(std::uint16_t ms);
// The closing wait: one character, then the rest of its line.
int read_one_letter();
// Waits with read_one_letter, then ends the program.
[[noreturn]] void end_after_wait(int exit_code);

// ---- The interrupt guard (setup_interrupt_guard.cpp). A command or frame on its way to the board
// is never cut by the interrupt handler: the board would take the power-off command for a byte
// of the unfinished unit.
//
// Marks the bytes sent during its lifetime as one unit.
class SendingUnit {
 public:
  SendingUnit();
  ~SendingUnit();
  SendingUnit(const SendingUnit&) = delete;
  SendingUnit& operator=(const SendingUnit&) = delete;
};

// The interrupt handler asks this first, with the signal it got; true means it must return at once.
//
// A POSIX signal handler runs inside the thread it interrupted, so it cannot wait for that
// thread's unit to finish. When a unit is on its way it returns true, and the unit raises the
// same signal again as soon as its last byte has left.
//
// On Windows the handler has a thread of its own and can wait. It claims the interrupt, so that
// the main flow starts no further unit, waits until the unit on its way (if any) has left, and
// returns false. A second handler on yet another thread waits for good: the first ends the
// process.
bool defer_interrupt_while_sending(int signal_number);
void reset_interrupt_guard();

// ---- Settings file and the search for the board (setup_connect.cpp).
void read_config();
void write_config();
bool com_test_port();

// ---- Command channel and board-level commands (setup_channel.cpp).
// The pause after a one-character command, and the one callers add after a number command or a
// frame where the board needs it.
constexpr std::uint16_t kCommandPauseMs = 5;
// The board's settling time after the WonderSwan set-up command, the flash command sequences and
// the first bank select of the programming.
constexpr std::uint16_t kSettlePauseMs = 250;
// A block read polls into a chunk of this many bytes; so do the polls that throw input away.
constexpr int kReadChunk = 64;

// Sends one unit (a command, a number command or a frame) in one write and waits until it has
// left, with the interrupt held off meanwhile. Every byte the tool sends to the board goes
// through here. A unit of no bytes writes nothing and still drains; nothing is written to a port
// that has gone.
void com_send_unit(const std::uint8_t* bytes, int length);

// True when the board's port has gone for good (unplugged or reset); then says so on the console,
// naming the port. Every wait asks this, so that it ends at once instead of at its limit.
bool board_port_went_away();

void set_mode(std::uint8_t command);
void set_number(std::uint32_t number, std::uint8_t command);
std::uint8_t request_value(std::uint8_t command);
std::int32_t com_read_bytes(std::FILE* out, std::int32_t count);
void com_read_stop();
// Sends one data frame; the bytes the file cannot supply are 0xFF. Returns how many data bytes
// came from the file (count without one), or -1 when the file reported a read error, in which
// case nothing is sent.
int com_write_bytes_from_file(std::uint8_t command, std::FILE* in, std::int32_t count);
// The same frame of count data bytes, of which at most from_file come from the file.
int com_write_frame_from_file(std::uint8_t command, std::FILE* in, std::int32_t from_file, std::int32_t count);
void com_wait_for_ack();

void korvane_cart_power_up();
void korvane_cart_power_down();
void korvane_set_done_led();
void korvane_set_error_led();
void vesk_wake_up();

// ---- LED-array progress display (setup_leds.cpp).
void led_progress_percent(std::uint32_t bytes_written, std::uint32_t bytes_per_step);
void vesk_set_leds(std::uint32_t bitmap);
void vesk_blink_led(std::uint8_t led);
void reset_led_display();

// ---- Cartridge bus access, erase wait and progress bar (setup_cartridge.cpp).
void ws_flash_command(std::uint32_t address, std::uint16_t data);
void ws_set_bank(std::uint8_t bank_register, std::uint8_t bank);
// A block read of the 64 bytes at address; the count received.
std::int32_t ws_read_block(std::uint32_t address);
// One data frame of the next 64 bytes of the image, acknowledged. Returns what
// com_write_bytes_from_file returned.
int ws_write_block(std::FILE* in);
// The same, taking at most from_file bytes from the file and 0xFF for the rest, so that bytes
// added to a file after its size was measured are never written. Waiting input is discarded
// right before the frame: the board has nothing to say then, and a stray acknowledge must not
// count for this frame.
int ws_write_block_from(std::FILE* in, std::int32_t from_file);
void ws_flush_rx();

void ws_wait_for_flash_chip_erase_ff(std::uint8_t print);
// The progress bar has a mark for each of the 64 columns of its header.
constexpr std::uint32_t kProgressMarks = 64;
void print_progress_percent(std::uint32_t current, std::uint32_t step);
