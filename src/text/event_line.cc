// The event line: one line per 4-byte record, by kind.
#include <algorithm>
#include <cstring>

#include <sty/format/format.h>

#include "format/writers.h"
#include "record/bytes.h"
#include "text/fragments.h"
#include "text/text.h"

namespace sty {

namespace {

// The parts of the longest line, a MEASURE marker with both flags: number
// 1024, time signature 16/16, pattern 255.
constexpr std::size_t longest_measure_line = sizeof "  MEASURE " - 1 + 4 + sizeof " at beat of " - 1 + 5 + 1 +
                                             sizeof "* PATTERN " - 1 + 3 + sizeof " *" - 1 +
                                             sizeof " (start)" - 1 + 1;
// 10 + 4 + 12 + 5 + 1 + 10 + 3 + 2 + 8 + 1. The sum repeats the literals of write_measure by hand,
// and event_line_room counts on the same 56, so a longer label there has to be carried into both.
static_assert(longest_measure_line == 56);
// A note line is at most 8 + 8 + 5 + 4 + 1 characters; its last piece is
// copied as 8 bytes.
constexpr std::size_t longest_note_room = 2 * fragment_width + 5 + fragment_width;
// A note needs 2 * 8 + 5 + 8 = 29 characters and a marker 56, both within the 64 of
// event_line_room.
static_assert(event_line_room >= longest_measure_line && event_line_room >= longest_note_room);

// Bytes of a velocity piece and of a byte piece that belong to the line.
constexpr std::size_t velocity_field_length = event_velocity_length + 2;  // the digits and two blanks
constexpr std::size_t byte_field_length = 4;

// Takes the word's top bit as a sign: 0xFFFF becomes -1, 0x007F stays 127.
std::int16_t as_signed(std::uint16_t word) {
    return static_cast<std::int16_t>(word);
}

// "  %5s LABEL " with the event's position.
template <std::size_t N>
char* write_position_label(char* out, const EventFragments& pieces, std::uint16_t word_a, const char (&label)[N]) {
    // The position piece fills all of its 8 bytes, so the label starts right behind it with
    // nothing left to overwrite.
    out = write_fragment(out, pieces.positions[event_ticks(word_a)], fragment_width);
    out = write_literal(out, label);
    *out++ = ' ';
    return out;
}

// "%03d %03d" with bytes 2 and 3, the two values of CTRL and POLY events.
char* write_byte_values(char* out, const EventFragments& pieces, const std::uint8_t* event) {
    // The copy stores 8 bytes but moves on by 4, and the second value lands on the surplus. The
    // second moves on by 3, which drops its blank: 7 and 100 give "007 100".
    out = write_fragment(out, pieces.bytes[event[SeqEvent::data1]], byte_field_length);
    return write_fragment(out, pieces.bytes[event[SeqEvent::data2]], byte_field_length - 1);
}

// Lays the four pieces strictly from left to right: each copy stores 8 bytes, so a later piece
// covers what an earlier one left past its length. In another order the surplus of one piece would
// destroy its neighbour.
char* write_note(char* out, const EventFragments& pieces, std::uint16_t word_a, std::uint16_t word_b) {
    out = write_fragment(out, pieces.positions[event_ticks(word_a)], fragment_width);
    const std::size_t note = note_number(word_b);
    out = write_fragment(out, pieces.notes.text[note], pieces.notes.length[note]);
    out = write_fragment(out, pieces.velocities[note_stored_velocity(word_a)], velocity_field_length);
    const std::size_t duration = event_ticks(word_b);
    return write_fragment(out, pieces.durations.text[duration], pieces.durations.length[duration]);
}

char* write_measure(char* out, const EventFragments& pieces, const std::uint8_t* event, std::uint16_t word_a) {
    out = write_literal(out, "  MEASURE ");
    // Stored from zero: 0 shows as 1 and the highest, 1023, as 1024, the four digits that
    // longest_measure_line allows for.
    out = write_decimal(out, measure_number(word_a) + 1);
    out = write_literal(out, " at beat of ");
    const std::uint8_t flags = event[SeqEvent::data2];
    const std::size_t tact = measure_tact(flags);
    // The piece brings its own trailing blank, so the star of the pattern follows directly.
    // Without a pattern that blank stays, and " (start)" then stands two blanks away.
    out = write_fragment(out, pieces.tacts.text[tact], pieces.tacts.length[tact]);
    if (measure_has_pattern(flags)) {
        out = write_literal(out, "* PATTERN ");
        out = write_decimal_2(out, event[SeqEvent::data1]);
        out = write_literal(out, " *");
    }
    if (measure_starts(flags)) out = write_literal(out, " (start)");
    return out;
}

// Shows the record as four raw bytes in stored order, so that a kind without a case of its own
// still leaves its data in the dump. The line takes 7 + 4 * 3 = 19 characters before its break.
char* write_other(char* out, const std::uint8_t* event) {
    out = write_literal(out, "  OTHER");
    for (std::size_t i = 0; i < SeqEvent::size; ++i) {
        *out++ = ' ';
        out = write_hex(out, event[i], 2);
    }
    return out;
}

// Every event but a note.
char* write_control_event(char* out, const EventFragments& pieces, const std::uint8_t* event) {
    const std::uint16_t word_a = read_u16le(event + SeqEvent::word_a);
    const std::uint16_t word_b = read_u16le(event + SeqEvent::word_b);
    // The kind bits, not event_kind: byte 1 is known to be no note here, and
    // a switch over the bits costs fewer instructions per event.
    switch (event[SeqEvent::kind_byte] & SeqEvent::kind_bits) {
        // The bend is put together from the two data bytes, while aftertouch and program take
        // word_b as one signed number.
        case kind_code(EventKind::pitch): {
            out = write_position_label(out, pieces, word_a, "PITCH");
            return write_decimal_width(out, shown_pitch_bend(event[SeqEvent::data1], event[SeqEvent::data2]), 3);
        }
        case kind_code(EventKind::aftertouch):
            out = write_position_label(out, pieces, word_a, "AFTT");
            return write_decimal_width(out, as_signed(word_b), 3);
        case kind_code(EventKind::program):
            out = write_position_label(out, pieces, word_a, "PROG");
            return write_chars(out, program_text(as_signed(word_b)));
        case kind_code(EventKind::controller):
            return write_byte_values(write_position_label(out, pieces, word_a, "CTRL"), pieces, event);
        case kind_code(EventKind::poly):
            return write_byte_values(write_position_label(out, pieces, word_a, "POLY"), pieces, event);
        case kind_code(EventKind::measure):
            return write_measure(out, pieces, event, word_a);
        case kind_code(EventKind::end_track):
            // This line carries no position, only the signed value of word_b.
            out = write_literal(out, "** END TRACK ** ");
            return write_decimal(out, as_signed(word_b));
        default:
            return write_other(out, event);
    }
}

// Notes, most of any style's events, are told apart first: every byte 1
// from 0x80 up is a note, whatever its low bits.
inline char* write_event(char* out, const EventFragments& pieces, const std::uint8_t* event) {
    if ((event[SeqEvent::kind_byte] & SeqEvent::note_flag) == 0) return write_control_event(out, pieces, event);
    return write_note(out, pieces, read_u16le(event + SeqEvent::word_a), read_u16le(event + SeqEvent::word_b));
}

// A piece's text from a formatter's result, cut to the piece's width.
template <std::size_t N>
void set_piece(FragmentTable<N>& table, std::size_t index, const char* begin, const char* end) {
    // The cut keeps the copy inside the 8-byte row and the stored length at 8 or less, so
    // write_fragment never moves past the bytes it has copied.
    const auto length = std::min(static_cast<std::size_t>(end - begin), fragment_width);
    std::memcpy(table.text[index], begin, length);
    table.length[index] = static_cast<std::uint8_t>(length);
}

EventFragments make_event_fragments(NoteNaming naming) {
    // Zeroed, so that the bytes behind a short piece have a value when write_fragment copies the
    // whole row.
    EventFragments pieces{};
    // Scratch for one piece at a time. Older characters may remain behind end, but the copies
    // below stop at the piece's own length.
    char text[event_line_room];
    for (std::size_t t = 0; t < tick_values; ++t) {
        const auto tick = static_cast<std::uint16_t>(t);
        // 2 blanks + 5 characters + 1 blank fill the row exactly, which is why positions needs no
        // length table.
        char* end = write_literal(text, "  ");
        end = write_right_aligned(end, position_text(tick), 5);
        *end++ = ' ';
        std::memcpy(pieces.positions[t], text, std::min(static_cast<std::size_t>(end - text), fragment_width));
        end = write_chars(text, duration_text(tick));
        set_piece(pieces.durations, t, text, end);
    }
    for (std::size_t n = 0; n < note_values; ++n) {
        // C4 becomes "C4 " and then "C4    V", 7 characters. A name of four characters still fits
        // the row; a longer one would push the V out.
        char* end = write_left_aligned(text, event_note_text(n, naming), 3);
        end = write_literal(end, "   V");
        set_piece(pieces.notes, n, text, end);
    }
    for (std::size_t v = 0; v < tact_values; ++v) {
        char* end = write_chars(text, tact_text(static_cast<std::int16_t>(v)));
        *end++ = ' ';
        set_piece(pieces.tacts, v, text, end);
    }
    for (std::size_t v = 0; v < byte_values; ++v) {
        // 7 becomes "007 ". No value up to 255 needs more than three digits, so the fixed length
        // of 4 holds for the whole table.
        char* end = write_decimal_width(text, static_cast<std::int32_t>(v), 3);
        *end = ' ';
        std::memcpy(pieces.bytes[v], text, byte_field_length);
    }
    for (std::size_t v = 0; v < velocity_values; ++v) {
        char* end = write_event_velocity(text, static_cast<std::uint8_t>(v));
        // The returned end is not needed: three digits and two blanks make every velocity piece 5
        // characters long.
        write_literal(end, "  ");
        std::memcpy(pieces.velocities[v], text, velocity_field_length);
    }
    return pieces;
}

}  // namespace

const char* event_note_text(std::size_t note, NoteNaming naming) {
    return note_octave_text_in(static_cast<std::int16_t>(note), note_octave_offset, naming);
}

char* write_event_velocity(char* out, std::uint8_t stored) {
    return write_decimal_width(out, shown_velocity(stored), 3);
}

const EventFragments& event_fragments() {
    return event_fragments(NoteNaming::german);
}

// Each naming has its own static table, built when it is first asked for, so a run that uses one
// naming doesn't pay for the other. The reference stays good until the program ends, which lets a
// TextSink hold on to it.
const EventFragments& event_fragments(NoteNaming naming) {
    if (naming == NoteNaming::english) {
        static const EventFragments english = make_event_fragments(NoteNaming::english);
        return english;
    }
    static const EventFragments german = make_event_fragments(NoteNaming::german);
    return german;
}

// The line break goes over the first surplus byte of the last piece. No terminator is written; the
// returned position is the only mark of the line's end.
char* write_event_line(char* out, const EventFragments& pieces, const std::uint8_t* event) {
    char* end = write_event(out, pieces, event);
    *end++ = '\n';
    return end;
}

// Lines are packed without gaps: each starts where the last one ended, over its surplus bytes.
// Only the final line's surplus remains behind the returned position, which is why the room is
// counted in full lines. A count of 0 returns out unchanged.
char* write_event_lines(char* out, const EventFragments& pieces, const std::uint8_t* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out = write_event_line(out, pieces, records + SeqEvent::size * i);
    return out;
}

// Goes to the stream directly, not through a TextBuffer, so text still waiting in a buffer for the
// same stream has to be flushed before this call.
void print_event(std::FILE* out, const std::uint8_t* event) {
    char line[event_line_room];
    write_output(out, line, write_event_line(line, event_fragments(), event));
}

}  // namespace sty
