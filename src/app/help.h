// --help, made from the modes' and flags' rows, every line within 80 columns.
#pragma once

void print_help(const char* tool_name);
