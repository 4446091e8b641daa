// The event line: one line per 4-byte record, by kind.
#include <sty/format/format.h>

#include "format/writers.h"
#include "record/bytes.h"
#include "text/text.h"

namespace sty {

namespace {

enum EventKind : std::uint8_t {
    kind_pitch = 0x10,
    kind_aftertouch = 0x20,
    kind_program = 0x30,
    kind_controller = 0x40,
    kind_poly = 0x50,
    kind_measure = 0x60,
    kind_end_track = 0x70,
};

constexpr std::uint8_t note_flag = 0x80;
constexpr std::uint16_t tick_mask = 0x1FF;      // 9-bit positions and durations
constexpr std::uint16_t measure_mask = 0x3FF;   // 10-bit measure number
constexpr std::uint8_t velocity_mask = 0x7E;    // twice the stored half velocity
constexpr std::uint8_t measure_tact_mask = 0x3F;
constexpr std::uint8_t measure_pattern_flag = 0x80;
constexpr std::uint8_t measure_start_flag = 0x40;
constexpr std::int16_t note_octave_offset = -1;  // note 60 is C4

std::int16_t as_signed(std::uint16_t word) {
    return static_cast<std::int16_t>(word);
}

// "  %5s LABEL " with the event's position.
char* write_position_label(char* out, std::uint16_t word_a, const char* label) {
    *out++ = ' ';
    *out++ = ' ';
    out = write_right_aligned(out, position_text(word_a & tick_mask), 5);
    *out++ = ' ';
    out = write_chars(out, label);
    *out++ = ' ';
    return out;
}

// "%03d %03d" with bytes 2 and 3, the two values of CTRL and POLY events.
char* write_byte_values(char* out, const std::uint8_t* event) {
    out = write_decimal_width(out, event[2], 3);
    *out++ = ' ';
    return write_decimal_width(out, event[3], 3);
}

char* write_note(char* out, const std::uint8_t* event, std::uint16_t word_a, std::uint16_t word_b) {
    // Position and duration share one text buffer: the position is copied
    // into the line before the duration is formatted.
    *out++ = ' ';
    *out++ = ' ';
    out = write_right_aligned(out, position_text(word_a & tick_mask), 5);
    *out++ = ' ';
    out = write_left_aligned(
        out, note_octave_text(static_cast<std::int16_t>(event[3] >> 1), note_octave_offset), 3);
    out = write_chars(out, "   V");
    out = write_decimal_width(out, event[1] & velocity_mask, 3);
    *out++ = ' ';
    *out++ = ' ';
    return write_chars(out, duration_text(word_b & tick_mask));
}

char* write_measure(char* out, const std::uint8_t* event, std::uint16_t word_a) {
    out = write_chars(out, "  MEASURE ");
    out = write_decimal(out, (word_a & measure_mask) + 1);
    out = write_chars(out, " at beat of ");
    out = write_chars(out, tact_text(event[3] & measure_tact_mask));
    *out++ = ' ';
    if ((event[3] & measure_pattern_flag) != 0) {
        out = write_chars(out, "* PATTERN ");
        out = write_decimal_2(out, event[2]);
        out = write_chars(out, " *");
    }
    if ((event[3] & measure_start_flag) != 0) out = write_chars(out, " (start)");
    return out;
}

char* write_other(char* out, const std::uint8_t* event) {
    out = write_chars(out, "  OTHER");
    for (int i = 0; i < 4; ++i) {
        *out++ = ' ';
        out = write_hex(out, event[i], 2);
    }
    return out;
}

char* write_event(char* out, const std::uint8_t* event) {
    const std::uint16_t word_a = read_u16le(event + SeqEvent::word_a);
    const std::uint16_t word_b = read_u16le(event + SeqEvent::word_b);
    switch (static_cast<std::uint8_t>(event[SeqEvent::kind_byte] & 0xF0)) {
        case kind_pitch: {
            // Byte 2 gives the low seven bits, byte 3 the bits from 7 up; the
            // two overlap when byte 2 is 128 or more.
            const auto bend = static_cast<std::uint16_t>(event[3] * 128u + event[2]);
            out = write_position_label(out, word_a, "PITCH");
            return write_decimal_width(out, as_signed(bend), 3);
        }
        case kind_aftertouch:
            out = write_position_label(out, word_a, "AFTT");
            return write_decimal_width(out, as_signed(word_b), 3);
        case kind_program:
            out = write_position_label(out, word_a, "PROG");
            return write_chars(out, program_text(as_signed(word_b)));
        case kind_controller:
            return write_byte_values(write_position_label(out, word_a, "CTRL"), event);
        case kind_poly:
            return write_byte_values(write_position_label(out, word_a, "POLY"), event);
        case kind_measure:
            return write_measure(out, event, word_a);
        case kind_end_track:
            out = write_chars(out, "** END TRACK ** ");
            return write_decimal(out, as_signed(word_b));
        default:
            if ((event[SeqEvent::kind_byte] & note_flag) != 0) return write_note(out, event, word_a, word_b);
            return write_other(out, event);
    }
}

}  // namespace

char* write_event_line(char* out, const std::uint8_t* event) {
    char* end = write_event(out, event);
    *end++ = '\n';
    return end;
}

char* write_event_lines(char* out, const std::uint8_t* records, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out = write_event_line(out, records + SeqEvent::size * i);
    return out;
}

void print_event(std::FILE* out, const std::uint8_t* event) {
    char line[event_line_room];
    write_output(out, line, write_event_line(line, event));
}

}  // namespace sty
