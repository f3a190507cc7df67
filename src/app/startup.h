// Start-up: finding the board, identifying it, raising the link, and the version gate.
#pragma once

#include "app/endings.h"
#include "board/link.h"

// Finds the board (through config.ini unless a port is named), prints the connection and
// version lines, and fills in the link. Goes on only for a board the tool can drive.
Outcome connect_and_identify(BoardLink* link);
