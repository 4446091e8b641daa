// Formatters the dump prints with: notes, keys, names of parts, elements and
// chord variations, time signatures, pan, program numbers, beats and ticks.
#include "format/writers.h"
#include "format/program_chars.h"
#include <sty/format/format.h>
#include <sty/record/record.h>

namespace sty {

namespace {

// Letter of each pitch class; a black key takes the letter of the white key
// below it.
constexpr char pitch_letters[12] = {'C', 'C', 'D', 'D', 'E', 'F',
                                    'F', 'G', 'G', 'A', 'A', 'H'};
constexpr int pitch_b = 11;
constexpr char english_b = 'B';
constexpr bool pitch_is_sharp[12] = {false, true,  false, true,  false, false,
                                     true,  false, true,  false, true,  false};

// The letter of each bank, by ProgramBank; the drum kits also bring their
// own second letter.
constexpr char bank_letters[] = {'A', 'B', 'C', 'D', 'D', '?'};

// Indices from this one on name no chord variation, not even by the rule of
// the short elements.
constexpr int cv_label_limit = chord_sequence_count;

// Negative indices take the rule of the short elements, their distance from
// the first short one wrapping as a 16-bit value.
ChordVariationPlace negative_cv_place(std::int16_t i) {
    const auto short_index = static_cast<std::int16_t>(static_cast<std::uint16_t>(i - first_short_variation));
    return {short_index / short_element_variations + long_element_count, short_index % short_element_variations};
}

char note_buffer[3];
char note_octave_buffer[10];
char key_buffer[4];
char cv_buffer[20];
// Sized for any two int fields of a signature ("-2147483648/-2147483648"),
// though the codes give at most 16/16.
char tact_buffer[2 * 11 + 2];
char pan_buffer[8];
char program_buffer[4];
char tick_buffer[8];

}  // namespace

char note_letter(std::int16_t n) {
    return note_letter_in(n, NoteNaming::german);
}

char note_letter_in(std::int16_t n, NoteNaming naming) {
    const int p = n % 12;
    if (p < 0) return '?';
    return naming == NoteNaming::english && p == pitch_b ? english_b : pitch_letters[p];
}

int is_sharp_note(std::int16_t n) {
    const int p = n % 12;
    return p >= 0 && pitch_is_sharp[p] ? 1 : 0;
}

const char* note_text(std::int16_t n) {
    return note_text_in(n, NoteNaming::german);
}

const char* note_text_in(std::int16_t n, NoteNaming naming) {
    const auto p = static_cast<std::int16_t>(n % 12);
    char* out = note_buffer;
    *out++ = note_letter_in(p, naming);
    if (is_sharp_note(p) != 0) *out++ = '#';
    *out = '\0';
    return note_buffer;
}

const char* note_octave_text(std::int16_t n, std::int16_t octave_offset) {
    return note_octave_text_in(n, octave_offset, NoteNaming::german);
}

const char* note_octave_text_in(std::int16_t n, std::int16_t octave_offset, NoteNaming naming) {
    // The octave is a 16-bit value: a sum past its range wraps.
    const auto octave = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(n / 12 + octave_offset));
    char* out = write_text(note_octave_buffer, note_text_in(n, naming));
    *write_decimal(out, octave) = '\0';
    return note_octave_buffer;
}

const char* key_text(std::int16_t k) {
    return key_text_in(k, NoteNaming::german);
}

const char* key_text_in(std::int16_t k, NoteNaming naming) {
    // Bit 0 is the minor flag, the rest of the byte the key note.
    const auto note = static_cast<std::int16_t>(k / 2);
    char* out = key_buffer;
    *out++ = note_letter_in(note, naming);
    if (is_sharp_note(note) != 0) *out++ = '#';
    if (k % 2 == 1) *out++ = 'm';
    *out = '\0';
    return key_buffer;
}

const char* element_text(std::int16_t e) {
    return e >= 0 && e < element_count ? element_names[static_cast<std::size_t>(e)] : "styelement???";
}

const char* cv_label(std::int16_t i) {
    if (i >= cv_label_limit) return "???";
    const ChordVariationPlace place = i >= 0 ? chord_variation_place(i) : negative_cv_place(i);
    const int cv = place.number;
    // "%-7s CV%d": the element name left-aligned in seven columns.
    char* out = write_text(cv_buffer, element_text(static_cast<std::int16_t>(place.element)));
    while (out < cv_buffer + 7) *out++ = ' ';
    *out++ = ' ';
    *out++ = 'C';
    *out++ = 'V';
    *write_decimal(out, cv + 1) = '\0';
    return cv_buffer;
}

const char* part_text(std::int16_t p) {
    return p >= 0 && p < part_count ? part_name(static_cast<Part>(p)) : "Tr??";
}

const char* tact_text(std::int16_t v) {
    const TimeSignature signature = time_signature_of(v);
    if (signature.numerator == 0) return "?/?";
    char* out = write_decimal(tact_buffer, signature.numerator);
    *out++ = '/';
    *write_decimal(out, signature.denominator) = '\0';
    return tact_buffer;
}

const char* resolution_text(std::int16_t v) {
    return (v & StyleBlock::low_resolution_bit) != 0 ? "Low" : "High";
}

const char* on_off_text(std::int16_t v) {
    return v != 0 ? "ON " : "OFF";
}

const char* pan_text(std::int16_t v) {
    // L15 to L01, centre, R01 upward; the program's pan and off are special
    // settings.
    if (v < 0) return "???";
    if (v == centre_pan) return "CNT";
    if (v == program_pan) return "PRG";
    if (v == off_pan) return "OFF";
    const bool left = v < centre_pan;
    pan_buffer[0] = left ? 'L' : 'R';
    *write_decimal_2(pan_buffer + 1, left ? centre_pan - v : v - centre_pan) = '\0';
    return pan_buffer;
}

void write_program_chars(std::int16_t v, char* out) {
    const ProgramBank bank = program_bank(static_cast<std::uint16_t>(v));
    out[0] = bank_letters[static_cast<std::size_t>(bank)];
    if (bank == ProgramBank::drum_kit) {
        // The drum kits number their programs with one digit.
        out[1] = 'r';
    } else if (bank == ProgramBank::none) {
        out[1] = '?';
    } else {
        out[1] = char_at('1', (v / 8) % 8);
    }
    out[2] = char_at('1', v % 8);
}

const char* program_text(std::int16_t v) {
    write_program_chars(v, program_buffer);
    program_buffer[3] = '\0';
    return program_buffer;
}

const char* tick_text(std::uint16_t t, std::int16_t is_position) {
    // 510 ticks is the tie mark; as a length, so is 254.
    if (t == 510 || (t == 254 && is_position == 0)) return "TIE";
    const int beat = t / ticks_per_quarter + (is_position != 0 ? 1 : 0);
    char* out = write_decimal(tick_buffer, beat);
    *out++ = '.';
    *write_decimal_2(out, t % ticks_per_quarter) = '\0';
    return tick_buffer;
}

const char* position_text(std::uint16_t t) {
    return tick_text(t, 1);
}

const char* duration_text(std::uint16_t t) {
    return tick_text(t, 0);
}

}  // namespace sty
