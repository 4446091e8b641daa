// The document reader: the parser's calls, in the order of the text, read
// straight into the document's structure. This header holds the reader's
// state and its small, frequent steps; document_reader.cc its machinery
// (values in pieces, objects opened and closed, messages), and one file for
// each part of the document: document_directory.cc (header, names, table,
// gaps), document_style.cc (a style and its block) and document_runs.cc
// (runs and their events).
#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"
#include "json/json.h"
#include "stybuild/build.h"
#include "stybuild/document_input.h"
#include "stybuild/document_levels.h"
#include "stybuild/edits.h"
#include "stybuild/event_line.h"

namespace sty::document_reading {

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

constexpr std::array<EventField, json_key_count> make_event_field_of() {
    std::array<EventField, json_key_count> of{};
    of.fill(f_flags);
    for (std::size_t f = 0; f < std::size(event_field_keys); ++f) {
        of[static_cast<std::size_t>(event_field_keys[f])] = static_cast<EventField>(f);
    }
    return of;
}
constexpr std::array<EventField, json_key_count> event_field_by_key = make_event_field_of();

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
            if (field.read_back) masks[t].wanted |= 1u << event_field_of(field);
        }
        if (event_types[t].spare_high >= 0) masks[t].allowed |= 1u << f_spare;
    }
    return masks;
}
constexpr std::array<EventMasks, std::size(event_types)> event_masks = make_event_masks();

// The event field that each "_text" word of an event gives, and the
// formatter of its text; f_flags for a key that is no event's word.
struct EventWord {
    EventField field = f_flags;
    const char* (*text)(std::int64_t stored, NoteNaming naming) = nullptr;
};

constexpr std::array<EventWord, json_key_count> make_event_words() {
    std::array<EventWord, json_key_count> words{};
    for (const EventType& type : event_types) {
        for (const Field<SeqEventValue>& field : type) {
            if (field.has_text()) words[static_cast<std::size_t>(field.text_key)] = {event_field_of(field), field.text};
        }
    }
    return words;
}
constexpr std::array<EventWord, json_key_count> event_words = make_event_words();

// Whether each key is a "_text" word.
constexpr std::array<bool, json_key_count> make_text_words() {
    std::array<bool, json_key_count> words{};
    for (std::size_t k = 0; k < json_key_count; ++k) {
        const std::string_view name = key_names[k];
        words[k] = name.size() > 5 && name.substr(name.size() - 5) == "_text";
    }
    return words;
}
constexpr std::array<bool, json_key_count> text_words = make_text_words();

// A "_text" word of the object being read, held until the object ends in
// room of its own: the longest word of any field (an author's name) is
// shorter, and a longer text is no word.
inline constexpr std::size_t longest_word = 24;

struct GivenWord {
    Key key = Key::unknown;
    std::uint8_t length = 0;
    bool overlong = false;
    std::array<char, longest_word> text{};
    Mark place;

    std::string_view view() const { return {text.data(), length}; }
    void append(std::string_view piece) {
        const std::size_t room = longest_word - length;
        if (piece.size() > room) overlong = true;
        const std::size_t n = std::min(room, piece.size());
        std::copy_n(piece.data(), n, text.data() + length);
        length = static_cast<std::uint8_t>(length + n);
    }
};

// The words of an object, and its number fields given as null: a field
// given by its word alone stands as null, or not at all. Only the words of
// the object's fields are held: a style has three, an event five over all
// its types (tick, note, duration, program and tact), and as many number
// fields beside them.
struct GivenWords {
    static constexpr std::size_t most = 5;
    std::array<GivenWord, most> words;
    std::size_t count = 0;
    std::array<Key, most> nulls{};
    std::size_t null_count = 0;

    void clear() {
        count = 0;
        null_count = 0;
    }
    bool empty() const { return count == 0 && null_count == 0; }
    GivenWord* add(Key key, const Mark& place) {
        if (key == Key::unknown || count == most) return nullptr;
        GivenWord& word = words[count++];
        word.key = key;
        word.length = 0;
        word.overlong = false;
        word.place = place;
        return &word;
    }
    const GivenWord* find(Key key) const {
        for (std::size_t i = 0; i < count; ++i) {
            if (words[i].key == key) return &words[i];
        }
        return nullptr;
    }
    bool add_null(Key key) {
        if (null_count == most) return false;
        nulls[null_count++] = key;
        return true;
    }
    bool is_null(Key key) const {
        for (std::size_t i = 0; i < null_count; ++i) {
            if (nulls[i] == key) return true;
        }
        return false;
    }
};

// A number field with its word, as the reader checks the one against the
// other: its range (of stored values, which the shown ones equal for every
// field with a word), its formatter and its parser.
struct WordField {
    Key key;
    Key text_key;
    const char* (*text)(std::int64_t stored, NoteNaming naming);
    WordValue (*parse)(std::string_view word, NoteNaming naming);
    std::int64_t low;
    std::int64_t high;
    bool address = false;  // a table entry's three address bytes, packed in file order
};

// The forms a word takes, for the messages.
const char* forms_of(Key text_key);

template <typename Value>
constexpr WordField word_field(const Field<Value>& field) {
    return {field.key, field.text_key, field.text, field.parse, field.low, field.high};
}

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

inline constexpr std::int64_t int32_low = std::numeric_limits<std::int32_t>::min();
inline constexpr std::int64_t int32_high = std::numeric_limits<std::int32_t>::max();
inline constexpr Range style_indices = {0, 32767};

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
std::optional<Range> range_of(Frame frame, Key key);
// Whether a field of the frame is true or false.
bool is_boolean(Frame frame, Key key);
std::string number_from(std::int64_t low, std::int64_t high);
// A text of the document as a message shows it: on one line, with no byte
// that could drive a terminal.
std::string shown(const std::string& text);
// A style's own name, as the document writes names: each byte a character
// of the same code point (so U+0000 to U+00FF), up to ten, padded with zero
// bytes. False for a longer name or a character past U+00FF.
bool style_name_bytes(const std::string& text, StyleNameEntryValue& name);
// A hex digit's value; -1 for any other character.
int hex_digit(char c);

// The longest key, string and number text that a field of the document
// can hold; anything longer is held no further. Hex of blocks, runs and
// gaps is decoded as it comes, and so is never held as text.
inline constexpr std::size_t longest_key = 64;
inline constexpr std::size_t longest_text = 4096;
inline constexpr std::size_t longest_number = 64;
// An object of the document holds a few dozen fields at most.
inline constexpr std::size_t most_fields = 256;
// The document nests seven deep (root, styles, a style, its runs, a run, its
// events, an event); the problems' content may nest a little deeper.
inline constexpr std::size_t max_depth = 16;

class DocumentReader {
public:
    DocumentReader(Input& input, const char* source, StyleDocument& document, bool events_at_once = true)
        : input_(input), source_(source), document_(document), events_at_once_(events_at_once) {}

    const std::string& error() const { return error_; }
    bool failed() const { return !error_.empty(); }
    bool started() const { return started_; }
    // What the field being read takes, for messages; empty for a key that
    // names no field here.
    std::string expected() const;

    // The parser's calls, in the order of the text.
    bool null() { return stack_.empty() ? fail("it is no object") : on_null(); }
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
        if (!number_text_.empty()) number_text_.clear();
    }
    bool signed_number(std::int64_t value, std::string_view piece) {
        // A whole number of an event's field, in the block: most numbers of
        // the document. Its place goes straight to the field's.
        if (!in_number_ && !stack_.empty() && top().frame == Frame::event) {
            const EventField field = event_field_of(top().id);
            if (field != f_flags && input_.value_mark(piece.data(), event_.places[field])) {
                last_place_.at = event_.places[field].at;
                event_.numbers[field] = value;
                event_.present |= 1u << field;
                return true;
            }
            // An event's offset, as stydump writes it: a reading aid.
            if (top().id == Key::offset) {
                if (const Mark mark = input_.mark(piece.data(), 0); mark.at >= 0) last_place_.at = mark.at;
                return true;
            }
        }
        number_ends(piece);
        // An event's numbers are most of the document: gathered until it ends.
        if (!stack_.empty() && top().frame == Frame::event) {
            if (const EventField field = event_field_of(top().id); field != f_flags) {
                event_number(field, value);
                return true;
            }
        }
        return on_number(value);
    }
    void event_number(EventField field, std::int64_t value) {
        event_.numbers[field] = value;
        event_.present |= 1u << field;
        event_.places[field] = value_place_.known() ? value_place_ : where_mark();
    }
    bool unsigned_number(std::uint64_t value, std::string_view piece) {
        number_ends(piece);
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail("a number far out of range, where " + expected());
        }
        return on_number(static_cast<std::int64_t>(value));
    }
    bool fraction(std::string_view piece);
    bool string_part(std::string_view piece) {
        if (!in_string_) begin_string(piece.data());
        if (hex_target_ != nullptr) return hex_piece(piece);
        if (skipped_text_) {
            if (word_target_ != nullptr) word_target_->append(piece);
            return true;
        }
        if (!append_capped(text_, piece, longest_text)) text_overlong_ = true;
        return true;
    }
    [[gnu::always_inline]] bool string(std::string_view piece) {
        // A whole string of an event: its type, or a "_text" word, which is
        // held until the event ends. Neither can be at fault yet, so only
        // the last place known moves on.
        if (!in_string_ && !stack_.empty() && top().frame == Frame::event) {
            const Level& level = top();
            if (level.id == Key::type || is_text_word(level)) {
                const Mark mark = input_.mark(piece.data(), 1);
                if (mark.at >= 0) last_place_.at = mark.at;
                if (level.id == Key::type) {
                    set_event_type(piece);
                } else if (!event_word_fits_in_place(level.id, piece)) {
                    other_event_word(piece, mark);
                }
                return true;
            }
        }
        return other_string(piece);
    }
    // A word that may not be the text of its number: held to be read when
    // the event ends, unless it is.
    [[gnu::noinline]] void other_event_word(std::string_view piece, const Mark& mark) {
        const Key key = top().id;
        if (event_words[static_cast<std::size_t>(key)].text == nullptr || event_word_fits(key, piece)) return;
        if (GivenWord* word = item_words_.add(key, mark)) word->append(piece);
    }
    // Any string but an event's type and words.
    [[gnu::noinline]] bool other_string(std::string_view piece) {
        if (!string_part(piece)) return false;
        in_string_ = false;
        if (hex_target_ != nullptr) return finish_hex();
        if (skipped_text_) {
            skipped_text_ = false;
            word_target_ = nullptr;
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
        if (event_pending_) begin_pending_event();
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
        // A whole key of up to 16 bytes in the block: its words are compared
        // with those of the key that followed the last key the last time in
        // a level of the same frame (stydump writes every event's keys in
        // one order), else looked up.
        if (event_pending_) begin_pending_event();
        Level& level = top();
        if (!key_started_ && piece.size() <= key_lookup::word_bytes && input_.key_mark(piece.data(), level.key_place)) {
            last_place_.at = level.key_place.at;
            if (!level.place.known()) level.place = level.key_place;
            Key& guess = next_keys_[static_cast<std::size_t>(level.frame)][static_cast<std::size_t>(level.id)];
            if (key_lookup::is_key_in_place(piece.data(), piece.size(), guess)) {
                level.id = guess;
            } else {
                const Key id = key_lookup::probe(key_lookup::words_in_place(piece.data(), piece.size()), piece);
                guess = id;
                level.id = id;
                if (id == Key::unknown) return other_key(piece);
            }
            return key_seen(level);
        }
        if (key_started_ || piece.size() > longest_key) return key_of_pieces(piece);
        return key_elsewhere(piece);
    }
    // A key that lies in a copy of the parser's, or near the block's end.
    [[gnu::noinline]] bool key_elsewhere(std::string_view piece) {
        // A whole key, where the parser shows it: a field's key, most often.
        // No value is being read (each value's place is dropped at its end).
        Level& level = top();
        level.key_place = input_.mark(piece.data(), 1);
        if (level.key_place.at >= 0) {
            last_place_.at = level.key_place.at;
            if (!level.place.known()) level.place = level.key_place;
        }
        level.id = input_.holds_room(piece.data(), 16) ? find_key_in_place(piece.data(), piece.size()) : find_key(piece);
        if (level.id == Key::unknown) return other_key(piece);
        return key_seen(level);
    }
    // A key in pieces, or longer than any field's.
    [[gnu::noinline]] bool key_of_pieces(std::string_view piece) {
        if (!key_part(piece)) return false;
        key_started_ = false;
        if (const Key id = find_key(top().key); id != Key::unknown) top().set_key(id);
        return key_seen(top());
    }
    // A key that names no field: its text is kept for the messages.
    [[gnu::noinline]] bool other_key(std::string_view piece) {
        top().key.assign(piece);
        return key_seen(top());
    }
    // The keys an object has had, but for the problems' content.
    bool key_seen(Level& level) {
        if (level.frame == Frame::ignored) return true;
        // A field's key, where every key before named one: the most frequent.
        if (level.id != Key::unknown && level.only_known_keys()) {
            if (level.has(level.id)) return key_fault(false);
            level.note(level.id);
            return true;
        }
        return key_seen_counted(level);
    }
    [[gnu::noinline]] bool key_seen_counted(Level& level) {
        if (level.key_count() == most_fields) return key_fault(true);
        if (level.seen_before()) return key_fault(false);
        return true;
    }
    [[gnu::noinline]] bool key_fault(bool too_many) {
        const Level& level = top();
        if (too_many) return fail("an object of more than " + std::to_string(most_fields) + " fields");
        return fail("the key \"" + shown(std::string(level.key_text())) + "\" stands twice in one object");
    }
    // An event, the most frequent object, within the limit of its list:
    // false, with nothing done, for any other object.
    bool event_begins() {
        if (stack_.empty() || top().frame != Frame::events || stack_.size() > max_depth ||
            events_limit_room_ != item_room() || top().count >= events_limit_) {
            return false;
        }
        value_place_.at = -1;
        value_place_.place.line = 0;
        ++top().count;
        event_pending_ = true;
        return true;
    }
    bool object_begins() { return event_begins() || open(true); }
    bool object_ends() {
        if (event_pending_) begin_pending_event();
        // An event: made from its fields; its list is an array, whose key
        // stays.
        if (top().frame == Frame::event) {
            value_place_ = {};
            forget_key(top());
            const bool ok = finish_event();
            stack_.pop();
            return ok;
        }
        return close();
    }
    // An event's object has begun, and none of its keys has been read: it
    // may be read at once, by read_plain_event, else token by token.
    bool event_pending() const { return event_pending_; }
    // Reads the event whose first key's text the parser shows at key at
    // once, from its line in the block in hand (see event_line.h), and
    // makes it: the parser's calls for the rest of its object are then
    // passed over, until plain_event_ends. False, with nothing changed, for
    // any event not in that form or with a fault, or whose key lies in a
    // copy of the parser's, which is then read token by token.
    bool read_plain_event(const char* key);
    // The end of such an event.
    void plain_event_ends() { value_place_ = {}; }
    bool array_begins() { return open(false); }
    bool array_ends() { return close(); }
    // A scalar value ended: its place belongs to it alone.
    void value_ended() {
        value_place_.at = -1;
        value_place_.place.line = 0;
    }

    // A fault of the parser itself, where it stopped: at_end, at the end of
    // the input.
    void parser_fault(const std::string& what, Place place, bool at_end);
    // The document begins with a byte-order mark of the encoding.
    void byte_order_mark(std::string_view encoding);

private:
    // The place of the value being read, as a path of keys and indices.
    std::string path() const;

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
    void begin_string(const char* piece);

    bool hex_piece(std::string_view piece);

    bool finish_hex();

    // The document's structures hold n more bytes, which the file they
    // build must hold too.
    bool hold(std::size_t n);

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
    void pin_places();

private:

    // A fault, at the place where() finds.
    bool fail(const std::string& what);

    // The most items a list of the frame may hold, and the fault of one more.
    int item_limit(Frame frame) const;
    std::int64_t item_room() const { return size_known_ ? document_.size : largest_built_file; }
    bool too_many(Frame frame);
    // The file whose size bounds the lists, in messages.
    std::string limiting_file() const;
    // A style with an index keeps a table entry of the file, which holds
    // no more entries than its size can.
    bool kept_style_fits();

    std::string message(const std::string& what) const;

    Level& top() { return stack_.back(); }

    // An item of the array at the top begins.
    void next_item() {
        if (!stack_.empty() && parent_is_array(top())) ++top().count;
    }

    // A value outside any object: the document is no object.
    bool outside() { return stack_.empty() && !fail("it is no object"); }

    bool open(bool object);

    // Containers whose content is not read: the problems, which the file
    // does not hold.
    bool ignored_container() const { return stack_.back().frame == Frame::root && stack_.back().id == Key::problems; }

    Frame child_frame(bool object) const;

    // Whether an event's position, length or note is the text of its
    // number, as event_word_fits finds it, for the most frequent words:
    // those the tables of tabled_word hold; false may still fit.
    [[gnu::always_inline]] bool event_word_fits_in_place(Key key, std::string_view piece) const {
        const EventField field = event_words[static_cast<std::size_t>(key)].field;
        if (field == f_flags || (event_.present >> field & 1u) == 0) return false;
        const std::string_view word = tabled_word(key, event_.numbers[field]);
        return !word.empty() && piece.size() == word.size() && same_short_text(piece.data(), word.data(), word.size());
    }

    // Whether an event's word is the text of its number, given before it as
    // stydump writes it (and as sorted keys stand): then it needs no more
    // reading. A note name in H is held, for the notation.
    bool event_word_fits(Key key, std::string_view piece) const {
        const EventWord& word = event_words[static_cast<std::size_t>(key)];
        if ((event_.present >> word.field & 1u) == 0) return false;
        const std::int64_t number = event_.numbers[word.field];
        // The most frequent words, compared without writing them.
        if (number >= 0 && number <= std::numeric_limits<std::uint16_t>::max()) {
            if (key == Key::tick_text) return tick_word_is(static_cast<std::uint16_t>(number), piece, true);
            if (key == Key::duration_text) return tick_word_is(static_cast<std::uint16_t>(number), piece, false);
            if (key == Key::note_text && number < note_words_count) return note_word_is(static_cast<int>(number), piece);
        }
        const char* text = word.text(number, NoteNaming::german);
        for (const char c : piece) {
            if (*text == '\0' || *text != c) return false;
            ++text;
        }
        return *text == '\0' && !piece.empty() && piece.front() != 'H';
    }

    void begin_event() {
        item_words_.clear();
        event_.type = EventFields::none;
        event_.present = 0;
        event_.hex.reset();
    }

    void begin(Frame frame);

    bool close();

    static void forget_key(Level& level) { level.set_key(Key::unknown); }

    bool has(Key key) const { return stack_.back().has(key); }

    // Each member of the object's node of the need given, in the node's order.
    bool require_members(Need need);
    bool require(std::initializer_list<Key> keys);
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
    bool holding_field(Holding& holding, Holding value);

    bool finish(Frame frame);

    // The gap read goes into the gaps' bytes, where it must agree with
    // the gaps before it; at the end, the runs of bytes they give become
    // the document's gaps.
    bool add_gap();
    void runs_of_gaps();

    // The place of the object being finished.
    Place object_place() const;

    // The items of the array being closed, against the count its node holds.
    bool counted();

    bool finish_style();

    bool finish_switches();

    bool finish_run();

    [[gnu::always_inline]] void set_event_type(std::string_view word) {
        // The type of the last event, most often.
        if (last_event_type_ < std::size(event_types) && word.size() == event_types[last_event_type_].word.size() &&
            same_short_text(word.data(), event_types[last_event_type_].word.data(), word.size())) {
            event_.type = last_event_type_;
            return;
        }
        event_.type = EventFields::unknown;
        for (std::size_t t = 0; t < std::size(event_types); ++t) {
            if (word.size() == event_types[t].word.size() && word == event_types[t].word) {
                event_.type = t;
                break;
            }
        }
        // An empty word is no type, as a missing one.
        if (word.empty()) event_.type = EventFields::none;
        last_event_type_ = event_.type;
        if (event_.type == EventFields::unknown) event_.unknown_type = word;
    }

    bool finish_event();
    // The event's value of a field, 0 where it has none.
    std::int64_t event_number_given(EventField field) const;
    void at_event_field(EventField field);
    bool event_field_in_range(EventField field, std::int64_t low, std::int64_t high);
    template <std::size_t T, std::size_t I, bool Quiet>
    bool make_event_field(SeqEventValue& e, const Field<SeqEventValue>*& odd);
    bool finish_plain_event(std::uint8_t (&bytes)[SeqEvent::size]);
    // The level of an event that is read token by token.
    void begin_pending_event() {
        event_pending_ = false;
        stack_.push(Frame::event, Mark{});
        begin_event();
    }

public:
    // An event of type T (its place in event_types) made from its fields;
    // Quiet, with no fault: false for a field out of its range or odd.
    template <std::size_t T, bool Quiet>
    bool make_event(SeqEventValue& e, const Field<SeqEventValue>*& odd);

private:
    bool add_event(const std::uint8_t* bytes);

    // Each character's code point is a byte of the name; the end ends it (a
    // zero inside would end it early: such a name is given in hex).
    bool name_from_code_points(const std::string& text);

    // Fields the reader passes over: a view's "held_by" and the content it
    // shows of bytes another structure holds.
    bool passed_over() const {
        const Level& level = stack_.back();
        // Most values are an event's, and only a view holds what is passed over.
        if (level.frame == Frame::event) return level.id == Key::held_by;
        if (parent_is_array(level)) return false;
        if (level.id == Key::held_by) return true;
        const Member* member = member_of(level.frame, level.id);
        return member != nullptr && member->use == Use::content && holding_of(level.frame) == Holding::view;
    }
    // How the structure that a frame reads holds its bytes.
    Holding holding_of(Frame frame) const {
        switch (frame) {
            case Frame::name: return name_.holding;
            case Frame::entry: return entry_.holding;
            case Frame::style: return style_.block;
            case Frame::run: return run_.holding;
            default: return Holding::decoded;
        }
    }

    // A label of a version 2 document, held to what it labels (see
    // edits.h): a part sound's, an element table's or a chord variation's
    // at once, a run's when the run ends and its index is known.
    [[nodiscard]] bool note_label(Key key, const std::string& text, std::int64_t number);

    // A label that disagrees: a fault of a version 2 document; until the
    // version is read (a tool may sort the keys), the first is kept.
    [[nodiscard]] bool label_fault(const std::string& fault);

    bool check_run_labels();

    bool on_boolean(bool value);
    bool on_null();

    // The words of the objects of a frame, and whether a key there is a
    // number field with a word.
    GivenWords* words_of(Frame frame);
    static bool has_word(Frame frame, Key key);
    static bool is_word_of(Frame frame, Key key);
    GivenWord* word_slot();
    // Each field of the table with a word: the word held to its number, or
    // its number read from the word where the word stands alone.
    template <typename Value, std::size_t N>
    bool read_words(const std::array<Field<Value>, N>& table, Value& record, const GivenWords& words) {
        for (const Field<Value>& field : table) {
            if (!field.has_text()) continue;
            const bool given = has(field.key) && !words.is_null(field.key);
            std::int64_t stored = given ? field.get(record) : 0;
            bool from_word = false;
            if (!word_given(word_field(field), words, given, stored, from_word)) return false;
            if (from_word) {
                field.set(record, stored);
                top().note(field.key);
            }
        }
        return true;
    }
    bool word_given(const WordField& field, const GivenWords& words, bool given, std::int64_t& stored,
                    bool& from_word);
    bool read_address_word();
    bool read_event_words(const EventType& type);
    // The faults of words that one notation has and the other has not.
    bool naming_only(const WordField& field, const GivenWord& word, bool english_only, bool alone);
    bool word_against_number(const WordField& field, const GivenWord& word, std::int64_t stored);
    bool not_a_word(const WordField& field, const GivenWord& word);
    bool no_single_value(const WordField& field, const GivenWord& word, const WordValue& value);
    // Stands the reader at a word, for a message about it.
    void at_word(const GivenWord& word);
    bool notation_known() const { return version_known_ && (document_.version < 3 || notation_seen_); }
    NoteNaming naming() const { return english_ ? NoteNaming::english : NoteNaming::german; }
    bool notation_faults();

    // A value of the wrong type for its field, or a field that does not
    // belong where it stands.
    [[nodiscard]] bool unexpected(const char* what);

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

    bool in_range(std::int64_t value, std::int64_t low, std::int64_t high);

    // How many runs of the kind being read a style holds.
    int run_limit() const {
        return runs_of_kind(run_.kind);
    }

    // Whether a number is in the range of the field being read.
    bool in_field_range(std::int64_t value);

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
    // The numbers and strings of each part of the document: nothing where
    // the key names no field of that part, which is then an aid or a fault.
    std::optional<bool> number_in_directory(Level& level, std::int64_t value);
    std::optional<bool> number_in_style(Level& level, std::int64_t value);
    bool index_at(std::int64_t value, int at, const char* what);
    std::optional<bool> number_in_run(Level& level, std::int64_t value);
    std::optional<bool> string_in_directory(const Level& level, const std::string& value);
    std::optional<bool> string_in_style(const Level& level, const std::string& value);
    std::optional<bool> string_in_run(const Level& level, const std::string& value);

    bool decode_hex(const std::string& text, std::vector<std::uint8_t>& bytes);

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
    bool size_known_ = false;  // the document's size has been read
    int kept_styles_ = 0;      // styles with an index, read so far
    std::int64_t events_limit_room_ = -1;  // the room the events' limit was found for
    int events_limit_ = 0;

    DocName name_;
    // Which of "name", "hex" and "view" a name has.
    static constexpr int name_text = 1;
    static constexpr int name_hex = 2;
    static constexpr int name_view = 4;
    int name_seen_ = 0;
    std::vector<std::uint8_t> run_events_;  // of a raw run, to agree with its hex
    DocEntry entry_;
    DocStyle style_;
    StyleBlockValue block_;  // the decoded block of style_, as it is read
    PartSwitches switches_;
    DocRun run_;
    // The runs of the style being read, by kind and index.
    struct RunsSeen {
        std::bitset<chord_sequence_count> sequences;
        std::bitset<pattern_count> patterns;
        // Whether the run stood before; notes it. The index is in range.
        bool stands(RunKind kind, int index) {
            const auto at = static_cast<std::size_t>(index);
            const bool before = kind == RunKind::pattern ? patterns.test(at) : sequences.test(at);
            if (kind == RunKind::pattern) patterns.set(at); else sequences.set(at);
            return before;
        }
    };
    RunsSeen runs_seen_;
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
    std::size_t last_event_type_ = EventFields::none;
    const bool events_at_once_;  // events in the writer's line are read at once
    // An event's object has begun, and none of its keys has been read: its
    // level is not yet on the stack, as an event read at once needs none.
    bool event_pending_ = false;
    // Of each frame and key, the key that followed it last: most keys
    // come in the order of the last object of their kind.
    std::array<std::array<Key, json_key_count>, node_count> next_keys_{};
    // The words of the style being read, and those of the sound, chord
    // variation, pattern setting, table entry or event inside it.
    GivenWords style_words_;
    GivenWords item_words_;
    GivenWord* word_target_ = nullptr;  // of a word in pieces
    std::string run_word_fault_;        // the first word of the run's events against its number
    bool notation_seen_ = false;
    bool english_ = false;
    Mark notation_place_;
    // The first word that one notation has and the other has not, before
    // the notation is known: refused in a German document, in an English
    // one, and (a word alone in English only) in a document before version 3.
    std::string english_only_fault_;
    std::string german_only_fault_;
    std::string ambiguous_fault_;
    std::vector<std::uint8_t> tail_;
    DocGap gap_;
    // The bytes the gaps give, by their offset in the file, and which of
    // them are given: gaps over gaps take no more memory than the file.
    std::vector<std::uint8_t> gap_image_;
    std::vector<bool> gap_given_;
    // The first gaps of the list (up to named_gaps), to name them.
    struct GapName {
        std::int64_t offset;
        std::size_t length;
        int index;
        Place place;
    };
    std::vector<GapName> gap_names_;
};

}  // namespace sty::document_reading
