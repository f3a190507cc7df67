// What both systems' folder listings share: the suffix test and the order of the names.
#pragma once

namespace platform {

// Whether name ends in one of the suffixes, in any case, after at least one character.
bool ends_with_one_of(const char* name, const char* const* suffixes, int count);
// The listing's order, for qsort over its entries.
int by_name(const void* a, const void* b);

}  // namespace platform
