// A style's fixed 1168-byte parameter block: global settings, part sounds,
// chord-variation parameters, element tables, pattern parameters and, in its
// last 634 bytes, the offset table of the style's sequence data.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sty {

// Offsets from the block's first byte; every field is an unsigned byte unless
// its record says otherwise. Bytes 0 to 9 and 19 to 37 are not interpreted.
struct StyleBlock {
    static constexpr std::size_t author = 10;          // 0 user, 1 built in, 2 card
    static constexpr std::size_t tempo = 11;           // tempo minus 30
    static constexpr std::size_t tact = 12;            // bits 0-6 time signature, bit 7 resolution
    static constexpr std::size_t note_retrigger = 13;  // bits 2-5: BASS, ACC1, ACC2, ACC3
    static constexpr std::size_t wrap_around = 14;     // 4 bytes: point minus 1, BASS to ACC3
    static constexpr std::size_t tension = 18;         // bits 3-5: ACC1, ACC2, ACC3
    static constexpr std::size_t track_sounds = 38;    // 6 TrackSound records
    static constexpr std::size_t chordvar_params = 62; // 36 ChordVarParam records
    static constexpr std::size_t element_tables = 134; // 10 ElementTable records
    static constexpr std::size_t pattern_params = 334; // 100 PatternParam records
    static constexpr std::size_t offset_table = 534;   // 317 16-bit offsets
    static constexpr std::size_t size = 1168;

    static constexpr int part_count = 6;
    static constexpr int chordvar_count = 36;
    static constexpr int element_count = 10;
    static constexpr int pattern_count = 100;
};

// The sound of one part: program word (little-endian), volume and pan.
struct TrackSound {
    static constexpr std::size_t instr = 0;
    static constexpr std::size_t volume = 2;
    static constexpr std::size_t pan = 3;
    static constexpr std::size_t size = 4;
};

// One chord variation: its key (bits 1-7 key note, bit 0 minor) and length.
struct ChordVarParam {
    static constexpr std::size_t key = 0;
    static constexpr std::size_t length = 1;
    static constexpr std::size_t size = 2;
};

// Twenty one-byte values per style element, shown as value plus 1.
struct ElementTable {
    static constexpr std::size_t values = 0;
    static constexpr std::size_t value_count = 20;
    static constexpr std::size_t size = 20;
};

// One pattern: its time-signature code and length.
struct PatternParam {
    static constexpr std::size_t tact = 0;
    static constexpr std::size_t length = 1;
    static constexpr std::size_t size = 2;
};

// Reads the block at the stream's position with one read and prints it; a
// block that cannot be read whole prints nothing. Then lists the style's
// sequence data. index is the 0-based style number.
void dump_style_block(std::int16_t index);

void print_track_sound(const char* label, const std::uint8_t* sound);
void print_chordvar_params(const std::uint8_t* params);
void print_chordvar_param(std::int16_t index, const std::uint8_t* param);
void print_element_table(const char* label, const std::uint8_t* table);
void print_pattern_params(const std::uint8_t* params);
void print_pattern_param(std::int16_t index, const std::uint8_t* param);

}  // namespace sty
