/*
 * Does the walk's stream positioning and fixed-size reads, keeping the results in the DumpContext
 * that the walk templates share. walk_stream fills a fresh context and passes it to
 * walk_style_file, which has read_header succeed before header_field is used. In the same way,
 * entry_length depends on a prior successful read_style_entry.
 */
#include "walk/walker.h"


namespace sty {

std::int32_t stream_position(const DumpContext& context) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::ftell(context.stream)));
}

void seek_stream(const DumpContext& context, std::int32_t position) {
    std::fseek(context.stream, static_cast<long>(position), SEEK_SET);
}

std::int32_t header_field(const DumpContext& context, std::size_t offset) {
    return read_i32le(context.header + offset);
}

std::int16_t record_count(std::int32_t size, std::int32_t record_size) {
    // Division drops a trailing partial record. A quotient of 40000 wraps to -25536, so loops
    // counting up from 0 to it do not run.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(size / record_size));
}

int read_name_entry(std::FILE* stream, std::uint8_t* buffer) {
    if (std::fread(buffer, StyleNameEntry::size, 1, stream) != 1) return 0;
    buffer[StyleNameEntry::size] = 0;
    return 1;
}

int read_style_entry(DumpContext& context, std::int16_t index) {
    const std::int32_t position = stream_position(context);
    // The entry's distance is a 16-bit product, added as an unsigned value.
    const auto distance = static_cast<std::uint16_t>(index * static_cast<int>(StyleTableEntry::size));
    seek_stream(context, add_position(header_field(context, StyleFileHeader::style_table_offset), distance));
    const int result = std::fread(context.entry, StyleTableEntry::size, 1, context.stream) == 1 ? 1 : 0;
    // Restored even after a failed read: walk_style_file seeks to a style's data before fetching
    // its entry, and walk_style_block then reads from there.
    seek_stream(context, position);
    return result;
}

std::uint16_t entry_length(const DumpContext& context) {
    return read_u16le(context.entry + StyleTableEntry::len);
}

OrderMarks order_marks(const OffsetWords& offsets) {
    OrderMarks marks;
    for (std::size_t k = 0; k < OffsetTable::word_count; ++k) marks[k] = offset_out_of_order(offsets, k);
    return marks;
}

std::uint32_t seek_run(const DumpContext& context, const OffsetWords& offsets, std::size_t k) {
    const std::int32_t start = add_position(context.block_start, offsets.words[k]);
    const long position = std::ftell(context.stream);
    // ftell returns -1 on failure, which would match a start of -1 without the sign test.
    if (start >= 0 && position == static_cast<long>(start) && std::feof(context.stream) == 0) {
        return static_cast<std::uint32_t>(start);
    }
    seek_stream(context, start);
    // Asked of the stream rather than taken from start, because a failed seek leaves it elsewhere.
    return static_cast<std::uint32_t>(stream_position(context));
}

bool read_header(DumpContext& context) {
    if (context.stream == nullptr) return false;
    std::fseek(context.stream, 0, SEEK_SET);
    if (std::fread(context.header, 1, StyleFileHeader::size, context.stream) < StyleFileHeader::size) return false;
    return starts_with_file_magic(context.header);
}

void walk_stream(std::FILE* stream, const char* file_name, Sink& sink) {
    DumpContext context = initial_dump_context;
    context.file_name = file_name;
    context.stream = stream;
    // The result can be dropped: the sink has already been told through not_a_style_file. The
    // stream stays open for the caller.
    walk_style_file(context, sink);
}

}  // namespace sty
