// A style's sequence data: the offset table at the end of its parameter block
// and the 216 chord sequences and 100 patterns of 4-byte events it delimits.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sty {

// The offset table: 317 unsigned 16-bit little-endian words, relative to the
// block's first byte. Run k starts at word k and ends at word k + 1, so a
// decreasing offset wraps and its run reads on for up to 65535 bytes.
struct OffsetTable {
    static constexpr std::size_t first_chord_sequence = 0;
    static constexpr std::size_t first_pattern = 216;
    static constexpr std::size_t end_offset = 316;
    static constexpr std::size_t word_count = 317;
    static constexpr int chord_sequence_count = 216;
    static constexpr int pattern_count = 100;
};

// Prints the offset table of block (a whole parameter block in memory, only
// read), marking every word smaller than the one printed before it with
// "?error", then walks the chord sequences and the patterns.
void dump_offsets(const std::uint8_t* block);
void dump_chord_sequences(const std::uint8_t* block);
void dump_patterns(const std::uint8_t* block);

// Lists length bytes of events from the stream's current position, one record
// at a time. A short read ends the listing at once; otherwise a closing line
// follows, holding a BEL when length is not a multiple of 4.
void dump_event_list(std::int32_t length);

}  // namespace sty
