// The document read through Boost.JSON's streaming parser, fed in blocks,
// straight into the document's structure: no tree of the whole text is held,
// nor blanks, nor more of a string than its field keeps.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include <boost/json/basic_parser_impl.hpp>

#include "stybuild/build.h"
#include "stybuild/edits.h"
#include "stybuild/parser_handler.h"
#include "json/fields.h"
#include "json/json.h"

namespace sty {

namespace {

// Where a character stood in the document: line and column from 1, the
// column counting bytes.
using Place = DocPlace;

// A place known by its offset in the input, whose line and column are
// counted only when a message asks for them, or pinned when the block that
// holds it is about to go: most places are never asked for.
struct Mark {
    std::int64_t at = -1;  // of the character; -1 when none or pinned
    Place place;           // once pinned (line 0: not pinned)
    bool known() const { return at >= 0 || place.line > 0; }
};

// The input, a block at a time, and the line and column of any character of
// the block in hand: the parser's string views point into the block, and its
// line breaks are counted up to each place asked for, which only moves on.
class Input {
public:
    explicit Input(std::FILE* stream) : stream_(stream) { newlines_.reserve(sizeof block_ / 16); }

    // The next block; false at the end of the input or on a read error.
    bool refill() {
        const std::size_t lines = newlines_.size();
        if (lines > 0) line_start_ = offset_ + static_cast<std::int64_t>(newlines_.back()) + 1;
        line_ += static_cast<long>(lines);
        offset_ += static_cast<std::int64_t>(filled_);
        filled_ = std::fread(block_, 1, sizeof block_, stream_);
        // The block's line breaks, found once.
        newlines_.clear();
        next_ = 0;
        for (const char* p = block_; (p = static_cast<const char*>(std::memchr(p, '\n', filled_ - static_cast<std::size_t>(p - block_)))) != nullptr; ++p) {
            newlines_.push_back(static_cast<std::uint32_t>(p - block_));
        }
        return filled_ > 0;
    }
    bool read_error() const { return std::ferror(stream_) != 0; }
    const char* data() const { return block_; }
    std::size_t size() const { return filled_; }

    // Whether p points into the block in hand, not at a copy of the parser's.
    bool holds(const char* p) const { return p >= block_ && p <= block_ + filled_; }
    // Whether the block's room holds n bytes from p, read or not.
    bool holds_room(const char* p, std::size_t n) const {
        return p >= block_ && n <= sizeof block_ && p <= block_ + (sizeof block_ - n);
    }

    // The place of the character at index at of the block in hand; the
    // places asked for only move on.
    Place place_at(std::size_t at) {
        while (next_ < newlines_.size() && newlines_[next_] < at) ++next_;
        const std::int64_t line_start =
            next_ > 0 ? offset_ + static_cast<std::int64_t>(newlines_[next_ - 1]) + 1 : line_start_;
        return {line_ + static_cast<long>(next_), static_cast<long>(offset_ + static_cast<std::int64_t>(at) - line_start + 1)};
    }
    Place place_of(const char* p) { return place_at(static_cast<std::size_t>(p - block_)); }

    // The mark of the character back characters before p; none when p
    // points into a copy of the parser's.
    // A string's quote, just before its first piece, is on the same line
    // even when it ended the block before.
    Mark mark(const char* p, long back) const {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p) - reinterpret_cast<std::uintptr_t>(block_);
        if (at > filled_) return {};
        return {offset_ + static_cast<std::int64_t>(at) - back, {}};
    }
    // The place of a mark of the block in hand, or pinned.
    Place place(const Mark& mark) const {
        if (mark.at < 0) return mark.place;
        std::size_t before = 0;
        if (mark.at >= offset_) {
            const auto at = static_cast<std::uint32_t>(mark.at - offset_);
            before = static_cast<std::size_t>(std::lower_bound(newlines_.begin(), newlines_.end(), at) - newlines_.begin());
        }
        const std::int64_t line_start =
            before > 0 ? offset_ + static_cast<std::int64_t>(newlines_[before - 1]) + 1 : line_start_;
        return Place{line_ + static_cast<long>(before), static_cast<long>(mark.at - line_start + 1)};
    }
    void pin(Mark& mark) const {
        if (mark.at < 0) return;
        mark.place = place(mark);
        mark.at = -1;
    }

private:
    std::FILE* stream_;
    char block_[1 << 16]{};  // zero at first, so that a key may be read past its end
    std::size_t filled_ = 0;
    std::vector<std::uint32_t> newlines_;  // of the block in hand
    std::size_t next_ = 0;                 // the first of them not before the last place asked for
    std::int64_t offset_ = 0;              // of the block's first byte in the input
    long line_ = 1;                        // of the block's first byte
    std::int64_t line_start_ = 0;          // offset of the first byte of that line
};

// Where the parser stands in the document.
enum class Frame : std::uint8_t {
    root, header, names, name, table, entry, ramadr, styles, style, block, switches, wrap_around, sounds, sound,
    chord_variations, chord_variation, element_tables, element_table, element_values, pattern_settings,
    pattern_setting, offsets, runs, run, events, event, gaps, gap, partial, left_out, left_out_style, ignored,
};

// Whether each frame is an array.
constexpr std::array<bool, static_cast<std::size_t>(Frame::ignored) + 1> make_frame_is_array() {
    std::array<bool, static_cast<std::size_t>(Frame::ignored) + 1> arrays{};
    for (const Frame frame : {Frame::names, Frame::table, Frame::ramadr, Frame::styles, Frame::sounds,
                              Frame::chord_variations, Frame::element_tables, Frame::element_values,
                              Frame::pattern_settings, Frame::offsets, Frame::runs, Frame::events, Frame::gaps,
                              Frame::left_out}) {
        arrays[static_cast<std::size_t>(frame)] = true;
    }
    return arrays;
}
constexpr auto frame_is_array = make_frame_is_array();

struct Level {
    Frame frame = Frame::root;
    // The key of the value being read, in an object: its number, or for a
    // key that names no field, unknown and its text.
    Key id = Key::unknown;
    std::string key;
    int count = 0;                   // items so far, in an array
    Mark key_place;  // of the key, when known
    Mark place;      // of the object's key, or else of its first key

    // The keys so far, in an object: those the document knows as a set of
    // their numbers, any other as its text, one behind the other.
    static_assert(key_count <= 128);
    std::array<std::uint64_t, 2> known{};
    std::uint32_t count_seen = 0;
    std::vector<std::uint32_t> other_ends;  // of each other key in other_text
    std::string other_text;

    bool has_key() const { return id != Key::unknown || !key.empty(); }
    std::string_view key_text() const { return id != Key::unknown ? key_name(id) : std::string_view(key); }
    void set_key(Key k) {
        id = k;
        key.clear();
    }

    bool has(Key key) const {
        const auto k = static_cast<std::size_t>(key);
        return (known[k / 64] >> (k % 64) & 1u) != 0;
    }
    // Whether the key in hand stood before in the object; notes it.
    bool seen_before() {
        ++count_seen;
        if (id != Key::unknown) {
            const auto k = static_cast<std::size_t>(id);
            const bool before = has(id);
            known[k / 64] |= std::uint64_t{1} << (k % 64);
            return before;
        }
        std::uint32_t begin = 0;
        for (const std::uint32_t end : other_ends) {
            if (std::string_view(other_text).substr(begin, end - begin) == key) return true;
            begin = end;
        }
        other_text.append(key);
        other_ends.push_back(static_cast<std::uint32_t>(other_text.size()));
        return false;
    }
};

// The levels the parser stands in. A level left keeps its strings' room for
// the next one at its depth, so that reading an object allocates nothing.
class LevelStack {
public:
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }
    Level& back() { return levels_[size_ - 1]; }
    const Level& back() const { return levels_[size_ - 1]; }
    Level& operator[](std::size_t i) { return levels_[i]; }
    const Level& operator[](std::size_t i) const { return levels_[i]; }
    const Level* begin() const { return levels_.data(); }
    const Level* end() const { return levels_.data() + size_; }
    Level* begin() { return levels_.data(); }
    Level* end() { return levels_.data() + size_; }
    void push(Frame frame, const Mark& place) {
        if (size_ == levels_.size()) levels_.emplace_back();
        Level& level = levels_[size_++];
        level.frame = frame;
        level.key.clear();
        level.id = Key::unknown;
        level.count = 0;
        level.known = {};
        level.count_seen = 0;
        level.other_ends.clear();
        level.other_text.clear();
        level.key_place = {};
        level.place = place;
    }
    void pop() { --size_; }

private:
    std::vector<Level> levels_;
    std::size_t size_ = 0;
};

// The fields an event object may hold, gathered until it ends.
struct EventFields {
    // Of event_types; none before its "type", and unknown for a word that
    // names no type, whose text is kept for the message.
    static constexpr std::size_t none = std::size(event_types);
    static constexpr std::size_t unknown = none + 1;
    std::size_t type = none;
    std::string unknown_type;
    std::uint32_t present = 0;  // a bit for each field given
    std::array<std::int64_t, 16> numbers{};
    std::array<Mark, 16> places{};
    std::optional<std::string> hex;
};

enum EventField : std::size_t {
    f_tick, f_note, f_velocity, f_duration, f_lsb, f_msb, f_value, f_program, f_controller, f_key, f_pressure,
    f_measure, f_tact, f_pattern, f_spare, f_flags,
};

// The keys of the event fields, in their order.
constexpr Key event_field_keys[] = {Key::tick, Key::note, Key::velocity, Key::duration, Key::lsb, Key::msb,
                                    Key::value, Key::program, Key::controller, Key::key, Key::pressure,
                                    Key::measure, Key::tact, Key::pattern, Key::spare};
static_assert(std::size(event_field_keys) == f_flags);

constexpr std::array<EventField, key_count> make_event_field_of() {
    std::array<EventField, key_count> of{};
    of.fill(f_flags);
    for (std::size_t f = 0; f < std::size(event_field_keys); ++f) {
        of[static_cast<std::size_t>(event_field_keys[f])] = static_cast<EventField>(f);
    }
    return of;
}
constexpr std::array<EventField, key_count> event_field_by_key = make_event_field_of();

// The event field a key names; f_flags for a key that names none.
constexpr EventField event_field_of(Key key) { return event_field_by_key[static_cast<std::size_t>(key)]; }

// A field's name in messages: a measure's two flags are one field until
// either stands.
constexpr std::string_view event_field_name(EventField f) {
    return f == f_flags ? "pattern_flag and start" : key_name(event_field_keys[f]);
}

// The bit of a measure's flag in the flags gathered.
constexpr int flag_bit(Key key) { return key == Key::start ? 1 : 0; }

// The field of an event field's entry: a measure's flags are one.
constexpr EventField event_field_of(const Field<SeqEventValue>& field) {
    return field.boolean ? f_flags : event_field_of(field.key);
}

// The fields each type of event wants and allows, as bits: a field shown
// only for reading may stand, and is not read.
struct EventMasks {
    std::uint32_t wanted = 0;
    std::uint32_t allowed = 0;
};

constexpr std::array<EventMasks, std::size(event_types)> make_event_masks() {
    std::array<EventMasks, std::size(event_types)> masks{};
    for (std::size_t t = 0; t < std::size(event_types); ++t) {
        for (const Field<SeqEventValue>& field : event_types[t]) {
            masks[t].allowed |= 1u << event_field_of(field);
            if (field.set != nullptr) masks[t].wanted |= 1u << event_field_of(field);
        }
        if (event_types[t].spare_high >= 0) masks[t].allowed |= 1u << f_spare;
    }
    return masks;
}
constexpr std::array<EventMasks, std::size(event_types)> event_masks = make_event_masks();

// Whether each key is a "_text" word.
constexpr std::array<bool, key_count> make_text_words() {
    std::array<bool, key_count> words{};
    for (std::size_t k = 0; k < key_count; ++k) {
        const std::string_view name = key_names[k];
        words[k] = name.size() > 5 && name.substr(name.size() - 5) == "_text";
    }
    return words;
}
constexpr std::array<bool, key_count> text_words = make_text_words();

// The range of a number field, as the document shows it.
struct Range {
    std::int64_t low;
    std::int64_t high;
};

// The ranges of the number fields that are not a record's (see
// json/fields.h for those).
struct NumberRange {
    Frame frame;
    Key key;
    Range range;
};

constexpr std::int64_t int32_low = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32_high = std::numeric_limits<std::int32_t>::max();
constexpr Range style_indices = {0, 32767};

constexpr NumberRange number_ranges[] = {
    {Frame::root, Key::size, {0, largest_built_file}},
    {Frame::name, Key::index, style_indices},
    {Frame::entry, Key::index, style_indices},
    {Frame::style, Key::type, {-128, 127}},
    {Frame::run, Key::offset, {int32_low, int32_high}},
    {Frame::gap, Key::offset, {0, int32_high}},
    {Frame::partial, Key::crc32, {0, std::numeric_limits<std::uint32_t>::max()}},
    {Frame::left_out_style, Key::index, style_indices},
};

template <typename Value, std::size_t N>
constexpr const Field<Value>* field_in(const std::array<Field<Value>, N>& table, Key key) {
    for (const Field<Value>& field : table) {
        if (field.key == key) return &field;
    }
    return nullptr;
}

template <typename Value, std::size_t N>
constexpr std::optional<Range> number_range_in(const std::array<Field<Value>, N>& table, Key key) {
    const Field<Value>* field = field_in(table, key);
    if (field == nullptr || field->boolean) return std::nullopt;
    return Range{field->low, field->high};
}

// The range of a number field; that of its items for an array of numbers.
std::optional<Range> range_of(Frame frame, Key key) {
    switch (frame) {
        case Frame::header: return number_range_in(header_fields, key);
        case Frame::entry:
            if (key == Key::index) break;
            return number_range_in(entry_fields, key);
        case Frame::ramadr: return Range{ramadr_items.low, ramadr_items.high};
        case Frame::style:
            if (key == Key::type) break;
            return number_range_in(parameter_fields, key);
        case Frame::switches: return number_range_in(note_retrigger_fields, key);
        case Frame::wrap_around: return number_range_in(wrap_around_fields, key);
        case Frame::sound: return number_range_in(sound_fields, key);
        case Frame::chord_variation: return number_range_in(chord_variation_fields, key);
        case Frame::element_values: return Range{element_value_items.low, element_value_items.high};
        case Frame::pattern_setting: return number_range_in(pattern_setting_fields, key);
        case Frame::offsets: return Range{offset_items.low, offset_items.high};
        default: break;
    }
    for (const NumberRange& range : number_ranges) {
        if (range.frame == frame && range.key == key) return range.range;
    }
    return std::nullopt;
}

// Whether a field of the frame is true or false; in_tension for the
// switches of the tension byte, which has no BASS.
bool is_boolean(Frame frame, Key key, bool in_tension) {
    const auto boolean_in = [key](const auto& table) {
        const auto* field = field_in(table, key);
        return field != nullptr && field->boolean;
    };
    switch (frame) {
        case Frame::style: return boolean_in(parameter_fields);
        case Frame::switches: return in_tension ? boolean_in(tension_fields) : boolean_in(note_retrigger_fields);
        default: return false;
    }
}

std::string number_from(std::int64_t low, std::int64_t high) {
    return "a number from " + std::to_string(low) + " to " + std::to_string(high);
}

// The other fields' values, as a message names them.
struct FieldKind {
    Frame frame;
    Key key;
    const char* what;
};

constexpr FieldKind field_kinds[] = {
    {Frame::root, Key::format, "the text \"stydump\""},
    {Frame::root, Key::file, "a text"},
    {Frame::header, Key::magic, "the text \"KORG\""},
    {Frame::header, Key::reserved, "12 bytes in hex"},
    {Frame::name, Key::name, "a name of up to 10 characters"},
    {Frame::style, Key::name, "a name of up to 10 characters"},
    {Frame::name, Key::hex, "1 to 10 bytes in hex"},
    {Frame::name, Key::view, "true"},
    {Frame::entry, Key::view, "true"},
    {Frame::block, Key::hex, "bytes in hex"},
    {Frame::block, Key::view, "true"},
    {Frame::block, Key::missing, "true"},
    {Frame::style, Key::head, "bytes in hex"},
    {Frame::style, Key::middle, "bytes in hex"},
    {Frame::run, Key::hex, "bytes in hex"},
    {Frame::run, Key::tail, "1 to 3 bytes in hex"},
    {Frame::run, Key::view, "true"},
    {Frame::run, Key::missing, "true"},
    {Frame::event, Key::type, "an event type"},
    {Frame::event, Key::hex, "4 bytes in hex"},
    {Frame::event, Key::pattern_flag, "true or false"},
    {Frame::event, Key::start, "true or false"},
    {Frame::gap, Key::hex, "bytes in hex"},
    {Frame::left_out_style, Key::name, "a text"},
};

// A text of the document as a message shows it: on one line, with no byte
// that could drive a terminal.
std::string shown(const std::string& text) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && byte != '\\') {
            result += c;
        } else {
            result += "\\x";
            result += digits[byte >> 4];
            result += digits[byte & 0xF];
        }
    }
    return result;
}

// A style's own name, as the document writes names: each byte a character
// of the same code point (so U+0000 to U+00FF), up to ten, padded with zero
// bytes. False for a longer name or a character past U+00FF.
bool style_name_bytes(const std::string& text, std::vector<std::uint8_t>& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        unsigned code = lead;
        if (lead >= 0x80) {
            // Two bytes of UTF-8 carry U+0080 to U+07FF; only up to U+00FF is a byte.
            if ((lead & 0xE0) != 0xC0 || i + 1 == text.size()) return false;
            code = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
            if (code > 0xFF) return false;
        }
        if (bytes.size() == StyleNameEntry::size) return false;
        bytes.push_back(static_cast<std::uint8_t>(code));
    }
    bytes.resize(StyleNameEntry::size, 0);
    return true;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The longest key, string and number text that a field of the document
// can hold; anything longer is held no further. Hex of blocks, runs and
// gaps is decoded as it comes, and so is never held as text.
constexpr std::size_t longest_key = 64;
constexpr std::size_t longest_text = 4096;
constexpr std::size_t longest_number = 64;
// An object of the document holds a few dozen fields at most.
constexpr std::size_t most_fields = 256;
// The document nests seven deep (root, styles, a style, its runs, a run, its
// events, an event); the problems' content may nest a little deeper.
constexpr std::size_t max_depth = 16;

class DocumentReader {
public:
    DocumentReader(Input& input, const char* source, StyleDocument& document)
        : input_(input), source_(source), document_(document) {}

    const std::string& error() const { return error_; }
    bool failed() const { return !error_.empty(); }
    bool started() const { return started_; }
    // What the field being read takes, for messages; empty for a key that
    // names no field here.
    std::string expected() const {
        if (stack_.empty()) return "an object";
        const Level& level = stack_.back();
        const bool item = parent_is_array(level);
        const Key k = item ? Key::unknown : level.id;
        if (!item && k == Key::unknown) return {};
        if (const std::optional<Range> range = range_of(level.frame, k)) return number_from(range->low, range->high);
        const bool in_tension = stack_.size() > 1 && stack_[stack_.size() - 2].id == Key::tension;
        if (is_boolean(level.frame, k, in_tension)) return "true or false";
        for (const FieldKind& field : field_kinds) {
            if (field.frame == level.frame && field.key == k) return field.what;
        }
        if (level.frame == Frame::root && k == Key::version) return "the number 1 or 2";
        if (level.frame == Frame::run && k == Key::index) return number_from(0, run_limit() - 1);
        if (level.frame == Frame::style && k == Key::index) return number_from(style_indices.low, style_indices.high);
        if ((level.frame == Frame::chord_variation || level.frame == Frame::pattern_setting) && k == Key::index) {
            return "its place in the list";
        }
        if (level.frame == Frame::event && event_field_of(k) != f_flags) return "a number";
        if (child_frame(true) != Frame::ignored) return "an object";
        if (child_frame(false) != Frame::ignored || (level.frame == Frame::root && k == Key::problems)) return "an array";
        return {};
    }

    // The parser's calls, in the order of the text.
    bool null() { return stack_.empty() ? fail("it is no object") : unexpected("null"); }
    bool boolean(bool value) { return on_boolean(value); }
    bool number_part(std::string_view piece) {
        if (!in_number_) value_begins(piece.data(), 0);
        in_number_ = true;
        append_capped(number_text_, piece, longest_number);
        return true;
    }
    // The last piece of a whole number: its text is not kept.
    void number_ends(std::string_view piece) {
        if (!in_number_) value_begins(piece.data(), 0);
        in_number_ = false;
        number_text_.clear();
    }
    bool signed_number(std::int64_t value, std::string_view piece) {
        number_ends(piece);
        return on_number(value);
    }
    bool unsigned_number(std::uint64_t value, std::string_view piece) {
        number_ends(piece);
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail("a number far out of range, where " + expected());
        }
        return on_number(static_cast<std::int64_t>(value));
    }
    bool fraction(std::string_view piece) {
        number_part(piece);
        return fail("a number with a fraction or exponent, " + shown(number_text_) + ", where a whole number belongs");
    }
    bool string_part(std::string_view piece) {
        if (!in_string_) begin_string(piece.data());
        if (hex_target_ != nullptr) return hex_piece(piece);
        if (skipped_text_) return true;
        if (!append_capped(text_, piece, longest_text)) text_overlong_ = true;
        return true;
    }
    bool string(std::string_view piece) {
        // A whole string of an event: its type, or a "_text" word, which is
        // not read.
        if (!in_string_ && !stack_.empty() && top().frame == Frame::event &&
            (top().id == Key::type || is_text_word(top()))) {
            value_begins(piece.data(), 1);
            if (top().id == Key::type) set_event_type(piece);
            return true;
        }
        if (!string_part(piece)) return false;
        in_string_ = false;
        if (hex_target_ != nullptr) return finish_hex();
        if (skipped_text_) {
            skipped_text_ = false;
            return true;
        }
        if (text_overlong_) {
            text_overlong_ = false;
            if (!stack_.empty() && (top().frame == Frame::ignored || passed_over() ||
                                     (!parent_is_array(top()) && is_aid(top())))) {
                next_item();
                return true;
            }
            return fail("a string of more than " + std::to_string(longest_text) + " characters, where " + expected());
        }
        return on_string(text_);
    }
    // A key in pieces is gathered into its object's level; a whole key is
    // only looked up.
    bool key_part(std::string_view piece) {
        Level& level = top();
        if (!key_started_) {
            key_started_ = true;
            value_place_ = {};
            level.set_key(Key::unknown);
            // The opening quote's.
            level.key_place = input_.mark(piece.data(), 1);
            if (level.key_place.known()) {
                last_place_ = level.key_place;
                if (!level.place.known()) level.place = level.key_place;
            }
        }
        if (!append_capped(level.key, piece, longest_key)) {
            return fail("a key of more than " + std::to_string(longest_key) + " characters, which no field has");
        }
        return true;
    }
    bool key(std::string_view piece) {
        Level& level = top();
        if (!key_started_ && piece.size() <= longest_key) {
            // A whole key, where the parser shows it.
            value_place_ = {};
            level.key_place = input_.mark(piece.data(), 1);
            if (level.key_place.at >= 0) {
                last_place_.at = level.key_place.at;
                if (!level.place.known()) level.place = level.key_place;
            }
            level.id = input_.holds_room(piece.data(), 16) ? find_key_in_place(piece.data(), piece.size()) : find_key(piece);
            level.key.clear();
            if (level.id == Key::unknown) level.key.assign(piece);
        } else {
            if (!key_part(piece)) return false;
            if (const Key id = find_key(level.key); id != Key::unknown) level.set_key(id);
        }
        key_started_ = false;
        // The keys an object has had, but for the problems' content.
        if (level.frame == Frame::ignored) return true;
        if (level.count_seen == most_fields) return fail("an object of more than " + std::to_string(most_fields) + " fields");
        if (level.seen_before()) {
            return fail("the key \"" + shown(std::string(level.key_text())) + "\" stands twice in one object");
        }
        return true;
    }
    bool object_begins() { return open(true); }
    bool object_ends() { return close(); }
    bool array_begins() { return open(false); }
    bool array_ends() { return close(); }
    // A scalar value ended: its place belongs to it alone.
    void value_ended() {
        value_place_.at = -1;
        value_place_.place.line = 0;
    }

    // A fault of the parser itself, where it stopped: at_end, at the end of
    // the input.
    void parser_fault(const std::string& what, Place place, bool at_end) {
        place_ = place;
        fail(at_end && !started_ ? "it is empty, or only blanks" : "not JSON: " + what);
    }

private:
    // The place of the value being read, as a path of keys and indices.
    std::string path() const {
        std::string text;
        for (const Level& level : stack_) {
            if (parent_is_array(level)) {
                if (level.count > 0) {
                    text += '[';
                    text += std::to_string(level.count - 1);
                    text += ']';
                }
            } else if (level.has_key()) {
                if (!text.empty()) text += '.';
                text += shown(std::string(level.key_text()));
            }
        }
        return text.empty() ? "the document" : text;
    }

    static bool parent_is_array(const Level& level) { return frame_is_array[static_cast<std::size_t>(level.frame)]; }

    // Appends to text up to longest bytes; false when that cut it short.
    static bool append_capped(std::string& text, std::string_view piece, std::size_t longest) {
        const std::size_t room = longest - std::min(longest, text.size());
        text.append(piece.substr(0, room));
        return piece.size() <= room;
    }

    // The first piece of a value: its first character is where the piece
    // begins, or back characters before (a string's quote), when the piece
    // lies in the input rather than in a copy the parser made.
    void value_begins(const char* piece, long back) {
        started_ = true;
        value_place_ = input_.mark(piece, back);
        if (value_place_.at >= 0) last_place_.at = value_place_.at;
    }

    // Hex of a block, a run or a gap is decoded as it comes; other strings
    // are gathered whole.
    void begin_string(const char* piece) {
        in_string_ = true;
        value_begins(piece, 1);
        text_.clear();
        hex_target_ = nullptr;
        hex_digits_ = 0;
        if (stack_.empty()) return;
        // A "_text" word beside a number is not read, nor held.
        if (!parent_is_array(top()) && is_text_word(top())) {
            skipped_text_ = true;
            return;
        }
        if (top().id != Key::hex) return;
        switch (top().frame) {
            case Frame::block: hex_target_ = &style_.bytes; hex_holding_ = &style_.block; break;
            case Frame::run:
                // Events read before the hex are checked against it.
                if (has(Key::events)) run_events_.swap(run_.bytes);
                hex_target_ = &run_.bytes;
                hex_holding_ = &run_.holding;
                break;
            case Frame::gap: hex_target_ = &gap_.bytes; hex_holding_ = nullptr; break;
            default: return;
        }
        hex_target_->clear();
    }

    bool hex_piece(std::string_view piece) {
        for (const char c : piece) {
            const int digit = hex_digit(c);
            if (digit < 0) return fail("a character that is no hex digit");
            if (hex_digits_++ % 2 == 0) {
                hex_high_ = digit;
                continue;
            }
            if (!hold(1)) return false;
            hex_target_->push_back(static_cast<std::uint8_t>(hex_high_ * 16 + digit));
        }
        return true;
    }

    bool finish_hex() {
        std::vector<std::uint8_t>& bytes = *hex_target_;
        Holding* holding = hex_holding_;
        hex_target_ = nullptr;
        if (holding != nullptr && !holding_field(*holding, Holding::raw)) return false;
        if (hex_digits_ % 2 != 0) return fail("hex of odd length, " + std::to_string(hex_digits_) + " digits");
        const Frame frame = top().frame;
        next_item();
        if (frame == Frame::block && bytes.size() >= StyleBlock::size) return fail("a raw block holds less than 1168 bytes");
        if (frame == Frame::gap && bytes.empty()) return fail("an empty gap");
        return true;
    }

    // The document's structures hold n more bytes, which the file they
    // build must hold too.
    bool hold(std::size_t n) {
        held_ += static_cast<std::int64_t>(n);
        if (held_ <= largest_built_file) return true;
        return fail("the document holds more than " + std::to_string(largest_built_file) +
                    " bytes, the length of the longest file stybuild builds");
    }

    // Where a fault lies: the place of the value it is about, else that of
    // its key, else that of the object it is about, else the last place the
    // reader knows.
    Place where() const { return input_.place(where_mark()); }
    Mark where_mark() const {
        if (place_) return {-1, *place_};
        if (value_place_.known()) return value_place_;
        if (!stack_.empty()) {
            const Level& level = stack_.back();
            if (level.has_key() && level.key_place.known()) return level.key_place;
            if (level.place.known()) return level.place;
        }
        return last_place_;
    }

public:
    // The block in hand is about to go: the places of its marks that may
    // still be asked for are counted now.
    void pin_places() {
        for (Level& level : stack_) {
            input_.pin(level.key_place);
            input_.pin(level.place);
        }
        input_.pin(value_place_);
        input_.pin(last_place_);
        for (Mark& mark : event_.places) input_.pin(mark);
    }

private:

    // A fault, at the place where() finds.
    bool fail(const std::string& what) {
        if (error_.empty()) error_ = message(what);
        return false;
    }

    std::string message(const std::string& what) const {
        const Place place = where();
        return std::string(source_) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
               path() + ": " + what;
    }

    Level& top() { return stack_.back(); }

    // An item of the array at the top begins.
    void next_item() {
        if (!stack_.empty() && parent_is_array(top())) ++top().count;
    }

    // A value outside any object: the document is no object.
    bool outside() { return stack_.empty() && !fail("it is no object"); }

    bool open(bool object) {
        started_ = true;
        value_place_ = {};
        if (stack_.empty()) {
            if (!object) return fail("it is no object");
            stack_.push(Frame::root, Mark{-1, Place{1, 1}});
            return true;
        }
        if (stack_.size() > max_depth) return fail("nested deeper than any field of the document");
        const Frame parent = top().frame;
        // An event, the most frequent object.
        if (parent == Frame::events && object) {
            ++top().count;
            stack_.push(Frame::event, Mark{});
            begin_event();
            return true;
        }
        const Frame frame = parent == Frame::ignored || passed_over() ? Frame::ignored : child_frame(object);
        if (frame == Frame::ignored && parent != Frame::ignored && !ignored_container() && !passed_over()) {
            return unexpected(object ? "an object" : "an array");
        }
        next_item();
        stack_.push(frame, parent_is_array(top()) ? Mark{} : top().key_place);
        begin(frame);
        return true;
    }

    // Containers whose content is not read: the problems, which the file
    // does not hold.
    bool ignored_container() const { return stack_.back().frame == Frame::root && stack_.back().id == Key::problems; }

    Frame child_frame(bool object) const {
        const Level& level = stack_.back();
        const Key k = level.id;
        switch (level.frame) {
            case Frame::root:
                if (object && k == Key::header) return Frame::header;
                if (!object && k == Key::names) return Frame::names;
                if (!object && k == Key::table) return Frame::table;
                if (!object && k == Key::styles) return Frame::styles;
                if (!object && k == Key::gaps) return Frame::gaps;
                if (!object && k == Key::problems) return Frame::ignored;
                if (object && k == Key::partial) return Frame::partial;
                break;
            case Frame::partial: if (!object && k == Key::left_out) return Frame::left_out; break;
            case Frame::left_out: if (object) return Frame::left_out_style; break;
            case Frame::names: if (object) return Frame::name; break;
            case Frame::table: if (object) return Frame::entry; break;
            case Frame::entry: if (!object && k == Key::ramadr) return Frame::ramadr; break;
            case Frame::styles: if (object) return Frame::style; break;
            case Frame::style:
                if (object && k == Key::block) return Frame::block;
                if (!object && k == Key::ramadr) return Frame::ramadr;
                if (object && (k == Key::note_retrigger || k == Key::tension)) return Frame::switches;
                if (object && k == Key::wrap_around) return Frame::wrap_around;
                if (!object && k == Key::sounds) return Frame::sounds;
                if (!object && k == Key::chord_variations) return Frame::chord_variations;
                if (!object && k == Key::element_tables) return Frame::element_tables;
                if (!object && k == Key::pattern_settings) return Frame::pattern_settings;
                if (!object && k == Key::offsets) return Frame::offsets;
                if (!object && (k == Key::chord_sequences || k == Key::patterns)) return Frame::runs;
                break;
            case Frame::sounds: if (object) return Frame::sound; break;
            case Frame::chord_variations: if (object) return Frame::chord_variation; break;
            case Frame::element_tables: if (object) return Frame::element_table; break;
            case Frame::element_table: if (!object && k == Key::values) return Frame::element_values; break;
            case Frame::pattern_settings: if (object) return Frame::pattern_setting; break;
            case Frame::runs: if (object) return Frame::run; break;
            case Frame::run: if (!object && k == Key::events) return Frame::events; break;
            case Frame::events: if (object) return Frame::event; break;
            case Frame::gaps: if (object) return Frame::gap; break;
            case Frame::ignored: return Frame::ignored;
            default: break;
        }
        return Frame::ignored;
    }

    void begin_event() {
        event_.type = EventFields::none;
        event_.present = 0;
        event_.hex.reset();
    }

    void begin(Frame frame) {
        switch (frame) {
            case Frame::name: name_ = {}; name_seen_ = 0; break;
            case Frame::entry: entry_ = {}; break;
            case Frame::style:
                style_ = {};
                style_.index = -1;
                break;
            case Frame::switches: switches_ = {}; break;
            case Frame::run:
                run_ = {};
                run_labels_.clear();
                run_.kind = stack_[stack_.size() - 3].id == Key::patterns ? RunKind::pattern : RunKind::chord_sequence;
                run_.path = path();
                break;
            case Frame::event: begin_event(); break;
            case Frame::gap: gap_ = {}; break;
            case Frame::partial: document_.partial = true; break;
            default: break;
        }
    }

    bool close() {
        value_place_ = {};
        const Frame frame = top().frame;
        // A fault of the whole object names the object.
        if (!parent_is_array(top())) forget_key(top());
        const bool ok = frame == Frame::ignored || finish(frame);
        stack_.pop();
        if (!stack_.empty() && !parent_is_array(top())) forget_key(top());
        return ok;
    }

    static void forget_key(Level& level) { level.set_key(Key::unknown); }

    bool has(Key key) const { return stack_.back().has(key); }

    bool require(std::initializer_list<Key> keys) {
        for (const Key key : keys) {
            if (!has(key)) return missing(key);
        }
        return true;
    }
    // Every field of a record's table.
    template <typename Value, std::size_t N>
    bool require(const std::array<Field<Value>, N>& table) {
        for (const Field<Value>& field : table) {
            if (!has(field.key)) return missing(field.key);
        }
        return true;
    }
    bool missing(Key key) { return fail("the field \"" + std::string(key_name(key)) + "\" is missing"); }

    // A field that names how a structure holds its bytes: view, missing or
    // hex; at most one of them.
    bool holding_field(Holding& holding, Holding value) {
        if (holding != Holding::decoded) return fail("a structure is a view, missing or hex at once");
        holding = value;
        return true;
    }

    bool finish(Frame frame) {
        switch (frame) {
            case Frame::root:
                // A partial document leaves the gaps to the file it was made of.
                if (!require({Key::format, Key::version, Key::size, Key::header, Key::names, Key::table, Key::styles})) {
                    return false;
                }
                return document_.partial || require({Key::gaps});
            case Frame::partial: return require({Key::left_out, Key::crc32});
            case Frame::left_out_style: return require({Key::index});
            case Frame::header: return require({Key::magic, Key::reserved}) && require(header_fields);
            case Frame::name:
                if (!require({Key::index})) return false;
                // A view may show its content too, before or after "view", as
                // a tool that sorts the keys writes it.
                if (name_seen_ == 0) return fail("a name needs \"name\" or \"hex\", or else \"view\"");
                name_.place = object_place();
                document_.names.push_back(name_);
                return true;
            case Frame::entry:
                if (!require({Key::index})) return false;
                if (entry_.holding == Holding::decoded && !(require({Key::ramadr}) && require(entry_fields))) return false;
                entry_.place = object_place();
                document_.entries.push_back(entry_);
                return true;
            case Frame::ramadr:
                return top().count == 3 || fail("an address of " + std::to_string(top().count) + " bytes, not 3");
            case Frame::style: return finish_style();
            case Frame::switches: return finish_switches();
            case Frame::wrap_around: return require(wrap_around_fields);
            case Frame::sound: return require(sound_fields);
            case Frame::chord_variation: return require(chord_variation_fields);
            case Frame::element_table: return require({Key::values});
            case Frame::pattern_setting: return require(pattern_setting_fields);
            case Frame::sounds: return counted(StyleBlock::part_count, "part sounds");
            case Frame::chord_variations: return counted(StyleBlock::chordvar_count, "chord variations");
            case Frame::element_tables: return counted(StyleBlock::element_count, "element tables");
            case Frame::element_values: return counted(ElementTable::value_count, "values");
            case Frame::pattern_settings: return counted(StyleBlock::pattern_count, "pattern settings");
            case Frame::offsets: return counted(OffsetTable::word_count, "offsets");
            case Frame::run: return finish_run();
            case Frame::event: return finish_event();
            case Frame::gap:
                if (!require({Key::offset, Key::hex})) return false;
                gap_.place = object_place();
                document_.gaps.push_back(gap_);
                return true;
            default:
                return true;
        }
    }

    // The place of the object being finished.
    Place object_place() const {
        const Mark& place = stack_.back().place;
        return input_.place(place.known() ? place : last_place_);
    }

    bool counted(int expected, const char* what) {
        if (top().count == expected) return true;
        return fail(std::to_string(top().count) + " " + what + ", not " + std::to_string(expected));
    }

    bool finish_style() {
        // A whole document's style without an index is one to add.
        if (!document_.partial && !has(Key::index)) style_.has_index = false;
        if (!require({Key::block, Key::chord_sequences, Key::patterns}) ||
            (document_.partial && !require({Key::index}))) {
            return false;
        }
        if (style_.block == Holding::decoded &&
            !(require({Key::head}) && require(parameter_fields) &&
              require({Key::note_retrigger, Key::tension, Key::wrap_around, Key::middle, Key::sounds,
                       Key::chord_variations, Key::element_tables, Key::pattern_settings, Key::offsets}))) {
            return false;
        }
        style_.place = object_place();
        document_.styles.push_back(std::move(style_));
        return true;
    }

    bool finish_switches() {
        const bool retrigger = stack_[stack_.size() - 2].id == Key::note_retrigger;
        // Those of both bytes first.
        if (!require(tension_fields)) return false;
        if (retrigger && !require(note_retrigger_fields)) return false;
        const std::uint8_t bits = retrigger ? note_retrigger_switches : tension_switches;
        if ((switches_.other_bits & bits) != 0) return fail("other_bits holds a switch's bit");
        (retrigger ? style_.value.parameters.note_retrigger : style_.value.parameters.tension) = switches_;
        return true;
    }

    bool finish_run() {
        if (!require({Key::index, Key::events})) return false;
        const int limit = run_.kind == RunKind::pattern ? OffsetTable::pattern_count : OffsetTable::chord_sequence_count;
        if (run_.index < 0 || run_.index >= limit) return fail("a run index out of range");
        for (const DocRun& other : style_.runs) {
            if (other.kind == run_.kind && other.index == run_.index) return fail("the run stands twice");
        }
        if (!check_run_labels()) return false;
        if (run_.holding == Holding::decoded) run_.bytes.insert(run_.bytes.end(), tail_.begin(), tail_.end());
        // A raw run is built from its hex; its events only show its whole
        // records.
        if (run_.holding == Holding::raw && has(Key::events) &&
            !std::equal(run_events_.begin(), run_events_.end(), run_.bytes.begin(),
                        run_.bytes.begin() + static_cast<std::ptrdiff_t>(run_.bytes.size() / SeqEvent::size * SeqEvent::size))) {
            return fail("events that disagree with the run's hex");
        }
        run_events_.clear();
        tail_.clear();
        run_.place = object_place();
        style_.runs.push_back(std::move(run_));
        return true;
    }

    void set_event_type(std::string_view word) {
        event_.type = EventFields::unknown;
        for (std::size_t t = 0; t < std::size(event_types); ++t) {
            if (word == event_types[t].word) event_.type = t;
        }
        // An empty word is no type, as a missing one.
        if (word.empty()) event_.type = EventFields::none;
        if (event_.type == EventFields::unknown) event_.unknown_type = word;
    }

    bool finish_event();
    bool add_event(const std::uint8_t* bytes);

    // Each character's code point is a byte of the name; the end ends it (a
    // zero inside would end it early: such a name is given in hex).
    bool name_from_code_points(const std::string& text) {
        if (text.find('\0') == std::string::npos && style_name_bytes(text, name_.bytes)) return true;
        return fail("a name of more than 10 characters, or with a character past U+00FF or a zero; use hex");
    }

    // Fields the reader passes over: a view's "held_by" and the content it
    // shows of bytes another structure holds.
    bool passed_over() const {
        const Level& level = stack_.back();
        // Most values are an event's, and only a view holds what is passed over.
        if (level.frame == Frame::event) return level.id == Key::held_by;
        if (parent_is_array(level)) return false;
        const Key k = level.id;
        if (k == Key::held_by) return true;
        const auto any_of = [k](std::initializer_list<Key> keys) {
            return std::find(keys.begin(), keys.end(), k) != keys.end();
        };
        switch (level.frame) {
            case Frame::name: return name_.holding == Holding::view && any_of({Key::name, Key::hex});
            case Frame::entry:
                return entry_.holding == Holding::view && (k == Key::ramadr || field_in(entry_fields, k) != nullptr);
            case Frame::style:
                return style_.block == Holding::view &&
                       (field_in(parameter_fields, k) != nullptr ||
                        any_of({Key::head, Key::note_retrigger, Key::tension, Key::wrap_around, Key::middle,
                                Key::sounds, Key::chord_variations, Key::element_tables, Key::pattern_settings,
                                Key::offsets}));
            case Frame::run: return run_.holding == Holding::view && any_of({Key::events, Key::tail});
            default: return false;
        }
    }

    // A label of a version 2 document, held to what it labels (see
    // edits.h): a part sound's, an element table's or a chord variation's
    // at once, a run's when the run ends and its index is known.
    bool note_label(Key key, const std::string& text, std::int64_t number) {
        if (version_known_ && document_.version < 2) return true;
        const Frame frame = top().frame;
        // The structure's place in its list (a root's key has none).
        const int at = stack_.size() > 1 ? stack_[stack_.size() - 2].count - 1 : 0;
        std::string fault;
        if (frame == Frame::run && (key == Key::label || key == Key::element || key == Key::part || key == Key::cv)) {
            run_labels_.push_back({key, text, number, where()});
        } else if (frame == Frame::sound && key == Key::part) {
            fault = place_label_fault(LabelOf::sound, at, text);
        } else if (frame == Frame::element_table && key == Key::element) {
            fault = place_label_fault(LabelOf::element_table, at, text);
        } else if (frame == Frame::chord_variation && key == Key::label) {
            fault = place_label_fault(LabelOf::chord_variation, at, text);
        }
        return fault.empty() || label_fault(fault);
    }

    // A label that disagrees: a fault of a version 2 document; until the
    // version is read (a tool may sort the keys), the first is kept.
    bool label_fault(const std::string& fault) {
        if (version_known_) return fail(fault);
        if (deferred_error_.empty()) deferred_error_ = message(fault);
        return true;
    }

    bool check_run_labels() {
        for (const RunLabel& label : run_labels_) {
            const std::string fault =
                run_label_fault(run_.kind, run_.index, key_name(label.key), label.text, label.number);
            if (fault.empty()) continue;
            const Key key = top().id;
            top().id = label.key;
            place_ = label.place;
            const bool ok = label_fault(fault);
            top().id = key;
            place_.reset();
            if (!ok) return false;
        }
        run_labels_.clear();
        return true;
    }

    bool on_boolean(bool value) {
        if (outside()) return false;
        next_item();
        if (passed_over()) return true;
        const Level& level = top();
        const Key k = level.id;
        switch (level.frame) {
            case Frame::name:
                if (k == Key::view && value) { name_.holding = Holding::view; name_seen_ |= name_view; return true; }
                break;
            case Frame::entry:
                if (k == Key::view && value) return holding_field(entry_.holding, Holding::view);
                break;
            case Frame::block:
                if (k == Key::view && value) return holding_field(style_.block, Holding::view);
                if (k == Key::missing && value) return holding_field(style_.block, Holding::missing);
                break;
            case Frame::run:
                if (k == Key::view && value) return holding_field(run_.holding, Holding::view);
                if (k == Key::missing && value) return holding_field(run_.holding, Holding::missing);
                break;
            case Frame::style:
                if (store_boolean(parameter_fields, style_.value.parameters, k, value)) return true;
                break;
            case Frame::switches:
                if (stack_[stack_.size() - 2].id == Key::tension) {
                    if (store_boolean(tension_fields, switches_, k, value)) return true;
                } else if (store_boolean(note_retrigger_fields, switches_, k, value)) {
                    return true;
                }
                break;
            case Frame::event:
                if (k == Key::pattern_flag || k == Key::start) {
                    const std::int64_t bit = std::int64_t{1} << flag_bit(k);
                    const std::int64_t flags = (event_.present >> f_flags & 1u) != 0 ? event_.numbers[f_flags] : 0;
                    event_.numbers[f_flags] = (flags & ~bit) | (value ? bit : 0);
                    event_.present |= 1u << f_flags;
                    return true;
                }
                break;
            case Frame::ignored: return true;
            default: break;
        }
        return unexpected("true or false");
    }

    // A value of the wrong type for its field, or a field that does not
    // belong where it stands.
    bool unexpected(const char* what) {
        const Level& level = top();
        const std::string wanted = expected();
        if (!wanted.empty()) return fail(std::string(what) + ", where " + wanted + " belongs");
        if (parent_is_array(level)) return fail(std::string(what) + " where none belongs");
        if (is_aid(level)) return fail(std::string(what) + ", where the field wants another type");
        return fail("the field \"" + shown(std::string(level.key_text())) + "\" does not belong here");
    }

    // A boolean field of a record's table: false when the key names none.
    template <typename Value, std::size_t N>
    static bool store_boolean(const std::array<Field<Value>, N>& table, Value& record, Key key, bool value) {
        const Field<Value>* field = field_in(table, key);
        if (field == nullptr || !field->boolean) return false;
        field->set(record, value ? 1 : 0);
        return true;
    }

    // A "_text" word: the text of a value, for the reader.
    static bool is_text_word(const Level& level) {
        if (level.id != Key::unknown) return text_words[static_cast<std::size_t>(level.id)];
        const std::string_view key = level.key;
        return key.size() > 5 && key.substr(key.size() - 5) == "_text";
    }

    // Fields that only help the reader: their values are not read.
    static bool is_aid(const Level& level) {
        switch (level.id) {
            case Key::offset: case Key::length: case Key::label: case Key::file: case Key::element: case Key::part:
                return true;
            default: return is_text_word(level);
        }
    }

    bool in_range(std::int64_t value, std::int64_t low, std::int64_t high) {
        if (value >= low && value <= high) return true;
        return fail(std::to_string(value) + ", where " + number_from(low, high) + " belongs");
    }

    // How many runs of the kind being read a style holds.
    int run_limit() const {
        return run_.kind == RunKind::pattern ? OffsetTable::pattern_count : OffsetTable::chord_sequence_count;
    }

    // Whether a number is in the range of the field being read.
    bool in_field_range(std::int64_t value) {
        const Level& level = top();
        const std::optional<Range> range = range_of(level.frame, parent_is_array(level) ? Key::unknown : level.id);
        return range.has_value() && in_range(value, range->low, range->high);
    }

    // Stores a number into the field being read, within its range.
    template <typename T>
    bool store(T& field, std::int64_t value) {
        if (!in_field_range(value)) return false;
        field = static_cast<T>(value);
        return true;
    }

    template <typename T>
    bool store(T& field, std::int64_t value, std::int64_t low, std::int64_t high) {
        if (!in_range(value, low, high)) return false;
        field = static_cast<T>(value);
        return true;
    }

    // Stores a number into the field of a record's table that key names,
    // within its range; nothing when the key names no number field there.
    template <typename Value, std::size_t N>
    std::optional<bool> store_field(const std::array<Field<Value>, N>& table, Value& record, Key key,
                                    std::int64_t shown) {
        const Field<Value>* field = field_in(table, key);
        if (field == nullptr || field->boolean) return std::nullopt;
        if (!in_range(shown, field->low, field->high)) return false;
        field->set(record, field->stored(shown));
        return true;
    }

    // Stores an item of an array of numbers, within its range.
    template <typename T>
    bool store_item(T& item, std::int64_t shown, const Items& items) {
        if (!in_range(shown, items.low, items.high)) return false;
        item = static_cast<T>(shown - items.offset);
        return true;
    }

    bool on_number(std::int64_t value);
    bool on_string(const std::string& value);

    bool decode_hex(const std::string& text, std::vector<std::uint8_t>& bytes) {
        if (text.size() % 2 != 0) return fail("hex of odd length, " + std::to_string(text.size()) + " digits");
        bytes.clear();
        bytes.reserve(text.size() / 2);
        for (std::size_t i = 0; i < text.size(); i += 2) {
            const int high = hex_digit(text[i]);
            const int low = hex_digit(text[i + 1]);
            if (high < 0 || low < 0) return fail("a character that is no hex digit");
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
        }
        return true;
    }

    template <std::size_t N>
    bool fixed_hex(const std::string& text, std::array<std::uint8_t, N>& field) {
        std::vector<std::uint8_t> bytes;
        if (!decode_hex(text, bytes)) return false;
        if (bytes.size() != N) return fail(std::to_string(bytes.size()) + " bytes, not " + std::to_string(N));
        std::copy(bytes.begin(), bytes.end(), field.begin());
        return true;
    }

    Input& input_;
    const char* source_;
    StyleDocument& document_;
    LevelStack stack_;
    std::string error_;
    std::optional<Place> place_;        // of the value a fault is about, when another's than the current
    Mark value_place_;                  // of the first character of the scalar being read, when known
    Mark last_place_{-1, Place{1, 1}};  // the last place known
    bool started_ = false;              // a value has begun
    bool key_started_ = false;
    std::string number_text_;  // of a number in pieces or with a fraction
    bool in_number_ = false;
    std::string text_;
    bool in_string_ = false;
    bool text_overlong_ = false;
    bool skipped_text_ = false;  // the string is an aid, not held
    std::vector<std::uint8_t>* hex_target_ = nullptr;  // the bytes hex decodes into
    Holding* hex_holding_ = nullptr;                  // the holding that hex makes raw
    std::size_t hex_digits_ = 0;
    int hex_high_ = 0;
    std::int64_t held_ = 0;  // bytes the document's structures hold

    DocName name_;
    // Which of "name", "hex" and "view" a name has.
    static constexpr int name_text = 1;
    static constexpr int name_hex = 2;
    static constexpr int name_view = 4;
    int name_seen_ = 0;
    std::vector<std::uint8_t> run_events_;  // of a raw run, to agree with its hex
    DocEntry entry_;
    DocStyle style_;
    PartSwitches switches_;
    DocRun run_;
    // The labels of the run being read, until its index is known.
    struct RunLabel {
        Key key;
        std::string text;
        std::int64_t number;
        Place place;
    };
    std::vector<RunLabel> run_labels_;
    bool version_known_ = false;
    std::string deferred_error_;  // the first label that disagrees, before the version is known
    EventFields event_;
    std::vector<std::uint8_t> tail_;
    DocGap gap_;
};

bool DocumentReader::on_number(std::int64_t value) {
    if (outside()) return false;
    Level& level = top();
    const Key k = level.id;
    // An event's numbers are most of the document: gathered until it ends.
    if (level.frame == Frame::event) {
        if (const EventField field = event_field_of(k); field != f_flags) {
            event_.numbers[field] = value;
            event_.present |= 1u << field;
            event_.places[field] = where_mark();
            return true;
        }
        if (k == Key::held_by || is_aid(level)) return true;
        return unexpected("a number");
    }
    next_item();
    if (passed_over()) return true;
    StyleParameters& p = style_.value.parameters;
    switch (level.frame) {
        case Frame::root:
            if (k == Key::version) {
                if (value != 1 && value != 2) return fail("version " + std::to_string(value) + ", not 1 or 2");
                document_.version = static_cast<int>(value);
                version_known_ = true;
                if (value == 2 && !deferred_error_.empty()) {
                    error_ = deferred_error_;
                    return false;
                }
                return true;
            }
            if (k == Key::size) {
                document_.size_place = where();
                return store(document_.size, value);
            }
            break;
        case Frame::header:
            if (k == Key::name_list_offset) document_.name_list_offset_place = where();
            if (k == Key::style_table_offset) document_.style_table_offset_place = where();
            if (const std::optional<bool> stored = store_field(header_fields, document_.header, k, value)) return *stored;
            break;
        case Frame::name: if (k == Key::index) return store(name_.index, value); break;
        case Frame::entry:
            if (k == Key::index) return store(entry_.index, value);
            if (const std::optional<bool> stored = store_field(entry_fields, entry_.value, k, value)) return *stored;
            break;
        case Frame::ramadr:
            if (level.count > 3) return fail("more than 3 address bytes");
            if (stack_[stack_.size() - 2].frame == Frame::style) {
                if (!style_.ramadr) {
                    style_.ramadr_place = where();
                    style_.ramadr.emplace();
                }
                return store_item((*style_.ramadr)[static_cast<std::size_t>(level.count - 1)], value, ramadr_items);
            }
            return store_item(entry_.value.ramadr[static_cast<std::size_t>(level.count - 1)], value, ramadr_items);
        case Frame::partial:
            if (k == Key::crc32) return store(document_.crc32, value);
            break;
        case Frame::left_out_style:
            if (k == Key::index) {
                if (!in_field_range(value)) return false;
                document_.left_out.push_back(static_cast<int>(value));
                return true;
            }
            break;
        case Frame::style:
            // A partial document's styles keep their places in the table.
            if (k == Key::index && document_.partial) {
                const int before = document_.styles.empty() ? -1 : document_.styles.back().index;
                if (value <= before || value > style_indices.high) {
                    return fail("style " + std::to_string(value) + " after style " + std::to_string(before) +
                                ": styles go in table order");
                }
                style_.index = static_cast<int>(value);
                return true;
            }
            // A whole document's style index is its identity: edits.cc holds
            // the styles to their order and finds those deleted.
            if (k == Key::index) return store(style_.index, value, style_indices.low, style_indices.high);
            if (k == Key::type) {
                style_.type_place = where();
                return store(style_.type.emplace(), value);
            }
            if (const std::optional<bool> stored = store_field(parameter_fields, p, k, value)) return *stored;
            break;
        case Frame::switches:
            if (const std::optional<bool> stored = store_field(note_retrigger_fields, switches_, k, value)) {
                return *stored;
            }
            break;
        case Frame::wrap_around:
            if (const std::optional<bool> stored = store_field(wrap_around_fields, p.wrap_around, k, value)) {
                return *stored;
            }
            break;
        case Frame::sound: {
            if (stack_[stack_.size() - 2].count > StyleBlock::part_count) return fail("more than 6 part sounds");
            TrackSoundValue& sound = p.sounds[static_cast<std::size_t>(stack_[stack_.size() - 2].count - 1)];
            if (const std::optional<bool> stored = store_field(sound_fields, sound, k, value)) return *stored;
            break;
        }
        case Frame::chord_variation: {
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::chordvar_count) return fail("more than 36 chord variations");
            ChordVarParamValue& cv = p.chord_variations[static_cast<std::size_t>(at)];
            if (k == Key::index) return value == at || fail("chord variation " + std::to_string(value) + " in place " + std::to_string(at));
            if (const std::optional<bool> stored = store_field(chord_variation_fields, cv, k, value)) return *stored;
            break;
        }
        case Frame::element_values: {
            const int table = stack_[stack_.size() - 3].count - 1;
            if (table >= StyleBlock::element_count || level.count > static_cast<int>(ElementTable::value_count)) {
                return fail("more element tables or values than a block holds");
            }
            return store_item(p.element_tables[static_cast<std::size_t>(table)][static_cast<std::size_t>(level.count - 1)],
                              value, element_value_items);
        }
        case Frame::pattern_setting: {
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::pattern_count) return fail("more than 100 pattern settings");
            PatternParamValue& setting = p.patterns[static_cast<std::size_t>(at)];
            if (k == Key::index) return value == at || fail("pattern setting " + std::to_string(value) + " in place " + std::to_string(at));
            if (const std::optional<bool> stored = store_field(pattern_setting_fields, setting, k, value)) return *stored;
            break;
        }
        case Frame::offsets:
            if (level.count > static_cast<int>(OffsetTable::word_count)) return fail("more than 317 offsets");
            return store_item(style_.value.offsets.words[static_cast<std::size_t>(level.count - 1)], value, offset_items);
        case Frame::run:
            if (k == Key::index) return store(run_.index, value, 0, run_limit() - 1);
            if (k == Key::offset) return store(run_.offset, value);
            if (k == Key::cv) return note_label(k, {}, value);
            break;
        case Frame::event:
            if (const EventField field = event_field_of(k); field != f_flags) {
                event_.numbers[field] = value;
                event_.present |= 1u << field;
                event_.places[field] = where_mark();
                return true;
            }
            break;
        case Frame::gap: if (k == Key::offset) return store(gap_.offset, value); break;
        case Frame::ignored: return true;
        default: break;
    }
    if (!parent_is_array(level) && is_aid(level)) return true;
    return unexpected("a number");
}

bool DocumentReader::on_string(const std::string& value) {
    if (outside()) return false;
    next_item();
    if (passed_over()) return true;
    const Level& level = top();
    const Key k = level.id;
    switch (level.frame) {
        case Frame::root:
            if (k == Key::format) return value == json_format || fail("a document of the format \"" + shown(value) + "\"");
            if (k == Key::file) {
                document_.file = value;
                return true;
            }
            break;
        case Frame::header:
            if (k == Key::magic) {
                if (value != file_magic) return fail("the magic must be " + std::string(file_magic));
                std::copy_n(file_magic, file_magic_length, document_.header.magic.begin());
                return true;
            }
            if (k == Key::reserved) return fixed_hex(value, document_.header.reserved);
            break;
        case Frame::name:
            if (k == Key::name) {
                // Its hex, where it has one, builds the name.
                name_seen_ |= name_text;
                if ((name_seen_ & name_hex) != 0) return true;
                return name_from_code_points(value);
            }
            if (k == Key::hex) {
                if (!decode_hex(value, name_.bytes)) return false;
                if (name_.bytes.empty() || name_.bytes.size() > StyleNameEntry::size) return fail("a name of 1 to 10 bytes");
                name_.holding = Holding::raw;
                name_seen_ |= name_hex;
                return true;
            }
            break;
        case Frame::left_out_style:
            if (k == Key::name) return true;  // a reader's aid
            break;
        case Frame::style:
            if (k == Key::name) {
                style_.name_place = where();
                return style_name_bytes(value, style_.name.emplace()) || fail("a name of more than 10 characters, or "
                                                                              "with a character past U+00FF");
            }
            if (k == Key::head) return fixed_hex(value, style_.value.parameters.head);
            if (k == Key::middle) return fixed_hex(value, style_.value.parameters.middle);
            break;
        case Frame::run:
            if (k == Key::tail) {
                if (!decode_hex(value, tail_)) return false;
                return (tail_.size() >= 1 && tail_.size() < SeqEvent::size) || fail("a tail of 1 to 3 bytes");
            }
            break;
        case Frame::event:
            if (k == Key::type) {
                set_event_type(value);
                return true;
            }
            if (k == Key::hex) { event_.hex = value; return true; }
            break;
        case Frame::ignored: return true;
        default: break;
    }
    if (!parent_is_array(level) && is_aid(level)) {
        note_label(k, value, -1);
        return true;
    }
    return unexpected("a string");
}

bool DocumentReader::finish_event() {
    if (event_.type == EventFields::none) return fail("an event without a type");
    if (event_.type == EventFields::unknown) return fail("an event of the type \"" + shown(event_.unknown_type) + "\"");
    const EventType* type = &event_types[event_.type];
    // Every field the type takes, and no other: the first field, in the
    // order of the list, that is missing or does not belong.
    const auto field_of = [](const Field<SeqEventValue>& field) { return event_field_of(field); };
    const std::uint32_t present = event_.present;
    const std::uint32_t wanted = event_masks[event_.type].wanted;
    const std::uint32_t allowed = event_masks[event_.type].allowed;
    if (const std::uint32_t wrong = (wanted & ~present) | (present & ~allowed); wrong != 0) {
        const auto f = static_cast<EventField>(std::countr_zero(wrong));
        if ((wanted >> f & 1u) != 0) return fail("the field \"" + std::string(event_field_name(f)) + "\" is missing");
        return fail("a " + std::string(type->word) + " has no field \"" + std::string(event_field_name(f)) + "\"");
    }
    const auto number = [this](EventField field) {
        return (event_.present >> field & 1u) != 0 ? event_.numbers[field] : 0;
    };
    // A fault of one field names it and its place.
    const auto at_field = [this](EventField field) {
        if (field == f_flags) {
            top().set_key(Key::unknown);
            top().key = event_field_name(field);
        } else {
            top().set_key(event_field_keys[field]);
        }
        place_ = input_.place(event_.places[field]);
    };
    const auto check = [this, &number, &at_field](EventField field, std::int64_t low, std::int64_t high) {
        const std::int64_t value = number(field);
        if (value >= low && value <= high) return true;
        at_field(field);
        return in_range(value, low, high);
    };
    for (const Field<SeqEventValue>& field : *type) {
        if (field.set != nullptr && !field.boolean && !check(field_of(field), field.low, field.high)) return false;
    }
    if (type->spare_high >= 0 && !check(f_spare, 0, type->spare_high)) return false;
    // A velocity is twice a stored value: the odd numbers are none.
    for (const Field<SeqEventValue>& field : *type) {
        const EventField f = field_of(field);
        if (field.scale == 1 || field.stores(number(f))) continue;
        at_field(f);
        return fail(std::to_string(number(f)) + ", where an even number from " + std::to_string(field.low) + " to " +
                    std::to_string(field.high) + " belongs: a velocity is twice a stored value");
    }
    if (type->kind == EventKind::measure && (!has(Key::pattern_flag) || !has(Key::start))) {
        return fail("a measure needs \"pattern_flag\" and \"start\"");
    }
    if (type->kind == EventKind::other) {
        std::vector<std::uint8_t> bytes;
        if (!event_.hex.has_value()) return fail("an event of the type \"other\" needs its \"hex\"");
        top().set_key(Key::hex);
        if (!decode_hex(*event_.hex, bytes)) return false;
        if (bytes.size() != SeqEvent::size || (bytes[SeqEvent::kind_byte] & 0xF0) != 0) {
            return fail("the hex of an event of the type \"other\" is 4 bytes whose second is below 10");
        }
        return add_event(bytes.data());
    }
    if (event_.hex.has_value()) return fail("a " + std::string(type->word) + " has no field \"hex\"");
    SeqEventValue e;
    e.kind = type->kind;
    for (const Field<SeqEventValue>& field : *type) {
        if (field.set == nullptr) continue;
        if (field.boolean) {
            field.set(e, number(f_flags) >> flag_bit(field.key) & 1);
        } else {
            field.set(e, field.stored(number(field_of(field))));
        }
    }
    if (type->spare_high >= 0) e.spare = static_cast<std::uint16_t>(number(f_spare));
    std::uint8_t bytes[SeqEvent::size];
    encode_event(e, bytes);
    return add_event(bytes);
}

// The events of a raw run go aside, to be compared with its hex, and can
// be no more than its whole records.
bool DocumentReader::add_event(const std::uint8_t* bytes) {
    if (run_.holding == Holding::raw) {
        if (run_events_.size() + SeqEvent::size > run_.bytes.size()) return fail("events that disagree with the run's hex");
        run_events_.insert(run_events_.end(), bytes, bytes + SeqEvent::size);
        return true;
    }
    if (!hold(SeqEvent::size)) return false;
    run_.bytes.insert(run_.bytes.end(), bytes, bytes + SeqEvent::size);
    return true;
}


// The parser's calls, handed to the reader; a false return ends the parse.
class Handler : public ParserHandlerBase {
public:
    explicit Handler(DocumentReader* reader) : r_(reader) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    [[gnu::noinline]] bool on_array_begin(error_code& ec) { return ok(r_->array_begins(), ec); }
    [[gnu::noinline]] bool on_array_end(std::size_t, error_code& ec) { return ok(r_->array_ends(), ec); }
    [[gnu::noinline]] bool on_object_begin(error_code& ec) { return ok(r_->object_begins(), ec); }
    [[gnu::noinline]] bool on_object_end(std::size_t, error_code& ec) { return ok(r_->object_ends(), ec); }
    [[gnu::noinline]] bool on_string_part(string_view s, std::size_t, error_code& ec) { return ok(r_->string_part(view(s)), ec); }
    [[gnu::noinline]] bool on_string(string_view s, std::size_t, error_code& ec) { return scalar(r_->string(view(s)), ec); }
    [[gnu::noinline]] bool on_key_part(string_view s, std::size_t, error_code& ec) { return ok(r_->key_part(view(s)), ec); }
    [[gnu::noinline]] bool on_key(string_view s, std::size_t, error_code& ec) { return ok(r_->key(view(s)), ec); }
    [[gnu::noinline]] bool on_number_part(string_view s, error_code& ec) { return ok(r_->number_part(view(s)), ec); }
    [[gnu::noinline]] bool on_int64(std::int64_t i, string_view s, error_code& ec) { return scalar(r_->signed_number(i, view(s)), ec); }
    [[gnu::noinline]] bool on_uint64(std::uint64_t u, string_view s, error_code& ec) { return scalar(r_->unsigned_number(u, view(s)), ec); }
    [[gnu::noinline]] bool on_double(double, string_view s, error_code& ec) { return ok(r_->fraction(view(s)), ec); }
    [[gnu::noinline]] bool on_bool(bool b, error_code& ec) { return scalar(r_->boolean(b), ec); }
    [[gnu::noinline]] bool on_null(error_code& ec) { return ok(r_->null(), ec); }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

private:
    static std::string_view view(string_view s) { return {s.data(), s.size()}; }
    static bool ok(bool good, error_code& ec) {
        if (!good) ec = boost::json::error::exception;
        return good;
    }
    bool scalar(bool good, error_code& ec) {
        r_->value_ended();
        return ok(good, ec);
    }
    DocumentReader* r_;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool read_document(std::FILE* stream, const char* name, StyleDocument& document, std::string& error) {
    document = StyleDocument{};
    Input input(stream);
    DocumentReader reader(input, name, document);
    boost::json::parse_options options;
    options.max_depth = max_depth + 1;
    boost::json::basic_parser<Handler> parser(options, &reader);
    boost::json::error_code ec;
    // The parser's own faults, where it stopped; the reader's, as it said.
    const auto fault = [&](std::size_t at, bool at_end) {
        if (!reader.failed()) reader.parser_fault(ec.message(), input.place_at(at), at_end);
        error = reader.error();
        return false;
    };
    for (;;) {
        reader.pin_places();
        if (!input.refill()) break;
        std::size_t at = 0;
        if (!parser.done()) {
            at = parser.write_some(true, input.data(), input.size(), ec);
            if (ec) return fault(at, false);
        }
        // Only blanks may follow the document.
        if (parser.done()) {
            while (at < input.size() && is_blank(input.data()[at])) ++at;
            if (at < input.size()) {
                ec = boost::json::error::extra_data;
                return fault(at, false);
            }
        }
    }
    if (input.read_error()) {
        error = std::string(name) + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    if (!parser.done()) {
        parser.write_some(false, nullptr, 0, ec);
        if (ec) return fault(input.size(), true);
    }
    return true;
}

}  // namespace sty
