// The units and the vocabulary of a style file's values, each rule once:
// how a stored byte becomes the value a musician reads (a tempo, a velocity,
// a time signature, a bank), which bit of a switch byte belongs to which
// part, and how elements, chord variations, parts and runs are numbered and
// named. Every output asks these rules rather than keeping its own copy.
// Everything here is constexpr and allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sty {

// Tempo: the block stores the tempo in beats per minute less 30, so one byte
// holds 30 to 285.
inline constexpr int tempo_offset = 30;
inline constexpr int lowest_tempo = tempo_offset;
inline constexpr int highest_tempo = 255 + tempo_offset;

constexpr int shown_tempo(std::uint8_t stored) { return stored + tempo_offset; }
// bpm from lowest_tempo to highest_tempo.
constexpr std::uint8_t stored_tempo(int bpm) { return static_cast<std::uint8_t>(bpm - tempo_offset); }

// Numbers that the file counts from 0 and a musician from 1: a part's
// wrap-around point, an element table's values, a measure.
inline constexpr int counted_from_one = 1;

// Velocity: a note stores half its velocity in six bits, so velocities are
// the even numbers from 0 to 126.
inline constexpr int velocity_scale = 2;
inline constexpr int highest_stored_velocity = 0x3F;
inline constexpr int highest_velocity = highest_stored_velocity * velocity_scale;

constexpr int shown_velocity(std::uint8_t stored) { return stored * velocity_scale; }
// velocity: an even number from 0 to highest_velocity.
constexpr std::uint8_t stored_velocity(int velocity) { return static_cast<std::uint8_t>(velocity / velocity_scale); }

// Notes: a note number's octave is its quotient by 12 less 1, so that note
// 60 is C4 and note 0 is C-1.
inline constexpr std::int16_t note_octave_offset = -1;

// Pitch bend: byte 2 gives the low seven bits and byte 3 the bits from 7 up,
// so the two overlap when byte 2 is 128 or more; the 16-bit sum is shown as
// a signed number.
constexpr std::uint16_t pitch_bend_word(std::uint8_t lsb, std::uint8_t msb) {
    return static_cast<std::uint16_t>(msb * 128u + lsb);
}
constexpr std::int16_t shown_pitch_bend(std::uint8_t lsb, std::uint8_t msb) {
    return static_cast<std::int16_t>(pitch_bend_word(lsb, msb));
}
// MIDI's bend holds a word of 0 to 16383, whose low seven bits go first.
inline constexpr std::uint16_t highest_midi_pitch_bend = 0x3FFF;

// Wrap-around points and the values of the element tables are stored less
// 1, and shown from 1: a byte holds 1 to 256.
inline constexpr int shown_from_one = 1;

constexpr int shown_wrap_point(std::uint8_t stored) { return stored + shown_from_one; }
constexpr int shown_element_value(std::uint8_t stored) { return stored + shown_from_one; }
// shown: 1 to 256.
constexpr std::uint8_t stored_from_one(int shown) { return static_cast<std::uint8_t>(shown - shown_from_one); }

// Time signatures. A code counts beats of one note value from 1: codes 16 to
// 24 are 1/4 to 9/4, 32 to 47 are 1/8 to 16/8, 48 to 63 are 1/16 to 16/16.
// Every other code (0 to 15, 25 to 31, 64 and up) names no signature.
struct TimeSignature {
    int numerator = 0;    // 0 when the code names no signature
    int denominator = 0;  // 4, 8 or 16
    bool operator==(const TimeSignature&) const = default;
};

struct TimeSignatureCodes {
    int first_code;  // the code of 1/denominator
    int count;       // the numerators run from 1 to count
    int denominator;
};
inline constexpr std::array<TimeSignatureCodes, 3> time_signature_codes = {{{16, 9, 4}, {32, 16, 8}, {48, 16, 16}}};

constexpr TimeSignature time_signature_of(int code) {
    for (const TimeSignatureCodes& range : time_signature_codes) {
        if (code >= range.first_code && code < range.first_code + range.count) {
            return {code - range.first_code + 1, range.denominator};
        }
    }
    return {};
}

constexpr bool names_time_signature(int code) { return time_signature_of(code).numerator != 0; }

// The code of a signature, or -1 when no code holds it (5/2, 10/4, 3/32).
constexpr int time_signature_code(TimeSignature signature) {
    for (const TimeSignatureCodes& range : time_signature_codes) {
        if (signature.denominator == range.denominator && signature.numerator >= 1 &&
            signature.numerator <= range.count) {
            return range.first_code + signature.numerator - 1;
        }
    }
    return -1;
}

// A compound meter (6/8, 9/8, 12/8, 6/4, 9/4, 6/16 ...) groups its notes in
// threes: its beat is a dotted note of three denominator units. Every other
// meter beats once per unit. 6/4 and 9/4 are compound whatever their note
// value: 6/4 is written for two dotted halves a measure (compound duple),
// as 6/8 is for two dotted quarters; music that counts six quarters is
// mostly written in 3/2. This one rule gives the dump's library users, the
// MIDI export's metronome clicks and the page's beat lines their beat.
constexpr bool is_compound(TimeSignature signature) {
    return signature.numerator > 3 && signature.numerator % 3 == 0;
}

constexpr int units_per_beat(TimeSignature signature) { return is_compound(signature) ? 3 : 1; }

// Ticks: a run counts 96 ticks to the quarter note, the beat of the dump's
// positions ("2.48" is tick 48 of beat 2) whatever the time signature.
inline constexpr int ticks_per_quarter = 96;
inline constexpr int quarters_per_whole = 4;

// The ticks of one denominator unit (96 for a quarter, 48 for an eighth),
// of a measure (numerator units) and of a beat (units_per_beat units), for
// the denominators that codes name (4, 8, 16); 0 for the signature of a code
// that names none, {0, 0}.
constexpr std::uint32_t unit_ticks(TimeSignature signature) {
    const bool named = signature.numerator > 0 && signature.denominator > 0;
    return named ? static_cast<std::uint32_t>(quarters_per_whole * ticks_per_quarter / signature.denominator) : 0u;
}
constexpr std::uint32_t measure_ticks(TimeSignature signature) {
    return static_cast<std::uint32_t>(signature.numerator > 0 ? signature.numerator : 0) * unit_ticks(signature);
}
constexpr std::uint32_t beat_ticks(TimeSignature signature) {
    return static_cast<std::uint32_t>(units_per_beat(signature)) * unit_ticks(signature);
}
static_assert(measure_ticks({4, 4}) == 384 && beat_ticks({6, 8}) == 144 && beat_ticks({6, 4}) == 288);

// A style table entry's address: its three bytes written as six hex digits
// in the order of bytes 1, 2 and 0.
inline constexpr std::array<std::size_t, 3> address_display_order = {1, 2, 0};

// Program words. Bits 0 to 2 number the program within its group, bits 3 to
// 5 the group; bits 6, 8 and 9 choose the bank.
inline constexpr std::uint16_t program_bank_bits = 0x340;

enum class ProgramBank : std::uint8_t { a, b, c, d, drum_kit, none };

// The bank bits of each bank; the drum kits (Dr1 to Dr8) number their
// programs without a group. The three other settings of the bank bits with
// bit 9 set name no bank.
inline constexpr std::uint16_t bank_a = 0x000;
inline constexpr std::uint16_t bank_b = 0x040;
inline constexpr std::uint16_t bank_c = 0x100;
inline constexpr std::uint16_t bank_d = 0x140;
inline constexpr std::uint16_t drum_kit_bank = 0x200;

constexpr ProgramBank program_bank(std::uint16_t word) {
    switch (word & program_bank_bits) {
        case bank_a: return ProgramBank::a;
        case bank_b: return ProgramBank::b;
        case bank_c: return ProgramBank::c;
        case bank_d: return ProgramBank::d;
        case drum_kit_bank: return ProgramBank::drum_kit;
        default: return ProgramBank::none;
    }
}

constexpr bool is_drum_kit(std::uint16_t word) { return program_bank(word) == ProgramBank::drum_kit; }

// A word with bit 15 set is a negative program number: it names no bank
// whatever its bank bits say.
inline constexpr std::uint16_t program_sign_bit = 0x8000;

constexpr bool names_bank(std::uint16_t word) {
    return (word & program_sign_bit) == 0 && program_bank(word) != ProgramBank::none;
}

// Volume: 0 to 127; a byte above names no volume.
inline constexpr std::uint8_t highest_volume = 127;

// Pan: 0 to 30 place a part from L15 through the centre, 15, to R15; 31
// takes the pan of the part's program (PRG) and 255 switches it off (OFF).
// Every other byte names no position.
inline constexpr std::uint8_t centre_pan = 15;
inline constexpr std::uint8_t rightmost_pan = 2 * centre_pan;
inline constexpr std::uint8_t program_pan = 31;
inline constexpr std::uint8_t off_pan = 255;

constexpr bool names_pan_position(std::uint8_t pan) { return pan <= program_pan || pan == off_pan; }

// A pan position (0 to 30) as MIDI's pan controller holds it, as the MIDI
// export sends it and the page plays it: 0 (L15) is 1, 15 (CNT) is 64 and
// 30 (R15) is 127, rounded to the nearest.
inline constexpr int midi_pan_centre = 64;
inline constexpr int midi_highest_data = 127;
constexpr std::uint8_t midi_pan(std::uint8_t pan) {
    const int scaled = (pan - centre_pan) * (midi_highest_data - midi_pan_centre);
    const int steps = (scaled >= 0 ? scaled + centre_pan / 2 : scaled - centre_pan / 2) / centre_pan;
    return static_cast<std::uint8_t>(midi_pan_centre + steps);
}
static_assert(midi_pan(0) == 1 && midi_pan(centre_pan) == midi_pan_centre && midi_pan(rightmost_pan) == 127);

// Authors: 0 a user's style, 1 a built-in one, 2 one from a card.
inline constexpr std::uint8_t highest_author = 2;
inline constexpr std::array<const char*, highest_author + 1> author_names = {"USER CREATED STYLE", "BUILT-IN STYLE",
                                                                            "CARD STYLE"};

// Keys of a chord variation: a key byte holds the key note times 2, plus 1
// for minor, so the 12 notes make 24 keys; a byte past them names none.
inline constexpr int key_count = 24;

// Parts, in the order of the block's part sounds and of each chord
// variation's chord sequences.
enum class Part : std::uint8_t { drum, perc, bass, acc1, acc2, acc3 };
inline constexpr int part_count = 6;
inline constexpr std::array<const char*, part_count> part_names = {"DRUM", "PERC", "BASS", "ACC1", "ACC2", "ACC3"};

constexpr const char* part_name(Part part) { return part_names[static_cast<std::size_t>(part)]; }

// The part switches of the note retrigger and tension bytes: a part's switch
// is the bit of its part number, the same in both bytes. The note retrigger
// byte switches BASS to ACC3, the tension byte ACC1 to ACC3; the other bits
// of either byte switch nothing.
constexpr std::uint8_t part_switch(Part part) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(part)); }

inline constexpr std::uint8_t bass_switch = part_switch(Part::bass);
inline constexpr std::uint8_t acc1_switch = part_switch(Part::acc1);
inline constexpr std::uint8_t acc2_switch = part_switch(Part::acc2);
inline constexpr std::uint8_t acc3_switch = part_switch(Part::acc3);
inline constexpr std::uint8_t note_retrigger_switches = bass_switch | acc1_switch | acc2_switch | acc3_switch;
inline constexpr std::uint8_t tension_switches = acc1_switch | acc2_switch | acc3_switch;

constexpr bool is_switched_on(std::uint8_t byte, std::uint8_t part_switch_bit) { return (byte & part_switch_bit) != 0; }

// Elements: the four variations come with six chord variations each, the
// intros, endings and fills with two.
inline constexpr int element_count = 10;
inline constexpr std::array<const char*, element_count> element_names = {
    "Var1", "Var2", "Var3", "Var4", "Intro1", "Intro2", "Ending1", "Ending2", "Fill1", "Fill2"};
inline constexpr int long_element_count = 4;
inline constexpr int long_element_variations = 6;
inline constexpr int short_element_variations = 2;
inline constexpr int first_short_variation = long_element_count * long_element_variations;  // 24
inline constexpr int chord_variation_count =
    first_short_variation + (element_count - long_element_count) * short_element_variations;  // 36

constexpr int chord_variations_of(int element) {
    return element < long_element_count ? long_element_variations : short_element_variations;
}

// Where a chord variation (0 to 35) sits: its element and its number within
// the element, both counted from 0 ("Var2 CV3" is element 1, number 2).
struct ChordVariationPlace {
    int element = 0;
    int number = 0;
    bool operator==(const ChordVariationPlace&) const = default;
};

// variation: 0 or more; past 35 the short elements' rule goes on.
constexpr ChordVariationPlace chord_variation_place(int variation) {
    if (variation < first_short_variation) {
        return {variation / long_element_variations, variation % long_element_variations};
    }
    const int short_index = variation - first_short_variation;
    return {long_element_count + short_index / short_element_variations, short_index % short_element_variations};
}

// element 0 to 9, number below chord_variations_of(element).
constexpr int chord_variation_index(int element, int number) {
    return element < long_element_count
               ? element * long_element_variations + number
               : first_short_variation + (element - long_element_count) * short_element_variations + number;
}

// A chord variation's name in plain words: "Var1 CV1", "Ending2 CV2".
struct ChordVariationName {
    // The longest name, "Ending1 CV2", and its terminator.
    static constexpr std::size_t size = sizeof "Ending1 CV2";
    char text[size] = {};
};

// variation: 0 to 35.
constexpr ChordVariationName chord_variation_name(int variation) {
    ChordVariationName name;
    char* out = name.text;
    const ChordVariationPlace place = chord_variation_place(variation);
    for (const char* c = element_names[static_cast<std::size_t>(place.element)]; *c != '\0'; ++c) *out++ = *c;
    *out++ = ' ';
    *out++ = 'C';
    *out++ = 'V';
    *out++ = static_cast<char>('1' + place.number);
    return name;
}

// Runs. The offset table lists the chord sequences first, six for each
// chord variation, one per part; then the patterns.
enum class RunKind : std::uint8_t { chord_sequence, pattern };

inline constexpr int parts_per_chord_variation = part_count;
inline constexpr int chord_sequence_count = chord_variation_count * parts_per_chord_variation;  // 216
inline constexpr int pattern_count = 100;

// Chord sequence k (0 to 215) plays chord variation k / 6 with part k % 6.
constexpr int chord_sequence_variation(int k) { return k / parts_per_chord_variation; }
constexpr Part chord_sequence_part(int k) { return static_cast<Part>(k % parts_per_chord_variation); }
constexpr int chord_sequence_index(int variation, Part part) {
    return variation * parts_per_chord_variation + static_cast<int>(part);
}

// A run's word in the offset table (0 to 315), and back: its kind and its
// number within the kind.
constexpr RunKind run_kind_of(int word) {
    return word < chord_sequence_count ? RunKind::chord_sequence : RunKind::pattern;
}
constexpr int run_number_of(int word) { return word < chord_sequence_count ? word : word - chord_sequence_count; }
constexpr int run_word(RunKind kind, int number) {
    return kind == RunKind::pattern ? chord_sequence_count + number : number;
}
// How many runs of the kind the offset table holds: its numbers are 0 to
// one less.
constexpr int runs_of_kind(RunKind kind) { return kind == RunKind::pattern ? pattern_count : chord_sequence_count; }

// A run's name in plain words: "Var1 CV1 DRUM", "Ending2 CV2 ACC3",
// "Pattern 07". A number out of its kind's range is named "?".
struct RunName {
    // The longest name, "Ending1 CV2 ACC3", and its terminator.
    static constexpr std::size_t size = sizeof "Ending1 CV2 ACC3";
    char text[size] = {};
};

constexpr RunName run_name(RunKind kind, int number) {
    RunName name;
    char* out = name.text;
    const auto append = [&out](const char* word) {
        while (*word != '\0') *out++ = *word++;
    };
    if (kind == RunKind::pattern) {
        if (number < 0 || number >= pattern_count) {
            append("?");
            return name;
        }
        append("Pattern ");
        *out++ = static_cast<char>('0' + number / 10);
        *out++ = static_cast<char>('0' + number % 10);
        return name;
    }
    if (number < 0 || number >= chord_sequence_count) {
        append("?");
        return name;
    }
    append(chord_variation_name(chord_sequence_variation(number)).text);
    *out++ = ' ';
    append(part_name(chord_sequence_part(number)));
    return name;
}

}  // namespace sty
