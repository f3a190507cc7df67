// The closing wait at the console.
#pragma once

// One character, then the rest of its line; the end-of-input value when input has ended.
int read_one_letter();
