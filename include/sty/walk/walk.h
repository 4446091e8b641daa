// The dump's walk over a style file, apart from any text: it reads the file
// in the dump's order, with the dump's seeks and reads, and reports what it
// finds to a sink, item by item. A text dump is one sink; a caller's own sink
// sees the same items in the same order.
//
// The order of the items for a style file:
//   title; name_list, style_name per name read, name_list_end when the list
//   was read whole; style_table, table_entry per entry read, style_table_end
//   when the table was read whole; then per style whose table entry was
//   read: style_block when its parameter block was read whole, and then
//   offset_table, and per non-empty run run_start, event per whole record
//   and run_end; hex_row per row of the
//   bytes the style's walk left unread and correction when the walk did not
//   stop exactly at the style's end.
// A stream without the magic gets not_a_style_file and nothing more.
//
// Pointers passed to the sink point into the walk's own buffers and stay
// valid for the call only.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>

#include <sty/record/record.h>

namespace sty {

// How a run's listing ended.
enum class RunEnd : std::uint8_t {
    complete,         // its length was used up, a multiple of 4
    not_multiple_of_4,  // its last record was read across the run's end
    cut_short,        // the file ended inside a record
};

// One bit per offset table word: set when the word is smaller than the word
// before it in the table's order.
using OrderMarks = std::bitset<OffsetTable::word_count>;

class Sink {
public:
    virtual ~Sink() = default;

    virtual void not_a_style_file(const char* /*file_name*/) {}
    virtual void title(const char* /*file_name*/) {}

    // count is the list's size over 10; at most four names are read.
    virtual void name_list(std::int16_t /*count*/) {}
    // name: the ten bytes and a terminating zero byte.
    virtual void style_name(std::int16_t /*index*/, const char* /*name*/) {}
    virtual void name_list_end() {}

    virtual void style_table(std::int16_t /*count*/) {}
    // entry: StyleTableEntry::size bytes.
    virtual void table_entry(std::int16_t /*index*/, const std::uint8_t* /*entry*/) {}
    virtual void style_table_end() {}

    // block: StyleBlock::size bytes, read whole.
    virtual void style_block(std::int16_t /*index*/, const std::uint8_t* /*block*/) {}
    // offsets: the block's OffsetTable::size bytes.
    virtual void offset_table(const std::uint8_t* /*offsets*/, const OrderMarks& /*marks*/) {}

    // position: where the stream stood after the seek to the run, as it
    // reported it; run_index counts chord sequences 0 to 215 and patterns 0
    // to 99.
    virtual void run_start(RunKind /*kind*/, int /*run_index*/, std::int16_t /*style_index*/,
                           std::uint32_t /*position*/) {}
    // bytes: SeqEvent::size bytes; position: the file position of the first.
    virtual void event(std::uint32_t /*position*/, const std::uint8_t* /*bytes*/) {}
    virtual void run_end(RunEnd /*end*/) {}

    // Up to 16 bytes the style's walk left unread; a byte at or past the end
    // of the file is 0xFF and does not move the position.
    virtual void hex_row(std::uint32_t /*position*/, const std::uint8_t* /*bytes*/, int /*count*/) {}
    // The style's end minus the stream position after the check.
    virtual void correction(std::int32_t /*bytes*/) {}
};

// Walks the style file open in stream, named file_name, into sink. The stream
// must be seekable; it is read only and left wherever the walk stopped.
void walk_stream(std::FILE* stream, const char* file_name, Sink& sink);

}  // namespace sty
