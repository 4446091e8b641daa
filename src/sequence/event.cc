#include "sequence/event.h"

#include <cstdio>

#include "driver/bytes.h"
#include "format/format.h"

namespace sty {

namespace {

enum EventKind : std::uint8_t {
    kind_other = 0x00,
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

void print_note(const std::uint8_t* event, std::uint16_t word_a, std::uint16_t word_b) {
    // Position and duration share one text buffer: the position is printed
    // before the duration is formatted.
    std::printf("  %5s %-3s   V%03d", position_text(word_a & tick_mask),
                note_octave_text(static_cast<std::int16_t>(event[3] >> 1), note_octave_offset),
                event[1] & velocity_mask);
    std::printf("  %s", duration_text(word_b & tick_mask));
}

void print_measure(const std::uint8_t* event, std::uint16_t word_a) {
    std::printf("  MEASURE %d at beat of %s ", (word_a & measure_mask) + 1,
                tact_text(event[3] & measure_tact_mask));
    if ((event[3] & measure_pattern_flag) != 0) std::printf("* PATTERN %02d *", event[2]);
    if ((event[3] & measure_start_flag) != 0) std::printf(" (start)");
}

}  // namespace

void print_event(const std::uint8_t* event) {
    const std::uint16_t word_a = read_u16le(event + SeqEvent::word_a);
    const std::uint16_t word_b = read_u16le(event + SeqEvent::word_b);
    const auto kind = static_cast<std::uint8_t>(event[SeqEvent::kind_byte] & 0xF0);
    switch (kind) {
        case kind_pitch: {
            // Byte 2 gives the low seven bits, byte 3 the bits from 7 up; the
            // two overlap when byte 2 is 128 or more.
            const auto bend = static_cast<std::uint16_t>(event[3] * 128u + event[2]);
            std::printf("  %5s PITCH %03d", position_text(word_a & tick_mask), as_signed(bend));
            break;
        }
        case kind_aftertouch:
            std::printf("  %5s AFTT %03d", position_text(word_a & tick_mask), as_signed(word_b));
            break;
        case kind_program:
            std::printf("  %5s PROG %s", position_text(word_a & tick_mask),
                        program_text(as_signed(word_b)));
            break;
        case kind_controller:
            std::printf("  %5s CTRL %03d %03d", position_text(word_a & tick_mask), event[2],
                        event[3]);
            break;
        case kind_poly:
            std::printf("  %5s POLY %03d %03d", position_text(word_a & tick_mask), event[2],
                        event[3]);
            break;
        case kind_measure:
            print_measure(event, word_a);
            break;
        case kind_end_track:
            std::printf("** END TRACK ** %d", as_signed(word_b));
            break;
        default:
            if ((event[SeqEvent::kind_byte] & note_flag) != 0) {
                print_note(event, word_a, word_b);
            } else {
                std::printf("  OTHER %02X %02X %02X %02X", event[0], event[1], event[2], event[3]);
            }
            break;
    }
    std::printf("\n");
}

}  // namespace sty
