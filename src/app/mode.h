// The run modes, by name; their rows are in app/modes.h.
#pragma once

#include <cstdint>

enum class Mode : std::uint8_t { Flash, Verify, Compare, Read, Info, ListPorts, Help, Version, Count };
