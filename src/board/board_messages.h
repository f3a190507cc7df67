// What the board link says on the console itself: the settings file's two lines, which go to
// standard error.
#pragma once

namespace board_messages {

constexpr const char* kConfigNotFound = "Config file not found\n";
constexpr const char* kConfigCorrupt = "Config file is corrupt\n";
}  // namespace board_messages
