#include "sequence/sequence.h"

#include <cstdio>

#include "driver/bytes.h"
#include "driver/context.h"
#include "driver/output.h"
#include "driver/style_file.h"
#include "format/format.h"
#include "format/writers.h"
#include "sequence/event.h"
#include "style/style_block.h"

namespace sty {

namespace {

// Six chord sequences (one per part) for each chord variation; the elements
// from Intro1 on have only two chord variations each.
constexpr int parts_per_chord_variation = 6;
constexpr int element_count = 10;
constexpr int long_element_count = 4;
constexpr int long_element_cvs = 6;
constexpr int short_element_cvs = 2;
constexpr int patterns_per_line = 10;
constexpr char bell = '\a';

std::uint16_t offset_word(const std::uint8_t* block, std::size_t k) {
    return read_u16le(block + StyleBlock::offset_table + 2 * k);
}

// The run from word k to word k + 1, as a 16-bit difference: a smaller next
// offset wraps into a long run.
std::int32_t run_length(const std::uint8_t* block, std::size_t k) {
    return static_cast<std::uint16_t>(offset_word(block, k + 1) - offset_word(block, k));
}

// Writes the table's words in order; every word smaller than the word
// printed before it, wherever that stood, gets "?error".
struct OffsetPrinter {
    const std::uint8_t* block;
    std::size_t next;
    std::uint16_t previous;
};

// " %04X" and the mark: 11 characters a word.
char* write_next_word(OffsetPrinter& printer, char* out) {
    const std::uint16_t word = offset_word(printer.block, printer.next);
    *out++ = ' ';
    out = write_hex(out, word, 4);
    if (word < printer.previous) out = write_chars(out, "?error");
    printer.previous = word;
    ++printer.next;
    return out;
}

// The longest table line, a pattern line, takes 12 + 10 * 11 + 1 characters.
constexpr std::size_t offset_line_size = 160;

// Reads one whole record; bytes of a partial one are consumed all the same.
// The stream is used by this thread alone, so its lock is not taken for
// every byte.
bool read_record(std::FILE* stream, std::uint8_t* record) {
    for (std::size_t i = 0; i < SeqEvent::size; ++i) {
        const int c = getc_unlocked(stream);
        if (c == EOF) return false;
        record[i] = static_cast<std::uint8_t>(c);
    }
    return true;
}

// Seeks to run k and returns the position the stream reports there.
unsigned long seek_run(const std::uint8_t* block, std::size_t k) {
    seek_stream(add_position(dump_context.block_start, offset_word(block, k)));
    return static_cast<std::uint32_t>(stream_position());
}

}  // namespace

void dump_offsets(const std::uint8_t* block) {
    OffsetPrinter printer = {block, 0, 0};
    char line[offset_line_size];
    std::printf("track offsets:\n");
    for (int e = 0; e < element_count; ++e) {
        const int cvs = e < long_element_count ? long_element_cvs : short_element_cvs;
        for (int c = 0; c < cvs; ++c) {
            char* out = write_chars(line, element_text(static_cast<std::int16_t>(e)));
            out = write_chars(out, " CV");
            out = write_decimal(out, c + 1);
            *out++ = ':';
            *out++ = ' ';
            for (int p = 0; p < parts_per_chord_variation; ++p) out = write_next_word(printer, out);
            *out++ = '\n';
            write_output(line, out);
        }
    }
    std::printf("pattern offsets:\n");
    for (int row = 0; row < OffsetTable::pattern_count / patterns_per_line; ++row) {
        char* out = write_chars(line, "Pattern ");
        out = write_decimal(out, row * patterns_per_line);
        *out++ = ':';
        *out++ = ' ';
        for (int p = 0; p < patterns_per_line; ++p) out = write_next_word(printer, out);
        *out++ = '\n';
        write_output(line, out);
    }
    const std::uint16_t end = offset_word(block, OffsetTable::end_offset);
    char* out = write_chars(line, "end offset: ");
    out = write_hex(out, end, 4);
    if (end < offset_word(block, OffsetTable::end_offset - 1)) out = write_chars(out, "?error");
    *out++ = '\n';
    write_output(line, out);
    dump_chord_sequences(block);
    dump_patterns(block);
}

void dump_chord_sequences(const std::uint8_t* block) {
    for (int i = 0; i < OffsetTable::chord_sequence_count; ++i) {
        const std::size_t k = OffsetTable::first_chord_sequence + static_cast<std::size_t>(i);
        const std::int32_t length = run_length(block, k);
        if (length == 0) continue;
        const unsigned long position = seek_run(block, k);
        std::printf("%04lX: %s CHORDSEQ %02d: %s %s\n", position,
                    slot_label(dump_context.style_index), i,
                    cv_label(static_cast<std::int16_t>(i / parts_per_chord_variation)),
                    part_text(static_cast<std::int16_t>(i % parts_per_chord_variation)));
        dump_event_list(length);
    }
}

void dump_patterns(const std::uint8_t* block) {
    for (int p = 0; p < OffsetTable::pattern_count; ++p) {
        const std::size_t k = OffsetTable::first_pattern + static_cast<std::size_t>(p);
        const std::int32_t length = run_length(block, k);
        if (length == 0) continue;
        const unsigned long position = seek_run(block, k);
        std::printf("%04lX: %s PATTERN %02d:\n", position, slot_label(dump_context.style_index), p);
        dump_event_list(length);
    }
}

void dump_event_list(std::int32_t length) {
    if (length == 0) {
        std::printf(" (empty)\n");
        return;
    }
    std::int32_t remaining = length;
    std::uint8_t event[SeqEvent::size];
    while (remaining > 0) {
        if (!read_record(dump_context.stream, event)) return;
        remaining -= static_cast<std::int32_t>(SeqEvent::size);
        print_event(event);
    }
    // The last record was read across the run's end.
    if (remaining % static_cast<std::int32_t>(SeqEvent::size) != 0) std::putchar(bell);
    std::printf("\n");
}

}  // namespace sty

