/*
 * Turns the items of the walk into the dump's text. Frequent lines are built in place: place gives
 * room in the buffer, the writers move a pointer along it, and commit makes the result part of the
 * text. Rarer lines go through print, which empties the buffer first, so both kinds reach the
 * stream in order. A pointer from place must not be kept across another place or flush, since the
 * buffer may start again from its beginning.
 */
#include "text/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include <sty/format/format.h>
#include <sty/format/words.h>
#include <sty/record/units.h>

#include "format/writers.h"
#include "model/report.h"
#include "record/bytes.h"

namespace sty {

namespace {

constexpr std::int16_t names_per_line = 4;
constexpr int patterns_per_line = 10;
constexpr char bell = '\a';

// The U, a digit that slot_label writes over the x, and the terminator.
char slot_buffer[3] = "Ux";

// Writes the table's words in order, each marked as the walk found it.
struct OffsetPrinter {
    const std::uint8_t* offsets;
    const OrderMarks& marks;
    // Runs on across lines and from the track rows into the pattern rows, so the words must be
    // printed in table order.
    std::size_t next;
};

// " %04X" and the mark: 11 characters a word.
char* write_next_word(OffsetPrinter& printer, char* out) {
    const std::uint16_t word = read_u16le(printer.offsets + 2 * printer.next);
    *out++ = ' ';
    out = write_hex(out, word, 4);
    // The marks run parallel to the words, one for each index. A marked word takes 1 + 4 + 6 = 11
    // characters.
    if (printer.marks[printer.next]) out = write_literal(out, "?error");
    ++printer.next;
    return out;
}

// The longest table line, a pattern line, takes 12 + 10 * 11 + 1 characters.
constexpr std::size_t offset_line_size = 160;

constexpr std::uint16_t hex_row_length = 16;
// Up to eight digits of position, a colon, 16 groups of three, a line break.
constexpr std::size_t hex_row_size = 8 + 1 + 3 * hex_row_length + 1;

// The longest run heading, a chord sequence's: an eight-digit position, a
// run number of any int ("-2147483648"), the longest chord variation label
// cv_label gives (19 characters) and a part name.
constexpr std::size_t run_heading_size =
    8 + sizeof ": U1 CHORDSEQ " - 1 + 11 + sizeof ": " - 1 + 19 + sizeof " ACC3" - 1 + 1;

}  // namespace

const char* slot_label(std::int16_t index) {
    // Index 0 gives U1 and index 9 gives U2, as 9 % 8 is 1. The index must not be negative.
    slot_buffer[1] = static_cast<char>('1' + index % 8);
    return slot_buffer;
}

void TextBuffer::put(const char* text) {
    const std::size_t length = std::strlen(text);
    // A text that would not fit even an empty buffer goes straight to the stream, after the flush
    // that keeps it behind earlier lines.
    if (length > capacity) {
        flush();
        if (std::fputs(text, out_) == EOF) note_failed_write(out_);
        return;
    }
    char* out = place(length);
    std::memcpy(out, text, length);
    commit(out + length);
}

void TextSink::print(const char* format, ...) {
    // Must come before the formatted write, or lines still in the buffer would appear after it.
    text_.flush();
    std::va_list arguments;
    va_start(arguments, format);
    if (std::vfprintf(out_, format, arguments) < 0) note_failed_write(out_);
    va_end(arguments);
}

void TextSink::not_a_style_file(const char* file_name) {
    print_not_a_style_file(err_, file_name);
}

void TextSink::title(const char* file_name) {
    if (!to_terminal_) {
        print("\nKORG STY file %s\n\n", file_name);
        return;
    }
    // Printed in three steps because print_inert writes to out_ itself. The first print has
    // emptied the buffer, so the name lands in its place.
    print("\nKORG STY file ");
    print_inert(out_, file_name, std::strlen(file_name));
    print("\n\n");
}

void TextSink::name_list(std::int16_t count) {
    print("%d STYLE NAMES: \n", count);
}

void TextSink::style_name(std::int16_t index, const char* name) {
    // The name's ten bytes and its terminator, inert: the rule never
    // lengthens a text.
    char shown[StyleNameEntry::buffer_size];
    if (to_terminal_) {
        *write_inert_text(shown, name, std::strlen(name)) = '\0';
        name = shown;
    }
    print("  %4s  %10s", slot_label(index), name);
    // Indices 3, 7, 11 and so on end a row.
    if (index % names_per_line == names_per_line - 1) print("\n");
}

// Ends a row left open; after a full row it makes a blank line instead.
void TextSink::name_list_end() {
    print("\n");
}

void TextSink::style_table(std::int16_t count) {
    print("%d STYLE TABLE: \n", count);
}

char* write_table_entry_line(char* out, std::int16_t index, const std::uint8_t* entry) {
    // The type byte is signed: a negative one shows as its 16-bit form, FF80 for -128.
    const auto type = static_cast<std::int8_t>(entry[StyleTableEntry::type]);
    out = write_literal(out, "STYLE U");
    // Added as int, so the highest index, 32767, shows as 32768 without overflow.
    out = write_decimal(out, index + 1);
    out = write_literal(out, ": RAMADR=");
    for (const std::size_t byte : address_display_order) out = write_hex(out, entry[StyleTableEntry::ramadr + byte], 2);
    out = write_literal(out, " type=");
    // Two digits are the least, not the limit: 5 shows as 05, while FF80 takes all four.
    out = write_hex(out, static_cast<std::uint16_t>(type), 2);
    out = write_literal(out, " len = ");
    out = write_decimal(out, read_u16le(entry + StyleTableEntry::len));
    *out++ = '\n';
    return out;
}

void TextSink::table_entry(std::int16_t index, const std::uint8_t* entry) {
    text_.commit(write_table_entry_line(text_.place(table_entry_line_room), index, entry));
}

void TextSink::style_table_end() {
    print("\n");
}

void TextSink::style_block(std::int16_t index, const std::uint8_t* block) {
    write_style_parameters(text_, index, block, naming_);
}

void TextSink::offset_table(const std::uint8_t* offsets, const OrderMarks& marks) {
    // One printer serves both loops below, so its count of words already printed carries over from
    // tracks to patterns.
    OffsetPrinter printer = {offsets, marks, 0};
    text_.commit(write_literal(text_.place(offset_line_size), "track offsets:\n"));
    for (int e = 0; e < StyleBlock::element_count; ++e) {
        // The number of rows depends on the element, so a word's index can't be worked out from a
        // fixed row size; the printer's count stands in for it.
        for (int c = 0; c < chord_variations_of(e); ++c) {
            char* line = text_.place(offset_line_size);
            char* out = write_chars(line, element_text(static_cast<std::int16_t>(e)));
            out = write_chars(out, " CV");
            out = write_decimal(out, c + 1);
            *out++ = ':';
            *out++ = ' ';
            for (int p = 0; p < parts_per_chord_variation; ++p) out = write_next_word(printer, out);
            *out++ = '\n';
            text_.commit(out);
        }
    }
    text_.commit(write_literal(text_.place(offset_line_size), "pattern offsets:\n"));
    // Only whole rows are printed, so pattern_count has to stay a multiple of patterns_per_line.
    // Row 2 is headed "Pattern 20:" and holds patterns 20 to 29.
    for (int row = 0; row < OffsetTable::pattern_count / patterns_per_line; ++row) {
        char* out = write_literal(text_.place(offset_line_size), "Pattern ");
        out = write_decimal(out, row * patterns_per_line);
        *out++ = ':';
        *out++ = ' ';
        for (int p = 0; p < patterns_per_line; ++p) out = write_next_word(printer, out);
        *out++ = '\n';
        text_.commit(out);
    }
    char* out = write_literal(text_.place(offset_line_size), "end offset: ");
    // Read by its own index, not through the printer.
    out = write_hex(out, read_u16le(offsets + 2 * OffsetTable::end_offset), 4);
    if (marks[OffsetTable::end_offset]) out = write_literal(out, "?error");
    *out++ = '\n';
    text_.commit(out);
}

void TextSink::run_start(RunKind kind, int run_index, std::int16_t style_index, std::uint32_t position) {
    // "%04lX: %s CHORDSEQ %02d: %s %s" or "%04lX: %s PATTERN %02d:".
    char* out = write_hex(text_.place(run_heading_size), position, 4);
    *out++ = ':';
    *out++ = ' ';
    // Copied into the line at once, before another call can rewrite the shared label buffer.
    out = write_chars(out, slot_label(style_index));
    if (kind == RunKind::chord_sequence) {
        out = write_literal(out, " CHORDSEQ ");
        out = write_decimal_2(out, run_index);
        *out++ = ':';
        *out++ = ' ';
        // The run index alone determines both the chord variation and the part.
        out = write_chars(out, cv_label(static_cast<std::int16_t>(chord_sequence_variation(run_index))));
        *out++ = ' ';
        out = write_chars(out, part_text(static_cast<std::int16_t>(chord_sequence_part(run_index))));
    } else {
        out = write_literal(out, " PATTERN ");
        out = write_decimal_2(out, run_index);
        *out++ = ':';
    }
    *out++ = '\n';
    text_.commit(out);
}

void TextSink::event(std::uint32_t /*position*/, const std::uint8_t* bytes) {
    text_.commit(write_event_line(text_.place(event_line_room), pieces_, bytes));
}

void TextSink::events(std::uint32_t /*position*/, const std::uint8_t* records, std::size_t count) {
    while (count > 0) {
        // After a flush there is room for 16384 / 64 = 256 lines, so lines below is at least 1 and
        // the loop always moves on.
        if (text_.room() < event_line_room) text_.flush();
        // Reckoned with the full 64 characters a line, though most need fewer. If 256 lines take
        // 30 characters each, 8704 remain free and the next turn adds up to 136 more without a
        // flush.
        const std::size_t lines = std::min(count, text_.room() / event_line_room);
        text_.commit(write_event_lines(text_.place(lines * event_line_room), pieces_, records, lines));
        records += SeqEvent::size * lines;
        count -= lines;
    }
}

// Event lines bring their own line breaks, so after them the one written here leaves a blank line
// between runs.
void TextSink::run_end(RunEnd end) {
    // A run cut by the end of the file gets no closing line.
    if (end == RunEnd::cut_short) return;
    char* out = text_.place(2);
    // The last record was read across the run's end.
    if (end == RunEnd::not_multiple_of_4) *out++ = bell;
    *out++ = '\n';
    text_.commit(out);
}

// The room is reckoned for at most hex_row_length bytes, so count must not exceed 16. A row of 5
// bytes stays open, and the next text continues on the same line.
void TextSink::hex_row(std::uint32_t position, const std::uint8_t* bytes, int count) {
    char* out = write_hex(text_.place(hex_row_size), position, 4);
    *out++ = ':';
    for (int i = 0; i < count; ++i) {
        *out++ = ' ';
        out = write_hex(out, bytes[i], 2);
    }
    // Only a full row ends its line.
    if (count == hex_row_length) *out++ = '\n';
    text_.commit(out);
}

void TextSink::correction(std::int32_t bytes) {
    // The cast matches %ld, as std::int32_t need not be a long.
    print("KORREKTUR %ld bytes\n", static_cast<long>(bytes));
}

}  // namespace sty
