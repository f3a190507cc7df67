// What the tool prints, as the tests expect to see it on the console: written out here once, not
// taken from the tool's own message table, so that a changed message fails the tests.
#pragma once

namespace test {

constexpr const char* kProgressHeader = "[             25%             50%             75%            100%]\n[";
constexpr const char* kFullBar = "################################################################]";
constexpr const char* kCompleted = "\n\nCompleted.\n";
constexpr const char* kWriteTimedOut =
    "\n\nWriting has timed out. Please unplug Korvane RW, re-seat the cartridge and try again.\n";
constexpr const char* kEraseTimedOut =
    "\n\n Waiting for chip erase has timed out. Please unplug Korvane RW, re-seat the cartridge and try again.\n";
constexpr const char* kNotWholeBanks =
    "Warning: the image is not a whole number of 64 KiB banks; the console starts a game from the top of its last "
    "bank, so this cartridge may not start.\n";
constexpr const char* kUnableToOpen = "unable to open comport\n";

}  // namespace test
