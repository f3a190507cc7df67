// The names the run shows: of a ROM path, and of a PCB version code.
#pragma once

#include <cstddef>
#include <cstdint>

// The name shown for a ROM path: its last piece, at most 99 characters.
constexpr std::size_t kDisplayNameCapacity = 100;
void rom_display_name(const char* path, char (&name)[kDisplayNameCapacity]);

const char* pcb_version_name(std::uint8_t code);
