#include "driver/dump.h"

#include "driver/bytes.h"
#include "driver/context.h"
#include "driver/output.h"
#include "driver/style_file.h"
#include "format/writers.h"
#include "style/style_block.h"

namespace sty {

namespace {

constexpr std::uint16_t hex_row_length = 16;
// Up to eight digits of position, a colon, 16 groups of three, a line break.
constexpr std::size_t hex_row_size = 8 + 1 + 3 * hex_row_length + 1;

// After a style's dump the stream should stand at the end of its data. Bytes
// left unread are shown, and the correction line gives what is still between
// the stream and the end: 0 after a hex dump that reached it, negative when
// the dump read past it, positive when the file ended first.
void check_style_end() {
    const std::int32_t position = stream_position();
    if (position == dump_context.block_end) return;
    if (position < dump_context.block_end) {
        hex_dump_bytes(dump_context.stream, static_cast<std::uint16_t>(
                                                subtract_position(dump_context.block_end, position)));
    }
    std::printf("KORREKTUR %ld bytes\n",
                static_cast<long>(subtract_position(dump_context.block_end, stream_position())));
}

}  // namespace

void dump_style_file() {
    if (is_sty_file(dump_context.stream, dump_context.header) == 0) {
        std::fprintf(stderr, "%s is not a KORG sty file\n", dump_context.file_name);
        return;
    }
    std::printf("\nKORG STY file %s\n\n", dump_context.file_name);
    print_style_names();
    print_style_table();

    // The styles' data lie back to back behind the style table, in table order.
    dump_context.block_start = -1;
    dump_context.block_end = add_position(style_table_offset(),
                                          static_cast<std::uint32_t>(style_table_size()));
    for (dump_context.style_index = 0; dump_context.style_index < dump_context.style_count;
         ++dump_context.style_index) {
        // Every style starts from its own computed position, whatever the
        // previous style's dump did to the stream.
        seek_stream(dump_context.block_end);
        if (read_style_entry(dump_context.style_index) == 0) return;
        dump_context.block_start = dump_context.block_end;
        dump_context.block_end = add_position(dump_context.block_end, entry_length());
        dump_style_block(dump_context.style_index);
        check_style_end();
    }
}

void hex_dump_bytes(std::FILE* stream, std::uint16_t count) {
    // A row is built whole and written when it is full or the count runs out;
    // nothing else is printed in between.
    char row[hex_row_size];
    char* out = row;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (i % hex_row_length == 0) {
            out = write_hex(row, static_cast<std::uint32_t>(std::ftell(stream)), 4);
            *out++ = ':';
        }
        *out++ = ' ';
        out = write_hex(out, static_cast<std::uint8_t>(std::getc(stream)), 2);
        if (i % hex_row_length == hex_row_length - 1) {
            *out++ = '\n';
            write_output(row, out);
            out = row;
        }
    }
    if (out != row) write_output(row, out);
}

}  // namespace sty
