// The document read through the JSON library's event interface, straight
// into the document's structure: no tree of the whole text is held.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "build/build.h"
#include "json/json.h"

namespace sty {

namespace {

using json = nlohmann::json;

// The input, one character at a time from a block read, with the line and
// column of the last character read. Iterators share the reader, as the
// parser copies them.
class Reader {
public:
    // Reads the first character at once, so that current() is valid before anything calls
    // advance(). The starting current_ of 0 is no newline, so this first step leaves the line at 1
    // and sets the column to 1.
    explicit Reader(std::FILE* stream) : stream_(stream) { advance(); }

    int current() const { return current_; }
    void advance() {
        if (current_ == '\n') {
            ++line_;
            column_ = 0;
        }
        // A new block is read only once the old one is used up. When fread gives nothing, current_
        // becomes EOF and the column stays where it was, so a message about an early end points at
        // the last character.
        if (next_ == filled_ && !refill()) {
            current_ = EOF;
            return;
        }
        // The cast keeps a byte of 0xFF at 255; as a signed char it could become -1, which is the
        // usual EOF, and end the document in the middle.
        current_ = static_cast<unsigned char>(block_[next_++]);
        ++column_;
    }
    bool at_end() const { return current_ == EOF; }
    long line() const { return line_; }
    long column() const { return column_; }

private:
    bool refill() {
        filled_ = std::fread(block_, 1, sizeof block_, stream_);
        next_ = 0;
        return filled_ > 0;
    }

    std::FILE* stream_;
    // A block of 65536 bytes held inside the object, so a Reader on the stack takes that much of
    // it.
    char block_[1 << 16];
    std::size_t filled_ = 0;
    std::size_t next_ = 0;
    int current_ = 0;
    long line_ = 1;
    long column_ = 0;
};

// The input iterator the JSON parser reads through. It holds just a pointer, so copies share one
// position: advancing any copy advances them all, and the Reader must outlive every copy.
class ReaderIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    // An iterator without a reader is the end marker that read_document passes as the end of the
    // range.
    ReaderIterator() = default;
    explicit ReaderIterator(Reader* reader) : reader_(reader) {}
    char operator*() const { return static_cast<char>(reader_->current()); }
    ReaderIterator& operator++() {
        reader_->advance();
        return *this;
    }
    ReaderIterator operator++(int) {
        ReaderIterator before = *this;
        ++*this;
        return before;
    }
    // Only the end is ever compared against.
    bool operator==(const ReaderIterator& other) const { return ended() == other.ended(); }

private:
    // Two iterators are equal when both have ended or neither has, which is enough to tell a live
    // iterator from the end marker but says nothing of positions in between.
    bool ended() const { return reader_ == nullptr || reader_->at_end(); }
    Reader* reader_ = nullptr;
};

// Where the parser stands in the document.
enum class Frame : std::uint8_t {
    root, header, names, name, table, entry, ramadr, styles, style, block, switches, wrap_around, sounds, sound,
    chord_variations, chord_variation, element_tables, element_table, element_values, pattern_settings,
    pattern_setting, offsets, runs, run, events, event, gaps, gap, partial, left_out, left_out_style, ignored,
};

// One open object or array. DocumentReader keeps these on a stack, and the frame on top decides
// which keys and values are accepted next. An array uses count and an object uses key and seen;
// the other members stay empty.
struct Level {
    Frame frame;
    std::string key;                 // of the value being read, in an object
    int count = 0;                   // items so far, in an array
    std::vector<std::string> seen;   // keys so far, in an object
};

// The fields an event object may hold, gathered until it ends.
// Where a value stood in the document.
struct Place {
    long line = 0;
    long column = 0;
};

// An event's fields cannot be judged as they arrive, because "type" may stand after the numbers it
// governs. They are collected here, indexed by EventField, and checked in finish_event. The places
// are kept because by then the reader has moved on to the end of the object.
struct EventFields {
    std::string type;
    std::array<std::optional<std::int64_t>, 16> numbers{};
    std::array<Place, 16> places{};
    std::optional<std::string> hex;
};

// These values index numbers and places in EventFields as well as field_names, so a new field
// needs both arrays widened and a name at the same position. f_flags has no key of its own: it
// gathers the two booleans of a measure.
enum EventField : std::size_t {
    f_tick, f_note, f_velocity, f_duration, f_lsb, f_msb, f_value, f_program, f_controller, f_key, f_pressure,
    f_measure, f_tact, f_pattern, f_spare, f_flags,
};

struct FieldName {
    std::string_view name;
    EventField field;
};

// The numeric keys of an event. f_flags is absent because on_boolean fills it, and "spare" is
// listed here although the event rules treat it as optional.
constexpr FieldName event_fields[] = {
    {"tick", f_tick},       {"note", f_note},           {"velocity", f_velocity}, {"duration", f_duration},
    {"lsb", f_lsb},         {"msb", f_msb},             {"value", f_value},       {"program", f_program},
    {"controller", f_controller}, {"key", f_key},       {"pressure", f_pressure}, {"measure", f_measure},
    {"tact", f_tact},       {"pattern", f_pattern},     {"spare", f_spare},
};

// The order matters: the index is used directly for the wrap_around bytes and for the switch
// fields in on_boolean, where index 0, BASS, gets a rule of its own.
constexpr std::string_view part_keys[] = {"BASS", "ACC1", "ACC2", "ACC3"};

// A text of the document as a message shows it: on one line, with no byte
// that could drive a terminal.
std::string shown(const std::string& text) {
    constexpr char digits[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so that an escape in the result cannot be confused with
        // the same characters in the text: a newline becomes \x0A and a backslash \x5C. Bytes from
        // 0x80 up pass unchanged, which keeps UTF-8 text readable.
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

// Takes both cases of the letters. The result is 0 to 15, or -1 for any other character, which
// decode_hex turns into a fault.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Receives the parser's events and builds the StyleDocument as they come. Opening a container
// pushes a Level and clears the record it fills; keys and values go into that record; closing
// checks it and, for records such as names, styles and runs, adds it to its owner. A callback that
// returns false stops the parser, so each check can end in "return fail(...)".
class DocumentReader final : public nlohmann::json_sax<json> {
public:
    DocumentReader(Reader& reader, const char* source, StyleDocument& document)
        : reader_(reader), source_(source), document_(document) {}

    const std::string& error() const { return error_; }
    // An empty error_ means no fault so far; fail always writes a text that is not empty, so the
    // string serves as the flag as well.
    bool failed() const { return !error_.empty(); }

    bool null() override { return fail(stack_.empty() ? "the document is no object" : "a value is null"); }
    bool boolean(bool value) override { return on_boolean(value); }
    bool number_integer(number_integer_t value) override { return on_number(value); }
    bool number_unsigned(number_unsigned_t value) override {
        // The check must come before the cast: a value above the largest int64 would turn negative
        // and could then slip into a range that allows negative numbers.
        if (value > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
            return fail("a number far out of range");
        }
        return on_number(static_cast<std::int64_t>(value));
    }
    // Refuses the number by its form and not by its value, so 1.0 and 1e2 are faults even though
    // both are whole.
    bool number_float(number_float_t, const string_t& text) override {
        return fail("a number with a fraction or exponent, " + text + ", where a whole number belongs");
    }
    bool string(string_t& value) override { return on_string(value); }
    bool binary(binary_t&) override { return fail("binary data"); }
    // The size argument is unused: JSON text does not state how many members follow, so items are
    // counted in the levels instead.
    bool start_object(std::size_t) override { return open(true); }
    bool key(string_t& name) override { return on_key(name); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& fault) override {
        std::string what = fault.what();
        // The library's text after its own position, which counts bytes.
        const std::size_t colon = what.find(": ", what.find("parse error"));
        if (colon != std::string::npos) what = what.substr(colon + 2);
        return fail("not JSON: " + what);
    }

private:
    // The place of the value being read, as a path of keys and indices.
    std::string path() const {
        std::string text;
        for (const Level& level : stack_) {
            // An array's count already includes the item being read, so its index is count - 1,
            // and a count of 0 adds nothing because no item has begun. With the third style open
            // at its first pattern's sixth event, the path reads
            // "styles[2].patterns[0].events[5]".
            if (parent_is_array(level)) {
                if (level.count > 0) text += "[" + std::to_string(level.count - 1) + "]";
            } else if (!level.key.empty()) {
                text += (text.empty() ? "" : ".") + shown(level.key);
            }
        }
        return text.empty() ? "the document" : text;
    }

    // Lists the frames that are read as arrays. A new array frame has to be added here, or
    // next_item will not count its items and the slots computed from count will be wrong.
    // Frame::ignored counts as no array, even when it stands for one.
    static bool parent_is_array(const Level& level) {
        switch (level.frame) {
            case Frame::names: case Frame::table: case Frame::ramadr: case Frame::styles: case Frame::sounds:
            case Frame::chord_variations: case Frame::element_tables: case Frame::element_values:
            case Frame::pattern_settings: case Frame::offsets: case Frame::runs: case Frame::events:
            case Frame::gaps: case Frame::left_out:
                return true;
            default:
                return false;
        }
    }

    // A fault, at the value's place when one is known, else where the
    // reader stands.
    bool fail(const std::string& what) {
        // Only the first fault is kept, as it is the one that stopped the reading. The result is
        // always false, which allows the form "condition || fail(...)" used throughout.
        if (error_.empty()) {
            const Place place = place_.value_or(Place{reader_.line(), reader_.column()});
            error_ = std::string(source_) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) +
                     ": " + path() + ": " + what;
        }
        return false;
    }

    Level& top() { return stack_.back(); }
    const std::string& key_name() const { return stack_.back().key; }

    // An item of the array at the top begins.
    void next_item() {
        // Has to run before the new container is pushed, because it counts on the parent. Objects
        // are left alone: their place is told by the key.
        if (!stack_.empty() && parent_is_array(top())) ++top().count;
    }

    // A value outside any object: the document is no object.
    bool outside() { return stack_.empty() && !fail("the document is no object"); }

    // Decides whether a container may stand here, counts it in its parent, then pushes and
    // prepares it. The order is fixed: begin looks up the stack from the new level, so the level
    // must be there first.
    bool open(bool object) {
        if (stack_.empty()) {
            if (!object) return fail("the document is no object");
            stack_.push_back({Frame::root, "", 0, {}});
            return true;
        }
        const Frame parent = top().frame;
        // Inside an ignored container everything below is ignored too, however deep, so its keys
        // and values are never held against the rules.
        const Frame frame = parent == Frame::ignored ? Frame::ignored : child_frame(object);
        // child_frame gives Frame::ignored both for content to skip and for a container that fits
        // nowhere. ignored_container tells the two apart, and only the first may go on.
        if (frame == Frame::ignored && parent != Frame::ignored && !ignored_container()) {
            if (!parent_is_array(top()) && is_aid(key_name())) return fail("an object or array where the field wants another type");
            return fail(object ? "an object where none belongs" : "an array where none belongs");
        }
        next_item();
        stack_.push_back({frame, "", 0, {}});
        begin(frame);
        return true;
    }

    // Containers whose content is not read: the problems, which the file
    // does not hold.
    bool ignored_container() const { return stack_.back().frame == Frame::root && key_name() == "problems"; }

    // Finds the frame of a container from its parent's frame, its key and whether it is an object
    // or an array. All three must fit: "header" as an array, for example, finds no place and falls
    // through to Frame::ignored at the end.
    Frame child_frame(bool object) const {
        const Level& level = stack_.back();
        const std::string& k = level.key;
        switch (level.frame) {
            case Frame::root:
                if (object && k == "header") return Frame::header;
                if (!object && k == "names") return Frame::names;
                if (!object && k == "table") return Frame::table;
                if (!object && k == "styles") return Frame::styles;
                if (!object && k == "gaps") return Frame::gaps;
                if (!object && k == "problems") return Frame::ignored;
                if (object && k == "partial") return Frame::partial;
                break;
            case Frame::partial: if (!object && k == "left_out") return Frame::left_out; break;
            case Frame::left_out: if (object) return Frame::left_out_style; break;
            case Frame::names: if (object) return Frame::name; break;
            case Frame::table: if (object) return Frame::entry; break;
            case Frame::entry: if (!object && k == "ramadr") return Frame::ramadr; break;
            case Frame::styles: if (object) return Frame::style; break;
            case Frame::style:
                if (object && k == "block") return Frame::block;
                if (object && (k == "note_retrigger" || k == "tension")) return Frame::switches;
                if (object && k == "wrap_around") return Frame::wrap_around;
                if (!object && k == "sounds") return Frame::sounds;
                if (!object && k == "chord_variations") return Frame::chord_variations;
                if (!object && k == "element_tables") return Frame::element_tables;
                if (!object && k == "pattern_settings") return Frame::pattern_settings;
                if (!object && k == "offsets") return Frame::offsets;
                if (!object && (k == "chord_sequences" || k == "patterns")) return Frame::runs;
                break;
            case Frame::sounds: if (object) return Frame::sound; break;
            case Frame::chord_variations: if (object) return Frame::chord_variation; break;
            case Frame::element_tables: if (object) return Frame::element_table; break;
            case Frame::element_table: if (!object && k == "values") return Frame::element_values; break;
            case Frame::pattern_settings: if (object) return Frame::pattern_setting; break;
            case Frame::runs: if (object) return Frame::run; break;
            case Frame::run: if (!object && k == "events") return Frame::events; break;
            case Frame::events: if (object) return Frame::event; break;
            case Frame::gaps: if (object) return Frame::gap; break;
            case Frame::ignored: return Frame::ignored;
            default: break;
        }
        return Frame::ignored;
    }

    // Clears the record that a new container will fill, so nothing carries over from the one
    // before. Containers that fill part of an outer record, such as the block or the sounds, have
    // no case here, as clearing would lose what the outer one has gathered.
    void begin(Frame frame) {
        switch (frame) {
            case Frame::name: name_ = {}; name_seen_ = 0; break;
            case Frame::entry: entry_ = {}; break;
            case Frame::style:
                style_ = {};
                // The place the style should have if none is left out. on_number compares the
                // document's index with it, or replaces it in a partial document.
                style_.index = static_cast<int>(document_.styles.size());
                break;
            case Frame::switches: switches_ = {}; break;
            case Frame::run:
                run_ = {};
                // The stack ends in style, runs, run, so the third level from the top is the
                // style, whose key still names the list being read.
                run_.kind = stack_[stack_.size() - 3].key == "patterns" ? RunKind::pattern : RunKind::chord_sequence;
                // The path is built now, while the levels around the run are open, and travels
                // with the run after they are gone.
                run_.path = path();
                break;
            case Frame::event: event_ = {}; break;
            case Frame::gap: gap_ = {}; break;
            // Set as soon as the object opens. on_number asks it when it reads a style's index, so
            // "partial" has to stand before "styles" for indices with gaps to be accepted.
            case Frame::partial: document_.partial = true; break;
            default: break;
        }
    }

    bool on_key(const std::string& name) {
        Level& level = top();
        if (level.frame == Frame::ignored) return true;
        if (std::find(level.seen.begin(), level.seen.end(), name) != level.seen.end()) {
            // The key is set before the fault so that the path in the message ends in the repeated
            // key and not in the one before it.
            level.key = name;
            return fail("the key \"" + shown(name) + "\" stands twice in one object");
        }
        level.seen.push_back(name);
        level.key = name;
        return true;
    }

    // Finishes the container on top. finish runs before the pop because it reads the level's seen
    // keys and count, and the frames around it by their distance from the top. Afterwards the
    // parent's key is cleared, as its value is complete.
    bool close() {
        const Frame frame = top().frame;
        // A fault of the whole object names the object.
        if (!parent_is_array(top())) top().key.clear();
        const bool ok = frame == Frame::ignored || finish(frame);
        stack_.pop_back();
        if (!stack_.empty() && !parent_is_array(top())) top().key.clear();
        return ok;
    }

    // Looks only at the object on top, and at whether the key was given, not at its value.
    bool has(const char* name) const {
        const auto& seen = stack_.back().seen;
        return std::find(seen.begin(), seen.end(), name) != seen.end();
    }

    bool require(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            if (!has(name)) return fail("the field \"" + std::string(name) + "\" is missing");
        }
        return true;
    }

    // A field that names how a structure holds its bytes: view, missing or
    // hex; at most one of them.
    bool holding_field(Holding& holding, Holding value) {
        // The starting state, decoded, means that no such field has been met. Once one has changed
        // it, a second one fails: "view" followed by "hex" is refused.
        if (holding != Holding::decoded) return fail("a structure is a view, missing or hex at once");
        holding = value;
        return true;
    }

    // Checks a container that is about to close, for what can only be judged as a whole: required
    // fields and item counts. Names, entries, styles, runs and gaps are added to their owner here,
    // so one that fails its check never enters the document.
    bool finish(Frame frame) {
        switch (frame) {
            case Frame::root:
                // A partial document may do without "gaps". Asking at the end of the root means
                // the flag is known wherever "partial" stood among the keys.
                if (document_.partial) return require({"format", "version", "size", "header", "names", "table", "styles"});
                return require({"format", "version", "size", "header", "names", "table", "styles", "gaps"});
            case Frame::partial: return require({"left_out", "crc32"});
            case Frame::left_out_style: return require({"index"});
            case Frame::header:
                return require({"magic", "reserved", "name_list_offset", "name_list_size", "style_table_offset",
                                "style_table_size"});
            case Frame::name:
                if (!require({"index"})) return false;
                // The count is 0 when the name has no content at all and 2 or more when it is
                // given in several forms; both are refused.
                if (name_seen_ != 1) return fail("a name needs one of \"name\", \"hex\" and \"view\"");
                document_.names.push_back(name_);
                return true;
            case Frame::entry:
                if (!require({"index"})) return false;
                // An entry held as a view needs its index alone; the three fields are required
                // only when the entry itself is to supply the values.
                if (entry_.holding == Holding::decoded && !require({"ramadr", "type", "len"})) return false;
                document_.entries.push_back(entry_);
                return true;
            case Frame::ramadr:
                // A fourth number was already refused in on_number, so the count can only be short
                // here: 0, 1 or 2.
                return top().count == 3 || fail("an address of " + std::to_string(top().count) + " bytes, not 3");
            case Frame::style: return finish_style();
            case Frame::switches: return finish_switches();
            case Frame::wrap_around: return require({"BASS", "ACC1", "ACC2", "ACC3"});
            case Frame::sound: return require({"instr", "volume", "pan"});
            case Frame::chord_variation: return require({"length", "key"});
            case Frame::element_table: return require({"values"});
            case Frame::pattern_setting: return require({"tact", "length"});
            case Frame::sounds: return counted(StyleBlock::part_count, "part sounds");
            case Frame::chord_variations: return counted(StyleBlock::chordvar_count, "chord variations");
            case Frame::element_tables: return counted(StyleBlock::element_count, "element tables");
            case Frame::element_values: return counted(ElementTable::value_count, "values");
            case Frame::pattern_settings: return counted(StyleBlock::pattern_count, "pattern settings");
            case Frame::offsets: return counted(OffsetTable::word_count, "offsets");
            case Frame::run: return finish_run();
            case Frame::event: return finish_event();
            case Frame::gap:
                if (!require({"offset", "hex"})) return false;
                document_.gaps.push_back(gap_);
                return true;
            default:
                return true;
        }
    }

    // Demands the exact number of items, since these lists fill tables of fixed size and a short
    // list would leave slots that the document never set.
    bool counted(int expected, const char* what) {
        if (top().count == expected) return true;
        return fail(std::to_string(top().count) + " " + what + ", not " + std::to_string(expected));
    }

    bool finish_style() {
        if (!require({"index", "block", "chord_sequences", "patterns"})) return false;
        // A block held as view, missing or raw bytes does not have to spell out its fields. The
        // runs are asked for in either case, since they are kept apart from the block.
        if (style_.block == Holding::decoded &&
            !require({"head", "author", "tempo", "tact", "low_resolution", "note_retrigger", "tension", "wrap_around",
                      "middle", "sounds", "chord_variations", "element_tables", "pattern_settings", "offsets"})) {
            return false;
        }
        // The move leaves style_ without defined content; begin clears it before the next style
        // uses it.
        document_.styles.push_back(std::move(style_));
        return true;
    }

    bool finish_switches() {
        // The level below the top is the style, and its key is still "note_retrigger" or
        // "tension", since close clears it only after this check.
        const bool retrigger = stack_[stack_.size() - 2].key == "note_retrigger";
        if (!require({"ACC1", "ACC2", "ACC3", "other_bits"})) return false;
        if (retrigger && !require({"BASS"})) return false;
        const std::uint8_t bits = retrigger ? note_retrigger_switches : tension_switches;
        // The switches have fields of their own, so other_bits may hold only the remaining bits;
        // otherwise one bit would have two sources. The note retrigger switches are bits 2 to 5
        // (0x3C) and the tension switches bits 3 to 5 (0x38), so an other_bits of 4 is accepted
        // for tension and refused for note retrigger.
        if ((switches_.other_bits & bits) != 0) return fail("other_bits holds a switch's bit");
        (retrigger ? style_.value.parameters.note_retrigger : style_.value.parameters.tension) = switches_;
        return true;
    }

    bool finish_run() {
        if (!require({"index", "events"})) return false;
        // on_number accepts an index up to 215 for both kinds; the limit of the run's own kind is
        // applied here.
        const int limit = run_.kind == RunKind::pattern ? OffsetTable::pattern_count : OffsetTable::chord_sequence_count;
        if (run_.index < 0 || run_.index >= limit) return fail("a run index out of range");
        // Only runs of the same kind clash, so chord sequence 5 and pattern 5 may both stand in
        // one style.
        for (const DocRun& other : style_.runs) {
            if (other.kind == run_.kind && other.index == run_.index) return fail("the run stands twice");
        }
        // The tail goes behind the events here, not when it is read, because "tail" may stand
        // before "events" in the object and its bytes must still come last.
        if (run_.holding == Holding::decoded) run_.bytes.insert(run_.bytes.end(), tail_.begin(), tail_.end());
        // begin does not clear tail_, so without this the bytes would be added to the next run as
        // well.
        tail_.clear();
        style_.runs.push_back(std::move(run_));
        return true;
    }

    bool finish_event();

    bool on_boolean(bool value) {
        if (outside()) return false;
        next_item();
        const Level& level = top();
        const std::string& k = level.key;
        switch (level.frame) {
            case Frame::name:
                // Only true has a meaning for these marks. A "view" of false falls through to the
                // fault at the end rather than being taken as if the field were absent.
                if (k == "view" && value) { name_.holding = Holding::view; ++name_seen_; return true; }
                break;
            case Frame::entry:
                if (k == "view" && value) return holding_field(entry_.holding, Holding::view);
                break;
            case Frame::block:
                if (k == "view" && value) return holding_field(style_.block, Holding::view);
                if (k == "missing" && value) return holding_field(style_.block, Holding::missing);
                break;
            case Frame::run:
                if (k == "view" && value) return holding_field(run_.holding, Holding::view);
                if (k == "missing" && value) return holding_field(run_.holding, Holding::missing);
                break;
            case Frame::style:
                if (k == "low_resolution") { style_.value.parameters.low_resolution = value; return true; }
                break;
            case Frame::switches:
                for (std::size_t i = 0; i < std::size(part_keys); ++i) {
                    if (k != part_keys[i]) continue;
                    // The tension byte has no switch for BASS, so the key leaves the loop here and
                    // is reported as not belonging.
                    if (i == 0 && stack_[stack_.size() - 2].key == "tension") break;
                    // The pointers stand in the order of part_keys, so that i picks the field with
                    // the name just matched.
                    bool* fields[] = {&switches_.bass, &switches_.acc1, &switches_.acc2, &switches_.acc3};
                    *fields[i] = value;
                    return true;
                }
                break;
            case Frame::event:
                // The two booleans of a measure share one number: bit 0 is pattern_flag and bit 1
                // is start, so false and true give 2. Each line changes only its own bit, which
                // makes the order of the keys irrelevant. Once either is given f_flags has a
                // value, so finish_event can refuse them on other types.
                if (k == "pattern_flag") { event_.numbers[f_flags] = (event_.numbers[f_flags].value_or(0) & ~1) | (value ? 1 : 0); return true; }
                if (k == "start") { event_.numbers[f_flags] = (event_.numbers[f_flags].value_or(0) & ~2) | (value ? 2 : 0); return true; }
                break;
            case Frame::ignored: return true;
            default: break;
        }
        return unexpected("true or false");
    }

    // The common end for a value that no case took. The three messages separate an item of the
    // wrong type in an array, a helping field of the wrong type, and a key that is not known in
    // this object or not with this type.
    bool unexpected(const char* what) {
        const Level& level = top();
        if (parent_is_array(level)) return fail(std::string(what) + " where none belongs");
        if (is_aid(level.key)) return fail(std::string(what) + " where the field wants another type");
        return fail("the field \"" + shown(level.key) + "\" does not belong here, or not as " + what);
    }

    // Fields that only help the reader: their values are not read.
    static bool is_aid(const std::string& key) {
        // Some of these names are real fields elsewhere, such as the "offset" of a gap. The
        // callers therefore try the frame's own cases first and ask this last. The size test wants
        // at least one character before "_text".
        return key == "offset" || key == "length" || key == "label" || key == "file" || key == "element" ||
               key == "part" || (key.size() > 5 && key.compare(key.size() - 5, 5, "_text") == 0);
    }

    bool in_range(std::int64_t value, std::int64_t low, std::int64_t high) {
        if (value >= low && value <= high) return true;
        return fail(std::to_string(value) + " is out of range: " + std::to_string(low) + " to " + std::to_string(high));
    }

    // Stores a number of a given range into a field.
    template <typename T>
    bool store(T& field, std::int64_t value, std::int64_t low, std::int64_t high) {
        // The range is checked on the full 64-bit value, before the cast narrows it; on a fault
        // the field keeps its old value.
        if (!in_range(value, low, high)) return false;
        field = static_cast<T>(value);
        return true;
    }

    bool on_number(std::int64_t value);
    bool on_string(const std::string& value);

    // Replaces the content of bytes with the decoded text, two digits to a byte: "1F" gives 1 * 16
    // + 15 = 31. Empty text succeeds with no bytes, so callers that need at least one test for it
    // themselves. On a bad digit, the bytes decoded up to there remain.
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
        // Decodes into a buffer of its own first, so the field changes only when both the digits
        // and the length are right.
        std::vector<std::uint8_t> bytes;
        if (!decode_hex(text, bytes)) return false;
        if (bytes.size() != N) return fail(std::to_string(bytes.size()) + " bytes, not " + std::to_string(N));
        std::copy(bytes.begin(), bytes.end(), field.begin());
        return true;
    }

    Reader& reader_;
    const char* source_;
    StyleDocument& document_;
    // From the root object to the innermost open container; empty before the document's first
    // brace and again after its last.
    std::vector<Level> stack_;
    std::string error_;
    std::optional<Place> place_;  // of the value a fault is about, when not where the reader stands

    // The records being filled. One of each is enough, since none of these objects can contain
    // another of its own kind.
    DocName name_;
    // How many of "name", "hex" and "view" the current name object has given.
    int name_seen_ = 0;
    DocEntry entry_;
    DocStyle style_;
    PartSwitches switches_;
    DocRun run_;
    EventFields event_;
    std::vector<std::uint8_t> tail_;
    DocGap gap_;
};

// Puts a number into the field that the frame and the key name, after checking its range. What no
// case takes is dropped if it is a helping field and is a fault otherwise.
bool DocumentReader::on_number(std::int64_t value) {
    if (outside()) return false;
    // Comes before the switch because the array frames take their slot from the count: the first
    // item has count 1 and goes to slot 0.
    next_item();
    Level& level = top();
    const std::string& k = level.key;
    StyleParameters& p = style_.value.parameters;
    switch (level.frame) {
        case Frame::root:
            if (k == "version") return value == json_version || fail("version " + std::to_string(value) + ", not " +
                                                                     std::to_string(json_version));
            if (k == "size") return store(document_.size, value, 0, std::numeric_limits<std::int32_t>::max());
            break;
        case Frame::header: {
            FileHeader& h = document_.header;
            const std::int64_t low = std::numeric_limits<std::int32_t>::min();
            const std::int64_t high = std::numeric_limits<std::int32_t>::max();
            // The header's four numbers accept the whole signed 32-bit range, so a negative offset
            // or size is kept as it stands.
            if (k == "name_list_offset") return store(h.name_list_offset, value, low, high);
            if (k == "name_list_size") return store(h.name_list_size, value, low, high);
            if (k == "style_table_offset") return store(h.style_table_offset, value, low, high);
            if (k == "style_table_size") return store(h.style_table_size, value, low, high);
            break;
        }
        case Frame::name: if (k == "index") return store(name_.index, value, 0, 32767); break;
        case Frame::entry:
            if (k == "index") return store(entry_.index, value, 0, 32767);
            if (k == "type") return store(entry_.value.type, value, -128, 127);
            if (k == "len") return store(entry_.value.len, value, 0, 65535);
            break;
        case Frame::ramadr:
            // Tested before the store, since a fourth number would index past the three address
            // bytes.
            if (level.count > 3) return fail("more than 3 address bytes");
            return store(entry_.value.ramadr[static_cast<std::size_t>(level.count - 1)], value, 0, 255);
        case Frame::partial:
            if (k == "crc32") return store(document_.crc32, value, 0, std::numeric_limits<std::uint32_t>::max());
            break;
        case Frame::left_out_style:
            if (k == "index") {
                if (!in_range(value, 0, 32767)) return false;
                document_.left_out.push_back(static_cast<int>(value));
                return true;
            }
            break;
        case Frame::style:
            // A partial document's styles keep their places in the table.
            if (k == "index" && document_.partial) {
                const int before = document_.styles.empty() ? -1 : document_.styles.back().index;
                // Indices must rise but may skip: after style 3, style 5 is accepted and style 3
                // or 2 is refused. For the first style, before is -1, so 0 is the lowest that
                // passes.
                if (value <= before) return fail("style " + std::to_string(value) + " after style " +
                                                 std::to_string(before) + ": styles go in table order");
                return store(style_.index, value, 0, 32767);
            }
            if (k == "index") {
                // In a full document the index is a check and not a setting: begin has already
                // numbered the style by its position.
                if (value != style_.index) return fail("style " + std::to_string(value) + " stands in place " +
                                                       std::to_string(style_.index) + ": styles go in table order");
                return true;
            }
            if (k == "author") return store(p.author, value, 0, 255);
            if (k == "tempo") {
                // The range is that of one byte shifted by 30, so the subtraction always fits: 30
                // becomes 0, 120 becomes 90 and 285 becomes 255.
                if (!in_range(value, 30, 285)) return false;
                p.tempo = static_cast<std::uint8_t>(value - 30);
                return true;
            }
            if (k == "tact") return store(p.tact, value, 0, 127);
            break;
        case Frame::switches: if (k == "other_bits") return store(switches_.other_bits, value, 0, 255); break;
        case Frame::wrap_around:
            for (std::size_t i = 0; i < std::size(part_keys); ++i) {
                if (k != part_keys[i]) continue;
                // The document counts from 1 and the byte from 0: 1 is stored as 0, and 256, which
                // no byte could hold, as 255.
                if (!in_range(value, 1, 256)) return false;
                p.wrap_around[i] = static_cast<std::uint8_t>(value - 1);
                return true;
            }
            break;
        case Frame::sound: {
            // The sounds array is one level below the top, and open has already counted this
            // sound. The test protects the index on the next line when a seventh sound is given.
            if (stack_[stack_.size() - 2].count > StyleBlock::part_count) return fail("more than 6 part sounds");
            PartSound& sound = p.sounds[static_cast<std::size_t>(stack_[stack_.size() - 2].count - 1)];
            if (k == "instr") return store(sound.instr, value, 0, 65535);
            if (k == "volume") return store(sound.volume, value, 0, 255);
            if (k == "pan") return store(sound.pan, value, 0, 255);
            break;
        }
        case Frame::chord_variation: {
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::chordvar_count) return fail("more than 36 chord variations");
            ChordVariation& cv = p.chord_variations[static_cast<std::size_t>(at)];
            // The index may be left out, since the position alone selects the slot. If it is given
            // it must agree, which catches an item that was moved, added or removed by hand.
            if (k == "index") return value == at || fail("chord variation " + std::to_string(value) + " in place " + std::to_string(at));
            if (k == "length") return store(cv.length, value, 0, 255);
            if (k == "key") return store(cv.key, value, 0, 255);
            break;
        }
        case Frame::element_values: {
            // The stack ends in element_tables, element_table, element_values, so the table's
            // number comes from the third level from the top, and the value's slot from the count
            // of the top level itself.
            const int table = stack_[stack_.size() - 3].count - 1;
            if (table >= StyleBlock::element_count || level.count > static_cast<int>(ElementTable::value_count)) {
                return fail("more element tables or values than a block holds");
            }
            if (!in_range(value, 1, 256)) return false;
            p.element_tables[static_cast<std::size_t>(table)][static_cast<std::size_t>(level.count - 1)] =
                static_cast<std::uint8_t>(value - 1);
            return true;
        }
        case Frame::pattern_setting: {
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::pattern_count) return fail("more than 100 pattern settings");
            PatternSetting& setting = p.patterns[static_cast<std::size_t>(at)];
            if (k == "index") return value == at || fail("pattern setting " + std::to_string(value) + " in place " + std::to_string(at));
            if (k == "tact") return store(setting.tact, value, 0, 255);
            if (k == "length") return store(setting.length, value, 0, 255);
            break;
        }
        case Frame::offsets:
            // The count is tested before it is used as an index; a list that is too short is found
            // later, by counted.
            if (level.count > static_cast<int>(OffsetTable::word_count)) return fail("more than 317 offsets");
            return store(style_.value.offsets.words[static_cast<std::size_t>(level.count - 1)], value, 0, 65535);
        case Frame::run:
            if (k == "index") return store(run_.index, value, 0, 215);
            // Here "offset" is stored, although it is only a helping field in other objects. This
            // case comes before the is_aid test, so the value is not dropped.
            if (k == "offset") return store(run_.offset, value, std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max());
            break;
        case Frame::event:
            for (const FieldName& field : event_fields) {
                if (k != field.name) continue;
                // Stored without a range check, because the range depends on the event's type,
                // which may not have been read yet.
                event_.numbers[field.field] = value;
                event_.places[field.field] = {reader_.line(), reader_.column()};
                return true;
            }
            break;
        case Frame::gap: if (k == "offset") return store(gap_.offset, value, 0, std::numeric_limits<std::int32_t>::max()); break;
        case Frame::ignored: return true;
        default: break;
    }
    // Reached only when no case took the key. A number under a key such as "tempo_text" is
    // accepted here and has no effect.
    if (!parent_is_array(level) && is_aid(k)) return true;
    return unexpected("a number");
}

// The counterpart of on_number for strings: fixed words are compared, byte fields are decoded from
// hex, and the rest are kept as text.
bool DocumentReader::on_string(const std::string& value) {
    if (outside()) return false;
    next_item();
    const Level& level = top();
    const std::string& k = level.key;
    switch (level.frame) {
        case Frame::root:
            if (k == "format") return value == json_format || fail("a document of the format \"" + shown(value) + "\"");
            if (k == "file") {
                document_.file = value;
                return true;
            }
            break;
        case Frame::header:
            if (k == "magic") {
                // The magic has to match exactly, so what is copied into the header is the
                // constant itself.
                if (value != file_magic) return fail("the magic must be " + std::string(file_magic));
                std::copy_n(file_magic, file_magic_length, document_.header.magic.begin());
                return true;
            }
            if (k == "reserved") return fixed_hex(value, document_.header.reserved);
            break;
        case Frame::left_out_style:
            if (k == "name") return true;  // a reader's aid
            break;
        case Frame::name:
            if (k == "name") {
                if (value.size() > StyleNameEntry::size) return fail("a name of more than 10 characters");
                for (char c : value) {
                    // Bytes from 0x80 up are refused whether char is signed or not: as signed
                    // values they lie below 0x20, as unsigned ones above 0x7E.
                    if (c < 0x20 || c > 0x7E) return fail("a name with a character that is not printable ASCII; use hex");
                }
                name_.bytes.assign(value.begin(), value.end());
                // A short name is filled up with zero bytes: "WALTZ" becomes its five letters and
                // five zeros. A name given as hex is not filled up and keeps its own length of 1
                // to 10 bytes.
                name_.bytes.resize(StyleNameEntry::size, 0);
                ++name_seen_;
                return true;
            }
            if (k == "hex") {
                if (!decode_hex(value, name_.bytes)) return false;
                if (name_.bytes.empty() || name_.bytes.size() > StyleNameEntry::size) return fail("a name of 1 to 10 bytes");
                name_.holding = Holding::raw;
                ++name_seen_;
                return true;
            }
            break;
        case Frame::block:
            if (k == "hex") {
                // The holding is claimed first, so a block that is already a view or missing is
                // refused before any bytes are decoded.
                if (!holding_field(style_.block, Holding::raw) || !decode_hex(value, style_.bytes)) return false;
                // Raw bytes are for a block that is not whole. One of the full size has to be
                // given by its fields instead.
                return style_.bytes.size() < StyleBlock::size || fail("a raw block holds less than 1168 bytes");
            }
            break;
        case Frame::style:
            if (k == "head") return fixed_hex(value, style_.value.parameters.head);
            if (k == "middle") return fixed_hex(value, style_.value.parameters.middle);
            break;
        case Frame::run:
            if (k == "hex") return holding_field(run_.holding, Holding::raw) && decode_hex(value, run_.bytes);
            if (k == "tail") {
                if (!decode_hex(value, tail_)) return false;
                // A tail is what remains after the last whole 4-byte event, so four bytes or more
                // would have to be another event.
                return (tail_.size() >= 1 && tail_.size() < SeqEvent::size) || fail("a tail of 1 to 3 bytes");
            }
            break;
        case Frame::event:
            if (k == "type") { event_.type = value; return true; }
            // Kept as text for now; finish_event decodes it for the type "other" and refuses it
            // for every other type.
            if (k == "hex") { event_.hex = value; return true; }
            break;
        case Frame::gap:
            if (k == "hex") {
                if (!decode_hex(value, gap_.bytes)) return false;
                return !gap_.bytes.empty() || fail("an empty gap");
            }
            break;
        case Frame::ignored: return true;
        default: break;
    }
    if (!parent_is_array(level) && is_aid(k)) return true;
    return unexpected("a string");
}

// The fields each type of event takes, and their ranges.
struct EventRule {
    std::string_view type;
    EventKind kind;
    std::array<EventField, 5> fields;
    // How many entries of fields are in use. The rest of the array is filled with zeros, which
    // read as f_tick, so a search must stop at count.
    std::size_t count;
};

// "spare" appears in none of the lists because it is optional; finish_event decides which types
// may have it. "other" takes no numbers at all and is given by its hex.
constexpr EventRule event_rules[] = {
    {"note", EventKind::note, {f_tick, f_note, f_velocity, f_duration}, 4},
    {"pitch", EventKind::pitch, {f_tick, f_lsb, f_msb}, 3},
    {"aftertouch", EventKind::aftertouch, {f_tick, f_value}, 2},
    {"program", EventKind::program, {f_tick, f_program}, 2},
    {"controller", EventKind::controller, {f_tick, f_controller, f_value}, 3},
    {"poly", EventKind::poly, {f_tick, f_key, f_pressure}, 3},
    {"measure", EventKind::measure, {f_measure, f_tact, f_pattern, f_flags}, 4},
    {"end", EventKind::end_track, {f_value}, 1},
    {"other", EventKind::other, {}, 0},
};

constexpr const char* field_names[] = {"tick", "note", "velocity", "duration", "lsb", "msb", "value", "program",
                                       "controller", "key", "pressure", "measure", "tact", "pattern", "spare",
                                       "pattern_flag and start"};

// Turns the collected fields into one 4-byte record at the end of the run's bytes. It finds the
// rule for the type, compares the fields given with those the rule wants, checks the ranges, and
// then encodes the event. An event of the type "other" skips the encoding and adds its own bytes.
bool DocumentReader::finish_event() {
    const EventRule* rule = nullptr;
    for (const EventRule& r : event_rules) {
        if (event_.type == r.type) rule = &r;
    }
    if (rule == nullptr) return fail(event_.type.empty() ? "an event without a type" : "an event of the type \"" + shown(event_.type) + "\"");
    // Every field the type takes, and no other.
    for (std::size_t f = 0; f < event_.numbers.size(); ++f) {
        const auto field = static_cast<EventField>(f);
        const bool wanted = std::find(rule->fields.begin(), rule->fields.begin() + static_cast<std::ptrdiff_t>(rule->count), field) !=
                            rule->fields.begin() + static_cast<std::ptrdiff_t>(rule->count);
        // Notes and "other" events take no spare bits. For the other types a spare that is left
        // out counts as 0.
        const bool spare_allowed = field == f_spare && rule->kind != EventKind::note && rule->kind != EventKind::other;
        if (wanted && !event_.numbers[f].has_value()) {
            return fail(std::string("the field \"") + field_names[f] + "\" is missing");
        }
        // A pitch may also carry a "value". It is let through unread, since the record is built
        // from "lsb" and "msb" alone.
        if (!wanted && !spare_allowed && event_.numbers[f].has_value() &&
            !(field == f_value && rule->kind == EventKind::pitch)) {
            return fail(std::string("a ") + std::string(rule->type) + " has no field \"" + field_names[f] + "\"");
        }
    }
    // Wanted fields are known to be present at this point, so the 0 stands in only for an optional
    // spare, and 0 lies within every range that spare is checked against.
    const auto number = [this](EventField field) { return event_.numbers[field].value_or(0); };
    const auto check = [this, &number](EventField field, std::int64_t low, std::int64_t high) {
        const std::int64_t value = number(field);
        if (value >= low && value <= high) return true;
        // By now the reader stands at the end of the event and close has cleared the key. Setting
        // both the key and the place makes the message name the field and the position where its
        // number was read.
        top().key = field_names[field];
        place_ = event_.places[field];
        return in_range(value, low, high);
    };
    Event e;
    e.kind = rule->kind;
    switch (e.kind) {
        case EventKind::note:
            if (!check(f_tick, 0, 511) || !check(f_note, 0, 127) || !check(f_velocity, 0, 126) ||
                !check(f_duration, 0, 511)) {
                return false;
            }
            // A velocity is stored halved, so an odd one would change without notice: 101 would be
            // stored as 50 and read back as 100.
            if (number(f_velocity) % 2 != 0) {
                top().key = "velocity";
                place_ = event_.places[f_velocity];
                return fail(std::to_string(number(f_velocity)) + " is odd: a velocity is twice a stored value, 0 to 126");
            }
            e.tick = static_cast<std::uint16_t>(number(f_tick));
            e.note = static_cast<std::uint8_t>(number(f_note));
            e.velocity = static_cast<std::uint8_t>(number(f_velocity) / 2);
            e.duration = static_cast<std::uint16_t>(number(f_duration));
            break;
        case EventKind::pitch:
        case EventKind::controller:
        case EventKind::poly: {
            // These three types share one layout and differ only in which fields supply data1 and
            // data2.
            const EventField first = e.kind == EventKind::pitch ? f_lsb : e.kind == EventKind::controller ? f_controller : f_key;
            const EventField second = e.kind == EventKind::pitch ? f_msb : e.kind == EventKind::controller ? f_value : f_pressure;
            if (!check(f_tick, 0, 511) || !check(first, 0, 255) || !check(second, 0, 255) || !check(f_spare, 0, 7)) return false;
            e.tick = static_cast<std::uint16_t>(number(f_tick));
            e.data1 = static_cast<std::uint8_t>(number(first));
            e.data2 = static_cast<std::uint8_t>(number(second));
            e.spare = static_cast<std::uint16_t>(number(f_spare));
            break;
        }
        case EventKind::aftertouch:
        case EventKind::program: {
            const EventField field = e.kind == EventKind::program ? f_program : f_value;
            // Both types fill the same 16 bits, but aftertouch is written as a signed number and a
            // program as an unsigned one. The cast below keeps the bit pattern, so an aftertouch
            // of -1 is stored as 65535.
            const std::int64_t low = e.kind == EventKind::program ? 0 : -32768;
            const std::int64_t high = e.kind == EventKind::program ? 65535 : 32767;
            if (!check(f_tick, 0, 511) || !check(field, low, high) || !check(f_spare, 0, 7)) return false;
            e.tick = static_cast<std::uint16_t>(number(f_tick));
            e.value = static_cast<std::uint16_t>(number(field));
            e.spare = static_cast<std::uint16_t>(number(f_spare));
            break;
        }
        case EventKind::measure:
            if (!check(f_measure, 1, 1024) || !check(f_tact, 0, 63) || !check(f_pattern, 0, 255) || !check(f_spare, 0, 3)) {
                return false;
            }
            // The earlier check sees only that f_flags has a value, which one of the two booleans
            // is enough to give. Asking for the keys makes sure that both were written.
            if (!has("pattern_flag") || !has("start")) return fail("a measure needs \"pattern_flag\" and \"start\"");
            // Measures count from 1 in the document and from 0 in the record, so 1 to 1024 becomes
            // 0 to 1023.
            e.measure = static_cast<std::uint16_t>(number(f_measure) - 1);
            e.tact = static_cast<std::uint8_t>(number(f_tact));
            e.data1 = static_cast<std::uint8_t>(number(f_pattern));
            // Takes apart the bits that on_boolean packed into f_flags: 3 sets both fields, 2 only
            // start.
            e.has_pattern = (number(f_flags) & 1) != 0;
            e.start = (number(f_flags) & 2) != 0;
            e.spare = static_cast<std::uint16_t>(number(f_spare));
            break;
        case EventKind::end_track:
            if (!check(f_value, -32768, 32767) || !check(f_spare, 0, 4095)) return false;
            e.value = static_cast<std::uint16_t>(number(f_value));
            e.spare = static_cast<std::uint16_t>(number(f_spare));
            break;
        case EventKind::other: {
            std::vector<std::uint8_t> bytes;
            if (!event_.hex.has_value()) return fail("an event of the type \"other\" needs its \"hex\"");
            // The key was cleared when the object closed; naming it again lets a fault in the
            // digits show "hex" in its path.
            top().key = "hex";
            if (!decode_hex(*event_.hex, bytes)) return false;
            // Asks for exactly one record whose kind byte has its upper four bits clear: 0x0F
            // passes and 0x10 does not.
            if (bytes.size() != SeqEvent::size || (bytes[SeqEvent::kind_byte] & 0xF0) != 0) {
                return fail("the hex of an event of the type \"other\" is 4 bytes whose second is below 10");
            }
            run_.bytes.insert(run_.bytes.end(), bytes.begin(), bytes.end());
            return true;
        }
    }
    if (event_.hex.has_value()) return fail("a " + std::string(rule->type) + " has no field \"hex\"");
    std::uint8_t bytes[SeqEvent::size];
    encode_event(e, bytes);
    run_.bytes.insert(run_.bytes.end(), bytes, bytes + SeqEvent::size);
    return true;
}

}  // namespace

// Reads one document from stream. The result is true only if the whole text was read without a
// fault. Otherwise error tells the first fault, and document holds whatever was finished before
// it, so the caller should not use it. On success error is left untouched.
bool read_document(std::FILE* stream, const char* name, StyleDocument& document, std::string& error) {
    document = StyleDocument{};
    Reader reader(stream);
    DocumentReader handler(reader, name, document);
    // The default-made iterator marks the end of the input. The last argument asks for strict
    // parsing, so anything but white space after the closing brace is a fault too.
    const bool parsed = json::sax_parse(ReaderIterator(&reader), ReaderIterator(), &handler,
                                        json::input_format_t::json, true);
    if (parsed && !handler.failed()) return true;
    // The handler's message already starts with the name and the position; the other text covers a
    // parse that failed without reporting a fault to the handler.
    error = handler.failed() ? handler.error() : std::string(name) + ": the document ends early";
    return false;
}

}  // namespace sty
