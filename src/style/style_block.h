// A style's fixed 1168-byte parameter block, dumped from the dump's state
// record. The record layouts are in <sty/record/record.h>.
#pragma once

#include <cstdint>

#include <sty/record/record.h>

namespace sty {

// Reads the block at the stream's position with one read and prints it; a
// block that cannot be read whole prints nothing. Then lists the style's
// sequence data. index is the 0-based style number.
void dump_style_block(std::int16_t index);

// The block's lines, on standard output.
void print_track_sound(const char* label, const std::uint8_t* sound);
void print_chordvar_params(const std::uint8_t* params);
void print_chordvar_param(std::int16_t index, const std::uint8_t* param);
void print_element_table(const char* label, const std::uint8_t* table);
void print_pattern_params(const std::uint8_t* params);
void print_pattern_param(std::int16_t index, const std::uint8_t* param);

}  // namespace sty
