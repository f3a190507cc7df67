// The serial ports as a person choosing among them sees them (--list-ports), and a port named by
// its USB adapter's serial number (-p usb:SERIAL), wherever the adapter is plugged in.
#pragma once

#include "app/endings.h"
#include "board/link.h"

// One line per port the system knows: its names, its USB adapter, and what answered when it was
// probed. No settings file is read or written.
Ending list_ports();
// The same as one JSON array (--format json).
Ending list_ports_json();

// Where the named port is usb:SERIAL, the one port whose adapter has that serial number takes its
// place. None, or more than one, is a refusal that lists what was found. Anything else is left
// as it is.
Outcome name_port_by_usb_serial(BoardLink* link);
