// The vocabulary's words read back (words.h): each parser undoes its
// formatter in vocabulary.cc, character by character, and accepts nothing
// that the formatter would not write.
#include <sty/format/words.h>

#include <sty/record/record.h>
#include <sty/record/units.h>

#include "format/program_chars.h"
#include "format/writers.h"

namespace sty {

namespace {

constexpr std::int32_t lowest_word = -32768;
constexpr std::int32_t highest_word = 32767;
constexpr std::int32_t highest_unsigned_word = 0xFFFF;
constexpr std::int32_t tie_ticks = 510;
constexpr std::int32_t short_tie_ticks = 254;  // a tie as a duration only

constexpr WordValue no_word() { return {}; }
constexpr WordValue one(std::int32_t value) { return {true, WordSet::one, value, 0}; }
constexpr WordValue some(WordSet set, std::int32_t detail = 0) { return {true, set, 0, detail}; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number that "%d" writes as text, if it is one: an optional minus sign
// and digits without leading zeros, no "-0", within the 16-bit range or,
// unsigned, up to 0xFFFF.
bool read_decimal(std::string_view text, std::int32_t& value) {
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    // Six digits reach past any 16-bit value without overflowing.
    if (text.empty() || text.size() > 6) return false;
    if (text.front() == '0' && (text.size() > 1 || negative)) return false;
    std::int32_t magnitude = 0;
    for (const char c : text) {
        if (!is_digit(c)) return false;
        magnitude = magnitude * 10 + (c - '0');
    }
    value = negative ? -magnitude : magnitude;
    return value >= lowest_word && value <= highest_unsigned_word;
}

// The non-negative number that "%02d" writes: two digits at least, and a
// leading zero only where the number has one digit.
bool read_decimal_2(std::string_view text, std::int32_t& value) {
    if (text.size() < 2 || (text.size() > 2 && text.front() == '0') || text.front() == '-') return false;
    return read_decimal(text.front() == '0' ? text.substr(1) : text, value);
}

// The pitch class (0 to 11) whose name is text, in naming: a letter and a
// sharp where the note has one.
bool read_pitch(std::string_view text, NoteNaming naming, std::int32_t& pitch) {
    for (std::int16_t p = 0; p < 12; ++p) {
        const bool sharp = is_sharp_note(p) != 0;
        if (text.size() != (sharp ? 2u : 1u) || text[0] != note_letter_in(p, naming)) continue;
        if (sharp && text[1] != '#') continue;
        pitch = p;
        return true;
    }
    return false;
}

// The offset from '1' of a program digit, which the formatter steps through
// the character set with: '1' to '8' for 0 to 7, '0' to '*' below.
constexpr std::int32_t program_digit(char c) { return static_cast<std::int32_t>(static_cast<std::uint8_t>(c)) - '1'; }

// The program word's text in its three characters, as program_text makes
// it; used to read a text back by trying the few words that could write it.
struct ProgramChars {
    char bank, group, number;
};

ProgramChars program_chars(std::int16_t v) {
    char text[3];
    write_program_chars(v, text);
    return {text[0], text[1], text[2]};
}

int hex_digit(char c) {
    if (is_digit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool WordValue::could_be(std::int64_t v) const {
    if (!ok) return false;
    // As the formatters take it: a signed word, and a tick an unsigned one.
    const auto word = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
    const auto tick = static_cast<std::uint16_t>(v);
    switch (set) {
        case WordSet::one: return v == value;
        case WordSet::no_signature: return !names_time_signature(word);
        case WordSet::negative_pan: return word < 0;
        case WordSet::no_bank:
            return program_bank(static_cast<std::uint16_t>(word)) == ProgramBank::none && word % 8 == detail;
        case WordSet::no_key_note: return (word / 2) % 12 < 0;
        case WordSet::no_note: return word % 12 < 0 && word / 12 == detail;
        case WordSet::tie: return tick == tie_ticks || (detail == 0 && tick == short_tie_ticks);
    }
    return false;
}

WordValue parse_note_octave_text(std::string_view word, std::int16_t octave_offset, NoteNaming naming) {
    // The name is one letter and perhaps a sharp; the octave follows.
    std::size_t name_length = word.size() >= 2 && word[1] == '#' ? 2 : 1;
    if (word.size() <= name_length) return no_word();
    std::int32_t octave = 0;
    if (!read_decimal(word.substr(name_length), octave) || octave > highest_word) return no_word();
    // The octave is the quotient plus the offset, wrapped to 16 bits; the
    // quotient of a 16-bit note lies within +-2730, so one quotient fits.
    const auto quotient =
        static_cast<std::int32_t>(static_cast<std::int16_t>(static_cast<std::uint16_t>(octave - octave_offset)));
    if (quotient < lowest_word / 12 || quotient > highest_word / 12) return no_word();
    if (word[0] == '?') {
        // A note with a negative remainder: the quotient is 0 or less.
        return name_length == 1 && quotient <= 0 ? some(WordSet::no_note, quotient) : no_word();
    }
    std::int32_t pitch = 0;
    if (!read_pitch(word.substr(0, name_length), naming, pitch)) return no_word();
    // Below 0 only the multiples of 12 are named, as C.
    if (quotient < 0 && pitch != 0) return no_word();
    const std::int32_t note = quotient * 12 + pitch;
    return note <= highest_word ? one(note) : no_word();
}

WordValue parse_key_text(std::string_view word, NoteNaming naming) {
    if (word == "?") return some(WordSet::no_key_note);
    const bool minor = !word.empty() && word.back() == 'm';
    if (minor) word.remove_suffix(1);
    std::int32_t pitch = 0;
    if (!read_pitch(word, naming, pitch)) return no_word();
    return one(2 * pitch + (minor ? 1 : 0));
}

WordValue parse_tact_text(std::string_view word) {
    if (word == "?/?") return some(WordSet::no_signature);
    const std::size_t slash = word.find('/');
    if (slash == std::string_view::npos) return no_word();
    std::int32_t numerator = 0;
    std::int32_t denominator = 0;
    if (!read_decimal(word.substr(0, slash), numerator) || !read_decimal(word.substr(slash + 1), denominator)) {
        return no_word();
    }
    const int code = time_signature_code({numerator, denominator});
    return code >= 0 ? one(code) : no_word();
}

WordValue parse_resolution_text(std::string_view word) {
    if (word == "Low") return one(StyleBlock::low_resolution_bit);
    if (word == "High") return one(0);
    return no_word();
}

WordValue parse_pan_text(std::string_view word) {
    if (word == "???") return some(WordSet::negative_pan);
    if (word == "CNT") return one(centre_pan);
    if (word == "PRG") return one(program_pan);
    if (word == "OFF") return one(off_pan);
    std::int32_t distance = 0;
    if (word.empty() || !read_decimal_2(word.substr(1), distance) || distance == 0) return no_word();
    if (word[0] == 'L') return distance <= centre_pan ? one(centre_pan - distance) : no_word();
    if (word[0] != 'R') return no_word();
    const std::int32_t pan = centre_pan + distance;
    // PRG and OFF stand where R16 and R240 would.
    return pan <= highest_word && pan != program_pan && pan != off_pan ? one(pan) : no_word();
}

WordValue parse_program_text(std::string_view word) {
    if (word.size() != 3) return no_word();
    if (word[0] == '?' && word[1] == '?') {
        const std::int32_t number = program_digit(word[2]);
        return number >= -7 && number <= 7 ? some(WordSet::no_bank, number) : no_word();
    }
    // The text depends on the bank bits, bits 0 to 5 and the sign bit only:
    // of the 2 x 64 words of a bank with the other bits zero, the first
    // that writes the text is the canonical one, the non-negative ones first.
    constexpr std::uint16_t banks[] = {bank_a, bank_b, bank_c, bank_d, drum_kit_bank};
    for (const std::uint16_t bank : banks) {
        if (program_chars(static_cast<std::int16_t>(bank)).bank != word[0]) continue;
        for (const std::uint16_t sign : {std::uint16_t{0}, program_sign_bit}) {
            for (std::uint16_t low = 0; low < 64; ++low) {
                const auto v = static_cast<std::int16_t>(static_cast<std::uint16_t>(sign | bank | low));
                const ProgramChars chars = program_chars(v);
                if (chars.bank == word[0] && chars.group == word[1] && chars.number == word[2]) {
                    return one(v);
                }
            }
        }
    }
    return no_word();
}

WordValue parse_tick_text(std::string_view word, std::int16_t is_position) {
    if (word == "TIE") return some(WordSet::tie, is_position != 0 ? 1 : 0);
    const std::size_t point = word.find('.');
    if (point == std::string_view::npos) return no_word();
    std::int32_t beat = 0;
    std::int32_t ticks = 0;
    if (!read_decimal(word.substr(0, point), beat) || !read_decimal_2(word.substr(point + 1), ticks)) return no_word();
    if (is_position != 0) --beat;  // positions count beats from 1
    if (beat < 0 || ticks >= ticks_per_quarter) return no_word();
    const std::int32_t t = beat * ticks_per_quarter + ticks;
    // The tie values are written TIE, never as beats.
    const bool tie = t == tie_ticks || (is_position == 0 && t == short_tie_ticks);
    return t <= highest_unsigned_word && !tie ? one(t) : no_word();
}

WordValue parse_position_text(std::string_view word) { return parse_tick_text(word, 1); }
WordValue parse_duration_text(std::string_view word) { return parse_tick_text(word, 0); }

const char* author_text(std::int16_t author) {
    if (author >= 0 && author <= highest_author) return author_names[static_cast<std::size_t>(author)];
    return "";
}

WordValue parse_author_text(std::string_view word) {
    for (std::size_t a = 0; a < author_names.size(); ++a) {
        if (word == author_names[a]) return one(static_cast<std::int32_t>(a));
    }
    return no_word();
}

namespace {
// Two hex digits a byte, and the terminator.
char ramadr_buffer[2 * address_display_order.size() + 1];
}  // namespace

const char* ramadr_text(std::uint8_t first, std::uint8_t second, std::uint8_t third) {
    const std::uint8_t bytes[] = {first, second, third};
    char* out = ramadr_buffer;
    for (const std::size_t byte : address_display_order) out = write_hex(out, bytes[byte], 2);
    *out = '\0';
    return ramadr_buffer;
}

WordValue parse_ramadr_text(std::string_view word) {
    if (word.size() != 6) return no_word();
    // The bytes in the order they are written, each at its place in the
    // file: byte i is bits 8i to 8i + 7 of the value.
    std::int32_t packed = 0;
    for (std::size_t i = 0; i < address_display_order.size(); ++i) {
        const int high = hex_digit(word[2 * i]);
        const int low = hex_digit(word[2 * i + 1]);
        if (high < 0 || low < 0) return no_word();
        packed |= (high * 16 + low) << (8 * address_display_order[i]);
    }
    return one(packed);
}

}  // namespace sty
