// Routines around the keyboard's files: recognising a file by the magic at
// the start of its header, laying out a fresh 16-byte header, filling a song
// area with its defaults, and printing bytes from memory in hexadecimal.
// All storage belongs to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sty {

// The 16-byte header of the keyboard's smaller files.
struct ShortFileHeader {
    static constexpr std::size_t magic = 0;
    static constexpr std::size_t version = 4;  // 0x39
    static constexpr std::size_t kind = 6;     // 0x01
    static constexpr std::size_t size = 16;
};

// One song's settings, with 16 slot records inside it.
struct SongRecord {
    static constexpr std::size_t slot_numbers = 0;    // 16 bytes: 0 to 15
    static constexpr std::size_t slot_flags = 16;     // 16 bytes
    static constexpr std::size_t slot_values = 32;    // 16 bytes
    static constexpr std::size_t tact = 48;
    static constexpr std::size_t tempo = 49;
    static constexpr std::size_t marker = 52;
    static constexpr std::size_t name = 53;           // 10 characters, no terminator
    static constexpr std::size_t name_size = 10;
    static constexpr std::size_t settings = 64;       // 29 bytes of defaults
    static constexpr std::size_t settings_size = 29;
    static constexpr std::size_t slots = 93;          // 16 SongSlot records
    static constexpr std::size_t slot_count = 16;
    static constexpr std::size_t trailer = 291;       // 3 bytes: 99, 1, 2
    static constexpr std::size_t size = 296;
};

struct SongSlot {
    static constexpr std::size_t size = 12;
};

// Ten song records, the 100 pattern parameters and 271 16-bit words.
struct SongArea {
    static constexpr std::size_t songs = 0;
    static constexpr std::size_t song_count = 10;
    static constexpr std::size_t pattern_params = 2960;
    static constexpr std::size_t pattern_count = 100;
    static constexpr std::size_t words = 3160;
    static constexpr std::size_t word_count = 271;
    static constexpr std::uint16_t word_default = 0x123C;
    static constexpr std::size_t size = 3702;
};

// Each reads the first 88, 32 or 16 bytes of stream (from position 0) into
// buffer and returns 1 when they were read whole and begin with the magic,
// else 0. A null stream gives 0 and leaves buffer untouched.
int has_korg_header_88(std::FILE* stream, std::uint8_t* buffer);
int has_korg_header_32(std::FILE* stream, std::uint8_t* buffer);
int has_korg_header_16a(std::FILE* stream, std::uint8_t* buffer);
int has_korg_header_16b(std::FILE* stream, std::uint8_t* buffer);

void init_short_header(std::uint8_t* header);
void init_new_song(std::uint8_t* record);
void init_pattern_param(std::uint8_t* param);
void init_song_area(std::uint8_t* area);

// Prints each byte as "%02X " on standard output, with no line break.
void print_hex_bytes(const std::uint8_t* bytes, std::uint16_t count);

}  // namespace sty
