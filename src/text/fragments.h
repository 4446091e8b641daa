// The pieces of an event line that take most of the dump's time, as texts
// made once from the formatters: every 9-bit position and duration, every
// note number, velocity, time signature and byte value an event can hold,
// each with the blanks around it in the line. An event line is then mostly a
// few copies of 8 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sty/record/record.h>
#include <sty/format/format.h>

namespace sty {

// Every piece is copied as 8 bytes, whatever its length, so that a copy is a
// single store; the bytes past its length are overwritten by what follows.
inline constexpr std::size_t fragment_width = 8;

template <std::size_t N>
struct FragmentTable {
    char text[N][fragment_width];
    std::uint8_t length[N];
};

// The values the pieces are made for: 9-bit positions and durations; note
// numbers, bits 1 to 7 of byte 3; velocities, bits 1 to 6 of byte 1 (an even
// number from 0 to 126); a measure marker's time signature, bits 0 to 5 of
// byte 3; bytes.
inline constexpr std::size_t tick_values = SeqEvent::tick_bits + 1, note_values = note_number(0xFFFF) + 1,
                             velocity_values = highest_stored_velocity + 1,
                             tact_values = SeqEvent::measure_tact_bits + 1, byte_values = 256;
static_assert(tick_values == 512 && note_values == 128 && velocity_values == 64 && tact_values == 64);

struct EventFragments {
    // "  %5s " with the position's text: always 8 characters, since no
    // position text is longer than five.
    char positions[tick_values][fragment_width];
    // "%-3s   V" with the note's text (note 60 is C4).
    FragmentTable<note_values> notes;
    // "%03d  " with the velocity: always 5 characters.
    char velocities[velocity_values][fragment_width];
    // "%s" with the duration's text.
    FragmentTable<tick_values> durations;
    // "%s " with the time signature's text.
    FragmentTable<tact_values> tacts;
    // "%03d " with the byte: always 4 characters.
    char bytes[byte_values][fragment_width];
};

// The pieces, made on the first call; the same table for the whole run. The
// plain form names notes as the keyboard does.
const EventFragments& event_fragments();
const EventFragments& event_fragments(NoteNaming naming);

// Copies a piece and returns the position after its length; 8 bytes of room
// are needed at out.
inline char* write_fragment(char* out, const char* text, std::size_t length) {
    std::memcpy(out, text, fragment_width);
    return out + length;
}

}  // namespace sty
