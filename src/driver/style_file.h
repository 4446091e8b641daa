// The style file's container: its 32-byte header with the magic, the style
// name list and the style table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sty {

// The four uppercase letters every header of the keyboard's files begins with.
inline constexpr char file_magic[] = "KORG";
inline constexpr std::size_t file_magic_length = sizeof file_magic - 1;

// The header at file position 0. Directory fields are signed 32-bit,
// little-endian; bytes 4 to 15 are not interpreted.
struct StyleFileHeader {
    static constexpr std::size_t magic = 0;
    static constexpr std::size_t name_list_offset = 16;
    static constexpr std::size_t name_list_size = 20;
    static constexpr std::size_t style_table_offset = 24;
    static constexpr std::size_t style_table_size = 28;
    static constexpr std::size_t size = 32;
};

// One name of the name list: ten characters, no terminator in the file; a
// zero byte ends the name early. In memory a terminator follows.
struct StyleNameEntry {
    static constexpr std::size_t name = 0;
    static constexpr std::size_t size = 10;
    static constexpr std::size_t buffer_size = size + 1;
};

// One entry of the style table: the style's RAM address (three bytes, shown
// in the order 1, 2, 0), its type (signed 8-bit) and the byte length of its
// data in the file (unsigned 16-bit), which alone places the styles.
struct StyleTableEntry {
    static constexpr std::size_t ramadr = 0;
    static constexpr std::size_t type = 3;
    static constexpr std::size_t len = 4;
    static constexpr std::size_t size = 6;
};

// Reads the first size bytes of stream into buffer and tests them for the
// magic; 1 when the header was read whole and begins with it, else 0. A null
// stream reads nothing. The stream is left where the read stopped.
int has_magic_header(std::FILE* stream, std::uint8_t* buffer, std::size_t size);

std::int16_t is_sty_file(std::FILE* stream, std::uint8_t* header);

// Header directory fields of the dump's header.
std::int32_t name_list_offset();
std::int32_t name_list_size();
std::int32_t style_table_offset();
std::int32_t style_table_size();

void print_style_names();
int read_style_name(std::FILE* stream, std::uint8_t* buffer);

// U1 to U8 for style indices 0 to 7, then U1 again. The text lives in one
// buffer rewritten by every call.
const char* slot_label(std::int16_t index);

void print_style_table();
int read_style_entry(std::int16_t index);

// Length of the style's data, from the entry read last.
std::uint16_t entry_length();

}  // namespace sty
