// The style file's container: its 32-byte header with the magic, the style
// name list and the style table, listed from the dump's state record. The
// record layouts are in <sty/record/record.h>.
#pragma once

#include <cstdint>
#include <cstdio>

#include <sty/record/record.h>

#include "text/text.h"  // slot_label

namespace sty {

// 1 when the first 32 bytes of stream were read into header and begin with
// the magic, else 0. A null stream reads nothing.
std::int16_t is_sty_file(std::FILE* stream, std::uint8_t* header);

// Header directory fields of the dump's header.
std::int32_t name_list_offset();
std::int32_t name_list_size();
std::int32_t style_table_offset();
std::int32_t style_table_size();

void print_style_names();
int read_style_name(std::FILE* stream, std::uint8_t* buffer);

void print_style_table();
int read_style_entry(std::int16_t index);

// Length of the style's data, from the entry read last.
std::uint16_t entry_length();

}  // namespace sty
