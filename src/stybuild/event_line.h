// An event's words compared with the text of their numbers in place, and
// an event read at once from its line in the form stydump writes it.
//
// The line reader mirrors the writer (json/json.cc): its fixed texts are
// the writer's own (json/event_text.h), its fields those of the table of
// event types. The parser still reads every byte and finds every fault of
// the syntax; a line this reads is one the parser reads as the same keys
// and values, so the document reader may pass over the parser's calls for
// the rest of the object. Any other form (blanks of another width, keys in
// another order, an escape, a value out of its range, a word that is not
// the text of its number, the end of the bytes in hand) makes it give up,
// and the object is read token by token, with its faults.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include <sty/record/record.h>

#include "json/event_text.h"
#include "json/fields.h"

namespace sty::document_reading {

// Whether the n bytes at a and at b are the same, n a short text's length:
// compared four, two and one at a time, by loads of a known width, where a
// call of memcmp would cost more than the bytes.
[[gnu::always_inline]] inline bool same_short_text(const char* a, const char* b, std::size_t n) {
    for (; n >= 4; n -= 4, a += 4, b += 4) {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        if (x != y) return false;
    }
    if (n >= 2) {
        std::uint16_t x = 0;
        std::uint16_t y = 0;
        std::memcpy(&x, a, sizeof x);
        std::memcpy(&y, b, sizeof y);
        if (x != y) return false;
        n -= 2;
        a += 2;
        b += 2;
    }
    return n == 0 || *a == *b;
}

// The two digits of each count of ticks within a beat, as the two bytes
// of a word of the text in the order the machine loads them.
constexpr std::array<std::uint16_t, 96> make_tick_digits() {
    std::array<std::uint16_t, 96> digits{};
    for (unsigned r = 0; r < digits.size(); ++r) {
        digits[r] = static_cast<std::uint16_t>((unsigned{'0'} + r / 10) | (unsigned{'0'} + r % 10) << 8);
    }
    return digits;
}
inline constexpr std::array<std::uint16_t, 96> tick_digits = make_tick_digits();

// The text of a position (or of a length) of t ticks, as field_text
// writes it, when it has four bytes (a beat of one digit, the most
// frequent), as the four bytes of a word in the order the machine loads
// them; 0 for any other ("TIE", more digits, a machine that loads the
// other way).
constexpr std::uint32_t four_byte_tick_word(unsigned t, bool position) {
    constexpr unsigned ticks_per_beat = 96;
    if (!key_lookup::loads_little_endian || t == 510 || (t == 254 && !position)) return 0;
    const unsigned beat = t / ticks_per_beat + (position ? 1u : 0u);
    if (beat >= 10) return 0;
    return (unsigned{'0'} + beat) | unsigned{'.'} << 8 | std::uint32_t{tick_digits[t % ticks_per_beat]} << 16;
}

// Whether word is the text of a position (or of a length) of t ticks, as
// field_text writes it: "TIE", or the beat, a point and two digits of the
// ticks within it; checked with nothing written: a word of four bytes by
// one load, any other digit by digit.
[[gnu::always_inline]] inline bool tick_word_is(std::uint16_t t, std::string_view word, bool position) {
    constexpr unsigned ticks_per_beat = 96;
    if (t == 510 || (t == 254 && !position)) return word == "TIE";
    const unsigned beat = t / ticks_per_beat + (position ? 1u : 0u);
    const unsigned rest = t % ticks_per_beat;
    const std::size_t n = word.size();
    if (const std::uint32_t four = four_byte_tick_word(t, position); n == 4 && four != 0) {
        std::uint32_t loaded = 0;
        std::memcpy(&loaded, word.data(), sizeof loaded);
        return loaded == four;
    }
    // The beat has at most three digits: 65535 / 96 + 1 is 683.
    if (n < 4 || n > 6 || word[n - 3] != '.' || word[n - 2] != static_cast<char>('0' + rest / 10) ||
        word[n - 1] != static_cast<char>('0' + rest % 10)) {
        return false;
    }
    unsigned value = 0;
    for (std::size_t i = 0; i + 3 < n; ++i) {
        const unsigned digit = static_cast<unsigned char>(word[i]) - unsigned{'0'};
        if (digit > 9 || (i == 0 && digit == 0 && n > 4)) return false;
        value = value * 10 + digit;
    }
    return value == beat;
}

// The four-byte text of each position and each length of fewer than 512
// ticks (the most a run's event holds), by one load; 0 for any other.
inline constexpr std::size_t tick_words_count = 512;
constexpr std::array<std::uint32_t, tick_words_count> make_tick_words(bool position) {
    std::array<std::uint32_t, tick_words_count> words{};
    for (unsigned t = 0; t < tick_words_count; ++t) words[t] = four_byte_tick_word(t, position);
    return words;
}
inline constexpr auto position_words = make_tick_words(true);
inline constexpr auto length_words = make_tick_words(false);

// The notes whose German names note_word_is knows by heart.
inline constexpr int note_words_count = 128;
// The German names of the notes, written once by the formatter itself,
// before main: a word is compared with them in place, with no call.
struct NoteWords {
    static constexpr std::size_t longest = 8;  // "C#-1" and the like, and room
    std::array<std::array<char, longest>, note_words_count> text{};
    std::array<std::uint8_t, note_words_count> length{};
    NoteWords() {
        for (int n = 0; n < note_words_count; ++n) {
            const std::string_view word = field_text::note(n, NoteNaming::german);
            const std::size_t size = std::min(word.size(), longest);
            std::copy_n(word.data(), size, text[static_cast<std::size_t>(n)].data());
            length[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(word.size() <= longest ? size : 0);
        }
    }
};
inline const NoteWords note_words;

// Whether word is the German name of note n (below note_words_count), not
// one in H (held for the notation).
inline bool note_word_is(int n, std::string_view word) {
    const auto at = static_cast<std::size_t>(n);
    if (note_words.length[at] == 0) return word == field_text::note(n, NoteNaming::german);
    return word.size() == note_words.length[at] && word.front() != 'H' &&
           same_short_text(word.data(), note_words.text[at].data(), word.size());
}

// The word of a position's, a length's or a note's number as the tables
// above hold it, which the reader takes with no more reading: four bytes of
// a position or a length, a note's German name not in H; empty where they
// hold none (then the formatter's text is asked for).
[[gnu::always_inline]] inline std::string_view tabled_word(Key text_key, std::int64_t number) {
    if (text_key == Key::tick_text || text_key == Key::duration_text) {
        if (number < 0 || number >= static_cast<std::int64_t>(tick_words_count)) return {};
        const auto& words = text_key == Key::tick_text ? position_words : length_words;
        const std::uint32_t& word = words[static_cast<std::size_t>(number)];
        // Read as the characters it holds, in the order of the text.
        return word != 0 ? std::string_view(reinterpret_cast<const char*>(&word), sizeof word) : std::string_view{};
    }
    if (text_key == Key::note_text && number >= 0 && number < note_words_count) {
        const auto n = static_cast<std::size_t>(number);
        const std::size_t length = note_words.length[n];
        if (length == 0 || note_words.text[n][0] == 'H') return {};
        return {note_words.text[n].data(), length};
    }
    return {};
}


namespace event_line {

// The most bytes the reading of one key, value or fixed text looks ahead.
inline constexpr std::size_t lookahead = 64;

// The n bytes at p, n from 1 to 8, as the low bytes of a word in the order
// the machine loads them (little-endian only).
[[gnu::always_inline]] inline std::uint64_t load(const char* p, std::size_t n) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    return word;
}

// Whether the N bytes at p are text: compared eight at a time, the last
// eight overlapping those before them, as a copy of a known length is.
template <std::size_t N>
[[gnu::always_inline]] inline bool is_text(const char* p, const std::array<char, N>& text) {
    if constexpr (!key_lookup::loads_little_endian) {
        return same_short_text(p, text.data(), N);
    } else if constexpr (N >= 8) {
        std::uint64_t differ = load(p + N - 8, 8) ^ load(text.data() + N - 8, 8);
        for (std::size_t i = 0; i + 8 < N; i += 8) differ |= load(p + i, 8) ^ load(text.data() + i, 8);
        return differ == 0;
    } else if constexpr (N >= 4) {
        return ((load(p, 4) ^ load(text.data(), 4)) | (load(p + N - 4, 4) ^ load(text.data() + N - 4, 4))) == 0;
    } else {
        return same_short_text(p, text.data(), N);
    }
}

// A whole number as the writer writes it: an optional minus and at most 18
// digits, with no leading zero; nullptr for any other. At most 20 bytes
// are looked at. Up to 8 digits are found and read eight bytes at a time.
[[gnu::always_inline]] inline const char* read_number(const char* p, std::int64_t& value) {
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* const first = p;
    if constexpr (key_lookup::loads_little_endian) {
        // Each byte less '0', and a high bit in each byte that is no digit.
        const std::uint64_t digits = load(p, 8) ^ 0x3030303030303030u;
        const std::uint64_t others = (((digits & 0x7F7F7F7F7F7F7F7Fu) + 0x7676767676767676u) | digits) & 0x8080808080808080u;
        if (others != 0) {
            const auto length = static_cast<unsigned>(std::countr_zero(others)) / 8;
            if (length == 0 || (*first == '0' && (length > 1 || negative))) return nullptr;
            // The digits at the top of the word, zeros before them; then
            // each pair, each four and all eight read as one number.
            std::uint64_t x = digits << (64 - 8 * length);
            x = (x * 2561) >> 8 & 0x00FF00FF00FF00FFu;
            x = (x * 6553601) >> 16 & 0x0000FFFF0000FFFFu;
            x = (x * 42949672960001u) >> 32;
            value = negative ? -static_cast<std::int64_t>(x) : static_cast<std::int64_t>(x);
            return p + length;
        }
    }
    auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - unsigned{'0'};
    if (digit > 9) return nullptr;
    std::int64_t magnitude = 0;
    do {
        magnitude = magnitude * 10 + static_cast<std::int64_t>(digit);
        ++p;
        digit = static_cast<unsigned>(static_cast<unsigned char>(*p)) - unsigned{'0'};
    } while (digit <= 9 && p - first < 18);
    // "-0", a leading zero and more than 18 digits are left to the parser.
    if (digit <= 9 || (*first == '0' && (p - first > 1 || negative))) return nullptr;
    value = negative ? -magnitude : magnitude;
    return p;
}

// Whether the quoted string at p is the text, whose characters a string
// holds as they are (printable ASCII but the quote and the backslash);
// the end of the string, or nullptr.
inline const char* read_quoted(const char* p, std::string_view text) {
    if (*p != '"' || text.size() + 2 > lookahead) return nullptr;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c < ' ' || c > '~' || c == '"' || c == '\\' || p[1 + i] != c) return nullptr;
    }
    return p[1 + text.size()] == '"' ? p + text.size() + 2 : nullptr;
}

// The word of a field's number as the reader takes it with no more
// reading (see DocumentReader::event_word_fits): the German text, not one
// in H; the end of its string, or nullptr.
template <std::size_t T, std::size_t I>
[[gnu::always_inline]] inline const char* read_word(const char* p, std::int64_t number) {
    constexpr const Field<SeqEventValue>& F = event_types[T].fields[I];
    if (const std::string_view word = tabled_word(F.text_key, number); !word.empty()) {
        return *p == '"' && same_short_text(p + 1, word.data(), word.size()) && p[1 + word.size()] == '"'
                   ? p + word.size() + 2
                   : nullptr;
    }
    const std::string_view text = F.text(number, NoteNaming::german);
    if (text.empty() || text.front() == 'H') return nullptr;
    return read_quoted(p, text);
}

// Where a line is read: p moves on, limit bounds every look ahead, last
// follows the place the token by token reading would know last.
struct Reading {
    const char* p;
    const char* limit;
    const char* last;
    SeqEventValue event;
};

// Whether a look ahead from where the reading stands stays below its limit.
inline bool has_room(const Reading& r) { return r.limit - r.p >= std::ptrdiff_t{lookahead}; }

// Field I of event type T, as write_event_field writes it, checked and
// stored as DocumentReader::make_event makes it.
template <std::size_t T, std::size_t I>
[[gnu::always_inline]] inline bool read_field(Reading& r) {
    static constexpr const Field<SeqEventValue>& field = event_types[T].fields[I];
    constexpr auto& key = KeyPrefix<field.key>::text;
    if (!has_room(r) || !is_text(r.p, key)) return false;
    r.last = r.p + 2;
    r.p += key.size();
    if constexpr (field.boolean) {
        const bool truth = *r.p == 't';
        const std::string_view word = truth ? "true" : "false";
        if (!same_short_text(r.p, word.data(), word.size())) return false;
        r.p += word.size();
        if constexpr (field.read_back) field.set(r.event, truth ? 1 : 0);
        return true;
    } else {
        std::int64_t value = 0;
        const char* const at = r.p;
        r.p = read_number(r.p, value);
        if (r.p == nullptr) return false;
        r.last = at;
        if constexpr (field.read_back) {
            if (value < field.low || value > field.high) return false;
            if constexpr (field.scale != 1) {
                if (!field.stores(value)) return false;
            }
            field.set(r.event, field.stored(value));
        }
        if constexpr (field.has_text()) {
            constexpr auto& word_key = KeyPrefix<field.text_key>::text;
            if (!has_room(r) || !is_text(r.p, word_key)) return false;
            r.p += word_key.size();
            r.last = r.p;
            // A word is looked at up to lookahead bytes from its quote.
            if (!has_room(r)) return false;
            r.p = read_word<T, I>(r.p, value);
            if (r.p == nullptr) return false;
        }
        return true;
    }
}

// An event of type T after its type's word, as write_event_of_type writes
// it: its fields, and its spare bits where they are not 0.
// The reading is held in locals until it ends: the line's bytes, read as
// characters, could otherwise be any object's, and each load would follow
// each store.
template <std::size_t T>
bool read_of_type(Reading& reading) {
    constexpr const EventType& type = event_types[T];
    if constexpr (type.kind == EventKind::other) {
        return false;
    } else {
        Reading r = reading;
        r.event.kind = type.kind;
        const bool fields = [&]<std::size_t... I>(std::index_sequence<I...>) {
            return (read_field<T, I>(r) && ...);
        }(std::make_index_sequence<event_types[T].count>());
        if (!fields) return false;
        if constexpr (type.spare_high >= 0) {
            constexpr auto& key = KeyPrefix<Key::spare>::text;
            if (has_room(r) && is_text(r.p, key)) {
                r.last = r.p + 2;
                r.p += key.size();
                std::int64_t spare = 0;
                const char* const at = r.p;
                r.p = read_number(r.p, spare);
                if (r.p == nullptr || spare < 0 || spare > type.spare_high) return false;
                r.last = at;
                r.event.spare = static_cast<std::uint16_t>(spare);
            }
        }
        reading = r;
        return true;
    }
}

using TypeReader = bool (*)(Reading&);
template <std::size_t... T>
constexpr std::array<TypeReader, sizeof...(T)> make_type_readers(std::index_sequence<T...>) {
    return {&read_of_type<T>...};
}
inline constexpr auto type_readers = make_type_readers(std::make_index_sequence<std::size(event_types)>());

}  // namespace event_line

// Reads the line of an event from the opening quote of its first key, at
// quote, up to the closing brace, which must stand before end; no byte at
// or past limit is looked at. The event's bytes, the type's place in
// event_types (type: the place to try first), and last, the place that
// the token by token reading would know last; false for any other line.
inline bool read_event_line(const char* quote, const char* end, const char* limit, std::size_t& type,
                            std::uint8_t (&bytes)[SeqEvent::size], const char*& last) {
    using namespace event_line;
    constexpr auto& offset_key = OpeningKey<Key::offset>::text;
    if (limit - quote < std::ptrdiff_t{lookahead} || !is_text(quote, offset_key)) return false;
    Reading r{quote + offset_key.size(), limit, nullptr, {}};
    std::int64_t offset = 0;
    r.p = read_number(r.p, offset);
    if (r.p == nullptr) return false;
    // The type's word: that of the last event, most often.
    constexpr auto& type_key = KeyPrefix<Key::type>::text;
    if (!has_room(r) || !is_text(r.p, type_key)) return false;
    const char* const word = r.p + type_key.size();
    const auto is_type = [word](std::size_t t) {
        const std::string_view name = event_types[t].word;
        return word[0] == '"' && same_short_text(word + 1, name.data(), name.size()) && word[1 + name.size()] == '"';
    };
    if (type >= std::size(event_types) || !is_type(type)) {
        type = 0;
        while (type < std::size(event_types) && !is_type(type)) ++type;
        if (type == std::size(event_types)) return false;
    }
    r.last = word;
    r.p = word + event_types[type].word.size() + 2;
    if (!type_readers[type](r) || r.p >= end || *r.p != '}') return false;
    encode_event(r.event, bytes);
    last = r.last;
    return true;
}

}  // namespace sty::document_reading
