// The board link: which port the board answers on, at which rate, and what it said it is; and
// the port itself. The connection step fills it in; everything that talks to the board takes it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "board/protocol.h"
#include "serial/rs232.h"

// The port tried first when config.ini names none: COM8.
constexpr std::int32_t kFirstTriedPort = 7;

struct BoardLink {
  std::int32_t port = kFirstTriedPort;     // port index 0..29 (COM port port + 1), or the named port's index
  std::int32_t rate = protocol::kBaseRate;  // the rate as the search for the board leaves it
  std::uint8_t pcb = 0;         // PCB version code; 0 until the board has answered
  std::uint8_t firmware = 0;    // firmware version; 0 until the board has answered
  // How the named port was named, as the lines about it say: "named by --port", "named by
  // KORVANE_PORT", or how it was found for a name that is not its own; nullptr when none is.
  const char* namedBy = nullptr;
  // The named port as the system names it to users, where the name given was not a port's own
  // (usb:SERIAL); nullptr: the name as given.
  const char* namedAs = nullptr;
  Rs232Port serial;  // the port the link talks through; the search opens it
};

// ---- The board's port, as the messages about it see it.
// Whether the board's port has gone for good (unplugged or reset).
bool board_port_gone(const BoardLink& link);
// The device the board's port was opened as, for the messages that name it.
const char* board_port_name(const BoardLink& link);
// Whether the port's driver was asked, and took, not to hold the board's short answers back; and
// where a person sets the adapter's latency timer where the system has such a file.
bool board_port_latency_lowered(const BoardLink& link);
bool board_port_latency_timer_file(const BoardLink& link, char* out, std::size_t capacity);

// The interrupt handler asks this first, with the signal it got; true means it must return at once:
// a unit on its way to the board is never cut (see board/interrupt_guard.h).
bool defer_interrupt_while_sending(int signal_number);

// The rate the link runs at once start-up has raised it where the board takes that.
std::uint32_t link_rate(const BoardLink& link);

// Every fixed pause of the board protocol.
void delay_ms(std::uint16_t ms);
