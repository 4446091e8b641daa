/*
 * Binds the style readers to the one shared dump_context, so that callers need not pass it. Header
 * fields, table entries and both listings go through that state, while is_sty_file works on the
 * stream and buffer it is given.
 */
#include "driver/style_file.h"

#include "driver/context.h"
#include "files/magic.h"

namespace sty {

// header needs room for StyleFileHeader::size bytes and may be partly overwritten even when the
// result is 0.
std::int16_t is_sty_file(std::FILE* stream, std::uint8_t* header) {
    return static_cast<std::int16_t>(has_magic_header(stream, header, StyleFileHeader::size));
}

std::int32_t name_list_offset() {
    return header_field(dump_context, StyleFileHeader::name_list_offset);
}

std::int32_t name_list_size() {
    return header_field(dump_context, StyleFileHeader::name_list_size);
}

std::int32_t style_table_offset() {
    return header_field(dump_context, StyleFileHeader::style_table_offset);
}

std::int32_t style_table_size() {
    return header_field(dump_context, StyleFileHeader::style_table_size);
}

void print_style_names() {
    TextSink sink(stdout);
    walk_style_names(dump_context, sink);
}

int read_style_name(std::FILE* stream, std::uint8_t* buffer) {
    return read_name_entry(stream, buffer);
}

void print_style_table() {
    TextSink sink(stdout);
    walk_style_table(dump_context, sink);
}

int read_style_entry(std::int16_t index) {
    return read_style_entry(dump_context, index);
}

// Depends on an earlier read_style_entry; the call below picks the overload that takes the
// context.
std::uint16_t entry_length() {
    return entry_length(dump_context);
}

}  // namespace sty
