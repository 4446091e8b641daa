// The walk's steps over the dump's state record, for any sink type: the walk
// is a template so that a final sink's calls are direct. Each step makes
// the stream calls the dump makes (seeks whose result is not examined,
// whole-item reads, byte reads at the end, ftell positions), leaving out
// only what no one could tell from the stream (records are read in blocks,
// a run's seek to where the stream stands is skipped), and reports what it
// read; none of them prints.
#pragma once

#include <cstdint>
#include <cstdio>

#include <sty/record/record.h>
#include <sty/walk/walk.h>

#include "record/bytes.h"

namespace sty {

// The dump's state: one record per walk, passed to every step.
struct DumpContext {
    const char* file_name;                        // names the file in the title; not copied
    std::FILE* stream;                            // the style file, opened "rb"
    std::uint8_t header[StyleFileHeader::size];   // the file's first 32 bytes
    std::uint8_t entry[StyleTableEntry::size];    // the style table entry read last
    std::int16_t style_count;                     // entries in the style table
    std::int16_t style_index;                     // the style being walked, 0-based
    std::int32_t block_start;                     // file position of the style's first byte
    std::int32_t block_end;                       // file position just past the style's data
};

inline constexpr DumpContext initial_dump_context = {nullptr, nullptr, {}, {}, 0, -1, -1, -1};

// Names listed at most, whatever the list holds.
inline constexpr std::int16_t listed_names = 4;

// The stream position as the dump's 32-bit file position.
std::int32_t stream_position(const DumpContext& context);

// Places the stream at a 32-bit file position; a negative one fails and
// leaves the stream where it was. The result is not examined by design.
void seek_stream(const DumpContext& context, std::int32_t position);

// A directory field of the header read last.
std::int32_t header_field(const DumpContext& context, std::size_t offset);

// Directory sizes count whole records; the count is kept as a 16-bit value.
std::int16_t record_count(std::int32_t size, std::int32_t record_size);

// Reads one name into an 11-byte buffer and ends it; 0 when the name was not
// read whole.
int read_name_entry(std::FILE* stream, std::uint8_t* buffer);

// Reads style table entry index into context.entry and puts the stream back
// where it was; 0 when the entry was not read whole.
int read_style_entry(DumpContext& context, std::int16_t index);

// The len of the entry read last.
std::uint16_t entry_length(const DumpContext& context);

// Reads up to size bytes and returns how many it read: fewer only at the
// end of the file or on an error, after taking every byte there was. The
// stream is used by this thread alone, so where the C library offers it the
// stream's lock is not taken for every read.
inline std::size_t read_bytes(std::FILE* stream, std::uint8_t* bytes, std::size_t size) {
#if defined(__GLIBC__)
    return fread_unlocked(bytes, 1, size, stream);
#else
    return std::fread(bytes, 1, size, stream);
#endif
}

// The bytes a listing of length bytes reads: whole records, the last one
// completed from behind the run; none for a length of 0 or less.
inline std::uint32_t listed_bytes(std::int32_t length) {
    if (length <= 0) return 0;
    return (static_cast<std::uint32_t>(length) + (SeqEvent::size - 1)) / SeqEvent::size * SeqEvent::size;
}

// Records are read this many at a time: a read of a block takes from the
// stream exactly the bytes that reading its records one by one would.
inline constexpr std::size_t records_per_read = 4096;

// The offset table's order marks.
OrderMarks order_marks(const OffsetWords& offsets);

// Seeks to run k of the block and returns the position the stream reports
// there. Runs mostly lie back to back, so the stream often stands at the
// run's start already: that seek is left out, since it would change nothing
// but cost a system call, unless the stream has met its end, whose mark the
// seek would clear.
std::uint32_t seek_run(const DumpContext& context, const OffsetWords& offsets, std::size_t k);

// Tests the header for the magic, reading it into context.header.
bool read_header(DumpContext& context);

template <class S>
void walk_style_names(DumpContext& context, S& sink) {
    const std::int16_t count =
        record_count(header_field(context, StyleFileHeader::name_list_size), StyleNameEntry::size);
    sink.name_list(count);
    seek_stream(context, header_field(context, StyleFileHeader::name_list_offset));
    std::uint8_t name[StyleNameEntry::buffer_size];
    for (context.style_index = 0; context.style_index < count && context.style_index < listed_names;
         ++context.style_index) {
        // A name that cannot be read ends the listing.
        if (read_name_entry(context.stream, name) == 0) return;
        sink.style_name(context.style_index, reinterpret_cast<const char*>(name));
    }
    sink.name_list_end();
}

template <class S>
void walk_style_table(DumpContext& context, S& sink) {
    context.style_count =
        record_count(header_field(context, StyleFileHeader::style_table_size), StyleTableEntry::size);
    sink.style_table(context.style_count);
    for (std::int16_t i = 0; i < context.style_count; ++i) {
        if (read_style_entry(context, i) == 0) return;
        sink.table_entry(i, context.entry);
    }
    sink.style_table_end();
}

// A sink of the dump's own that takes a block of whole records in one call.
template <class S>
concept TakesRecordBlocks = requires(S& sink, std::uint32_t position, const std::uint8_t* records, std::size_t count) {
    sink.events(position, records, count);
};

// Reports the count whole records at records, the first at position.
template <class S>
void report_events(S& sink, std::uint32_t position, const std::uint8_t* records, std::size_t count) {
    if constexpr (TakesRecordBlocks<S>) {
        sink.events(position, records, count);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            sink.event(position, records + SeqEvent::size * i);
            position += SeqEvent::size;
        }
    }
}

// Lists length bytes of records from the stream's position, which the
// caller gives; it never seeks. The last record of a length that is not a
// multiple of 4 takes its last bytes from behind the run. The bytes of a
// record cut by the end of the file are consumed all the same.
template <class S>
void walk_event_list(DumpContext& context, std::int32_t length, std::uint32_t position, S& sink) {
    std::uint8_t records[records_per_read * SeqEvent::size];
    for (std::uint32_t left = listed_bytes(length); left > 0;) {
        const std::size_t wanted = left < sizeof records ? left : sizeof records;
        const std::size_t read = read_bytes(context.stream, records, wanted);
        const std::size_t count = read / SeqEvent::size;
        report_events(sink, position, records, count);
        position += static_cast<std::uint32_t>(SeqEvent::size * count);
        if (read < wanted) {
            sink.run_end(RunEnd::cut_short);
            return;
        }
        left -= static_cast<std::uint32_t>(wanted);
    }
    sink.run_end(length % static_cast<std::int32_t>(SeqEvent::size) != 0 ? RunEnd::not_multiple_of_4
                                                                         : RunEnd::complete);
}

// Walks the runs first to first + count - 1 of the offset table, skipping
// the empty ones.
template <class S>
void walk_runs(DumpContext& context, const OffsetWords& offsets, RunKind kind, std::size_t first, int count,
               S& sink) {
    for (int i = 0; i < count; ++i) {
        const std::size_t k = first + static_cast<std::size_t>(i);
        const std::int32_t length = run_length(offsets, k);
        if (length == 0) continue;
        const std::uint32_t position = seek_run(context, offsets, k);
        sink.run_start(kind, i, context.style_index, position);
        walk_event_list(context, length, position, sink);
    }
}

template <class S>
void walk_chord_sequences(DumpContext& context, const OffsetWords& offsets, S& sink) {
    walk_runs(context, offsets, RunKind::chord_sequence, OffsetTable::first_chord_sequence,
              OffsetTable::chord_sequence_count, sink);
}

template <class S>
void walk_patterns(DumpContext& context, const OffsetWords& offsets, S& sink) {
    walk_runs(context, offsets, RunKind::pattern, OffsetTable::first_pattern, OffsetTable::pattern_count, sink);
}

// The offset table of block (a whole parameter block in memory), then its
// chord sequences and patterns.
template <class S>
void walk_offsets(DumpContext& context, const std::uint8_t* block, S& sink) {
    const OffsetWords offsets = decode_offset_words(block + StyleBlock::offset_table);
    sink.offset_table(block + StyleBlock::offset_table, order_marks(offsets));
    walk_chord_sequences(context, offsets, sink);
    walk_patterns(context, offsets, sink);
}

// Reads the block at the stream's position with one read; a block that
// cannot be read whole reports nothing.
template <class S>
void walk_style_block(DumpContext& context, std::int16_t index, S& sink) {
    std::uint8_t block[StyleBlock::size];
    if (std::fread(block, StyleBlock::size, 1, context.stream) != 1) return;
    sink.style_block(index, block);
    walk_offsets(context, block, sink);
}

// The next count bytes of stream in rows of up to 16, each headed by the
// position of its first byte. At the end of the file the byte read is the
// end-of-file value, whose low 8 bits are FF, and the position stays.
template <class S>
void walk_hex_bytes(std::FILE* stream, std::uint16_t count, S& sink) {
    constexpr std::uint16_t row_length = 16;
    std::uint8_t row[row_length];
    std::uint32_t row_position = 0;
    int filled = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (i % row_length == 0) row_position = static_cast<std::uint32_t>(std::ftell(stream));
        row[filled++] = static_cast<std::uint8_t>(std::getc(stream));
        if (filled == row_length) {
            sink.hex_row(row_position, row, filled);
            filled = 0;
        }
    }
    if (filled > 0) sink.hex_row(row_position, row, filled);
}

// After a style's walk the stream should stand at the end of its data. Bytes
// left unread are reported, and the correction gives what is still between
// the stream and the end: 0 after a hex dump that reached it, negative when
// the walk read past it, positive when the file ended first.
template <class S>
void walk_style_end(DumpContext& context, S& sink) {
    const std::int32_t position = stream_position(context);
    if (position == context.block_end) return;
    if (position < context.block_end) {
        walk_hex_bytes(context.stream,
                       static_cast<std::uint16_t>(subtract_position(context.block_end, position)), sink);
    }
    sink.correction(subtract_position(context.block_end, stream_position(context)));
}

// False when the stream holds no style file.
template <class S>
bool walk_style_file(DumpContext& context, S& sink) {
    if (!read_header(context)) {
        sink.not_a_style_file(context.file_name);
        return false;
    }
    sink.title(context.file_name);
    walk_style_names(context, sink);
    walk_style_table(context, sink);

    // The styles' data lie back to back behind the style table, in table order.
    context.block_start = -1;
    context.block_end = add_position(header_field(context, StyleFileHeader::style_table_offset),
                                     static_cast<std::uint32_t>(header_field(context, StyleFileHeader::style_table_size)));
    for (context.style_index = 0; context.style_index < context.style_count; ++context.style_index) {
        // Every style starts from its own computed position, whatever the
        // previous style's walk did to the stream.
        seek_stream(context, context.block_end);
        if (read_style_entry(context, context.style_index) == 0) return true;
        context.block_start = context.block_end;
        context.block_end = add_position(context.block_end, entry_length(context));
        walk_style_block(context, context.style_index, sink);
        walk_style_end(context, sink);
    }
    return true;
}

}  // namespace sty
