// The closing wait at the console.
#pragma once

// One character, then the rest of its line; the end-of-input value when input has ended.
int read_one_letter();

// One line, whatever it holds (Enter alone ends it); the end-of-input value when input has ended.
int read_one_line();

// A line the user answers with: 'q' when it starts with q or Q, '\n' for any other line (Enter),
// the end-of-input value when input has ended.
int read_answer_line();
