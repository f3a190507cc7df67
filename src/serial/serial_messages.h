// What the serial port driver says on the console, as printf formats.
#pragma once

namespace serial_messages {

constexpr const char* kIllegalPort = "illegal comport number\n";
constexpr const char* kInvalidRate = "invalid baudrate\n";
constexpr const char* kInvalidMode = "invalid mode \"%s\"\n";
constexpr const char* kInvalidDataBits = "invalid number of data-bits '%c'\n";
constexpr const char* kInvalidParity = "invalid parity '%c'\n";
constexpr const char* kInvalidStopBits = "invalid number of stop bits '%c'\n";
constexpr const char* kPortOpenFailed = "unable to open comport\n";
constexpr const char* kPortSettingsRefused = "unable to set comport dcb settings\n";
constexpr const char* kPortConfigRefused = "unable to set comport cfg settings\n";
constexpr const char* kPortTimeoutsRefused = "unable to set comport time-out settings\n";
// A port that exists but is refused gets one more line, naming the device and the reason.
constexpr const char* kPortPermissionDenied =
    "%s: permission denied. Join the group that owns it (dialout on most systems, uucp on Arch: "
    "sudo usermod -aG dialout $USER), then log in again.\n";
constexpr const char* kPortInUse =
    "%s: in use by another program (a terminal, a modem manager, or another ws-flasher).\n";

constexpr const char* kPortIsOwnTerminal = "%s: the terminal this program runs on; it is not probed as a board.\n";
// After "unable to set comport cfg settings" where the port took other settings than those set.
constexpr const char* kPortLineMismatch = "%s: the line was set to %s but reads back as %s.\n";
// Why a port named by the user could not be opened.
constexpr const char* kNoSuchDevice = "no such device";
constexpr const char* kNoPermission =
    "permission denied (join the group that owns it, dialout on most systems, then log in again)";
constexpr const char* kInUse = "in use by another program";
constexpr const char* kHeldHere = "this program has it open already";
constexpr const char* kOwnTerminal = "it is the terminal this program runs on";
constexpr const char* kNotAPort = "it is a folder or a file, not a serial port";
constexpr const char* kCannotOpen = "the system would not open it";
constexpr const char* kSettingsRefused = "it opened, but would not take a serial line's settings";
}  // namespace serial_messages
