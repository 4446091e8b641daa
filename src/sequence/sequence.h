// A style's sequence data: the offset table at the end of its parameter
// block and the 216 chord sequences and 100 patterns of 4-byte events it
// delimits, dumped from the dump's state record. The layouts are in
// <sty/record/record.h>.
#pragma once

#include <cstdint>

#include <sty/record/record.h>

namespace sty {

// Prints the offset table of block (a whole parameter block in memory, only
// read), marking every word smaller than the one printed before it with
// "?error", then walks the chord sequences and the patterns.
void dump_offsets(const std::uint8_t* block);
void dump_chord_sequences(const std::uint8_t* block);
void dump_patterns(const std::uint8_t* block);

// Lists length bytes of events from the stream's current position, one record
// at a time. A short read ends the listing at once; otherwise a closing line
// follows, holding a BEL when length is not a multiple of 4. A length of 0
// prints " (empty)".
void dump_event_list(std::int32_t length);

}  // namespace sty
