// One 4-byte event of a chord sequence or pattern, printed as its line. The
// layout is in <sty/record/record.h>.
#pragma once

#include <cstdint>

#include <sty/record/record.h>

namespace sty {

// Prints one whole line for the event on standard output, its line break
// included.
void print_event(const std::uint8_t* event);

}  // namespace sty
