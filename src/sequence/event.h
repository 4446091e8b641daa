// One 4-byte event of a chord sequence or pattern.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sty {

// Word A is bytes 0 and 1, word B bytes 2 and 3, both little-endian. The high
// nibble of byte 1 gives the kind; any other record with bit 7 of byte 1 set
// is a note.
struct SeqEvent {
    static constexpr std::size_t word_a = 0;
    static constexpr std::size_t kind_byte = 1;
    static constexpr std::size_t word_b = 2;
    static constexpr std::size_t size = 4;
};

// Prints one whole line for the event, its line break included.
void print_event(const std::uint8_t* event);

}  // namespace sty
