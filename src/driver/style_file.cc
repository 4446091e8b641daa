#include "driver/style_file.h"

#include <cstring>

#include "driver/bytes.h"
#include "driver/context.h"

namespace sty {

namespace {

// Names listed at most, whatever the list holds.
constexpr std::int16_t listed_names = 4;
constexpr std::int16_t names_per_line = 4;

char slot_buffer[3] = "Ux";

std::int32_t header_field(std::size_t offset) {
    return read_i32le(dump_context.header + offset);
}

// Directory sizes count whole records; the count is kept as a 16-bit value.
std::int16_t record_count(std::int32_t size, std::int32_t record_size) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(size / record_size));
}

}  // namespace

int has_magic_header(std::FILE* stream, std::uint8_t* buffer, std::size_t size) {
    if (stream == nullptr) return 0;
    std::fseek(stream, 0, SEEK_SET);
    if (std::fread(buffer, 1, size, stream) < size) return 0;
    return std::strncmp(reinterpret_cast<const char*>(buffer), file_magic, file_magic_length) == 0
               ? 1
               : 0;
}

std::int16_t is_sty_file(std::FILE* stream, std::uint8_t* header) {
    return static_cast<std::int16_t>(has_magic_header(stream, header, StyleFileHeader::size));
}

std::int32_t name_list_offset() {
    return header_field(StyleFileHeader::name_list_offset);
}

std::int32_t name_list_size() {
    return header_field(StyleFileHeader::name_list_size);
}

std::int32_t style_table_offset() {
    return header_field(StyleFileHeader::style_table_offset);
}

std::int32_t style_table_size() {
    return header_field(StyleFileHeader::style_table_size);
}

void print_style_names() {
    const std::int16_t count = record_count(name_list_size(), StyleNameEntry::size);
    std::printf("%d STYLE NAMES: \n", count);
    seek_stream(name_list_offset());
    std::uint8_t name[StyleNameEntry::buffer_size];
    for (dump_context.style_index = 0;
         dump_context.style_index < count && dump_context.style_index < listed_names;
         ++dump_context.style_index) {
        // A name that cannot be read ends the listing and leaves its line open.
        if (read_style_name(dump_context.stream, name) == 0) return;
        std::printf("  %4s  %10s", slot_label(dump_context.style_index),
                    reinterpret_cast<const char*>(name));
        if (dump_context.style_index % names_per_line == names_per_line - 1) std::printf("\n");
    }
    std::printf("\n");
}

int read_style_name(std::FILE* stream, std::uint8_t* buffer) {
    if (std::fread(buffer, StyleNameEntry::size, 1, stream) != 1) return 0;
    buffer[StyleNameEntry::size] = 0;
    return 1;
}

const char* slot_label(std::int16_t index) {
    slot_buffer[1] = static_cast<char>('1' + index % 8);
    return slot_buffer;
}

void print_style_table() {
    dump_context.style_count = record_count(style_table_size(), StyleTableEntry::size);
    std::printf("%d STYLE TABLE: \n", dump_context.style_count);
    for (std::int16_t i = 0; i < dump_context.style_count; ++i) {
        if (read_style_entry(i) == 0) return;
        const std::uint8_t* entry = dump_context.entry;
        const auto type = static_cast<std::int8_t>(entry[StyleTableEntry::type]);
        std::printf("STYLE U%d: ", i + 1);
        std::printf("RAMADR=%02X%02X%02X type=%02X ", entry[StyleTableEntry::ramadr + 1],
                    entry[StyleTableEntry::ramadr + 2], entry[StyleTableEntry::ramadr],
                    static_cast<unsigned>(static_cast<std::uint16_t>(type)));
        std::printf("len = %u\n", static_cast<unsigned>(entry_length()));
    }
    std::printf("\n");
}

int read_style_entry(std::int16_t index) {
    const std::int32_t position = stream_position();
    // The entry's distance is a 16-bit product, added as an unsigned value.
    const auto distance = static_cast<std::uint16_t>(index * static_cast<int>(StyleTableEntry::size));
    seek_stream(add_position(style_table_offset(), distance));
    const int result =
        std::fread(dump_context.entry, StyleTableEntry::size, 1, dump_context.stream) == 1 ? 1 : 0;
    seek_stream(position);
    return result;
}

std::uint16_t entry_length() {
    return read_u16le(dump_context.entry + StyleTableEntry::len);
}

}  // namespace sty
