// The names the run shows: of a ROM path, and of a PCB version code.
#pragma once

#include <cstddef>
#include <cstdint>

// The name shown for a ROM path: its last piece, at most 99 characters.
constexpr std::size_t kDisplayNameCapacity = 100;
void rom_display_name(const char* path, char (&name)[kDisplayNameCapacity]);

// A board model's name as the version line shows it: "Unknown" for a code in no row (nullptr).
const char* shown_model_name(const char* model_name);

// Outside text (a USB device's strings) as it may go to a console: each control byte, and each
// byte that is no part of a whole UTF-8 character, as \xNN, a backslash as \\; at most columns
// characters, cut only between characters, with "..." where it was cut. out holds capacity bytes.
void shown_text(const char* raw, std::size_t columns, char* out, std::size_t capacity);
