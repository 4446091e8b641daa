// The document reader's machinery: numbers and strings in pieces, hex
// decoded as it comes, objects and arrays opened and closed with the fields
// each requires, paths and messages, and the dispatch of each value to the
// part of the document it belongs to.
#include "stybuild/document_reader.h"

namespace sty::document_reading {

// The ranges of the number fields that are not a record's.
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

// Gives the range a number must lie in, or nothing when none is known. Items of an array share one
// range whatever the key. The keys that leave the switch by break are not in their record's table
// and are looked up in number_ranges instead.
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
        case Frame::note_retrigger: return number_range_in(note_retrigger_fields, key);
        case Frame::tension: return number_range_in(tension_fields, key);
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

// The tables hold fields of different record types, so the lookup is a generic lambda; a key the
// table lacks counts as not boolean.
bool is_boolean(Frame frame, Key key) {
    const auto boolean_in = [key](const auto& table) {
        const auto* field = field_in(table, key);
        return field != nullptr && field->boolean;
    };
    switch (frame) {
        case Frame::style: return boolean_in(parameter_fields);
        case Frame::note_retrigger: return boolean_in(note_retrigger_fields);
        case Frame::tension: return boolean_in(tension_fields);
        default: return false;
    }
}

std::string number_from(std::int64_t low, std::int64_t high) {
    return "a number from " + std::to_string(low) + " to " + std::to_string(high);
}

// Makes text from the document fit for a one-line message: a line feed becomes \x0A. The backslash
// is escaped too, so that a written \x0A in the text can't be taken for an escape. Bytes from 0x80
// on pass unchanged, which keeps UTF-8 readable.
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

// Takes both cases of letter; -1 tells the caller that the character is no digit, as 0 is a value.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Words what belongs at the place in hand, for fraction() and unexpected(). The tests run from the
// most exact answer, a range, down to the bare kind of value, and the first that fits wins. An
// empty text means nothing is known, and the callers then use words of their own.
std::string DocumentReader::expected() const {
    if (stack_.empty()) return "an object";
    const Level& level = stack_.back();
    const bool item = parent_is_array(level);
    const Key k = item ? Key::unknown : level.id;
    if (!item && k == Key::unknown) return {};
    if (const std::optional<Range> range = range_of(level.frame, k)) return number_from(range->low, range->high);
    if (!item && is_word_of(level.frame, k)) return forms_of(k);
    if (is_boolean(level.frame, k)) return "true or false";
    const Member* member = item ? nullptr : member_of(level.frame, k);
    if (member != nullptr && !member->what.empty()) return std::string(member->what);
    // This bound comes from run_limit(), so it can't stand in the constant table of ranges.
    if (level.frame == Frame::run && k == Key::index) return number_from(0, run_limit() - 1);
    if (level.frame == Frame::style && k == Key::index) return number_from(style_indices.low, style_indices.high);
    if (level.frame == Frame::event && event_field_of(k) != f_flags) return "a number";
    if (child_frame(true) != Frame::ignored) return "an object";
    // child_frame() turns the problems into an ignored frame, so child_of is asked directly to
    // learn that an array belongs there.
    if (child_frame(false) != Frame::ignored || child_of(level.frame, k, false) == Frame::problems) return "an array";
    return {};
}

// Whether a number's text is digits alone, after a minus: a whole number
// too large for the parser to give as one.
bool is_whole(std::string_view text) {
    // A minus alone leaves nothing and is not whole: -12 passes, while - and 1e5 do not.
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reached with a number the parser could not give as an integer, and always fails. It tells a
// whole number out of reach from one with a fraction or exponent by the characters of its text,
// since no value exists to compare.
bool DocumentReader::fraction(std::string_view piece) {
    number_part(piece);
    const std::string wanted = expected();
    const std::string where = ", where " + (wanted.empty() ? std::string("a whole number") : wanted) + " belongs";
    if (is_whole(number_text_)) {
        const bool negative = number_text_.front() == '-';
        return fail(std::string(negative ? "a whole number below -9223372036854775808"
                                         : "a whole number above 18446744073709551615") + where);
    }
    return fail("a number with a fraction or exponent, " + shown(number_text_) + ", where a whole number belongs");
}

void DocumentReader::byte_order_mark(std::string_view encoding) {
    // Set before the call, because fail() builds the whole message, place included, at once.
    place_ = Place{1, 1};
    fail("it begins with a byte-order mark of " + std::string(encoding) +
         ", which a JSON text leaves out: save it as UTF-8 without one");
}

// A pending event is begun first, since the message takes its path from the levels on the stack.
// At the end of the input with no value started, the fault is an empty document rather than bad
// JSON.
void DocumentReader::parser_fault(const std::string& what, Place place, bool at_end) {
    if (event_pending_) begin_pending_event();
    place_ = place;
    fail(at_end && !started_ ? "it is empty, or only blanks" : "not JSON: " + what);
}

// Builds the path from the outermost level in. An object adds the key in hand and an array its
// current index, one less than its count: key a, an array at its third item and key b give a[2].b.
// An array still without items and an object without a key add nothing.
std::string DocumentReader::path() const {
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
            // A field's key is plain; any other is shown inert.
            if (level.id != Key::unknown) {
                text += key_name(level.id);
            } else {
                text += shown(level.key);
            }
        }
    }
    return text.empty() ? "the document" : text;
}

// Decides where the pieces of a string go before the first arrives: into the room of a word,
// straight into bytes when it is the hex of a block, run or gap, or else into text_.
void DocumentReader::begin_string(const char* piece) {
    in_string_ = true;
    // The 1 steps back from the first character to the opening quote, where the value begins.
    value_begins(piece, 1);
    text_.clear();
    hex_target_ = nullptr;
    hex_digits_ = 0;
    if (stack_.empty()) return;
    // A "_text" word is held in room of its own until its object ends.
    if (!parent_is_array(top()) && is_text_word(top())) {
        skipped_text_ = true;
        word_target_ = word_slot();
        return;
    }
    if (top().id != Key::hex) return;
    switch (top().frame) {
        case Frame::block: hex_target_ = &style_.bytes; hex_holding_ = &style_.block; break;
        case Frame::run:
            // Events read before the hex are checked against it.
            if (has(Key::events)) run_events_.swap(run_.bytes);
            // Whatever the run's bytes held from its events has moved to run_events_ by now, so
            // the clear below does not lose it.
            hex_target_ = &run_.bytes;
            hex_holding_ = &run_.holding;
            break;
        // A gap has no other form than hex, so there is no holding to set, and finish_hex() skips
        // that check on the null pointer.
        case Frame::gap: hex_target_ = &gap_.bytes; hex_holding_ = nullptr; break;
        // Any other hex, such as a name's, is collected as text and decoded as a whole by
        // decode_hex().
        default: return;
    }
    hex_target_->clear();
}

// A byte may be split between two pieces, so the count of digits and the high half live in
// members. The pieces 4 and 1A2 give 0x41 and 0xA2: the 4 waits for the 1 of the next piece.
bool DocumentReader::hex_piece(std::string_view piece) {
    for (const char c : piece) {
        const int digit = hex_digit(c);
        if (digit < 0) return fail("a character that is no hex digit");
        if (hex_digits_++ % 2 == 0) {
            hex_high_ = digit;
            continue;
        }
        // Counted before it is stored, so that an endless hex string stops at the limit instead of
        // filling the memory.
        if (!hold(1)) return false;
        hex_target_->push_back(static_cast<std::uint8_t>(hex_high_ * 16 + digit));
    }
    return true;
}

// Settles what can be judged only at the closing quote: that the hex is the sole form of its
// structure, that no half byte is left over, and that the length suits the frame.
bool DocumentReader::finish_hex() {
    std::vector<std::uint8_t>& bytes = *hex_target_;
    Holding* holding = hex_holding_;
    hex_target_ = nullptr;
    if (holding != nullptr && !holding_field(*holding, Holding::raw)) return false;
    if (hex_digits_ % 2 != 0) return fail("hex of odd length, " + std::to_string(hex_digits_) + " digits");
    const Frame frame = top().frame;
    next_item();
    // A block of the full size is to be given by its decoded fields, so 1167 bytes pass as raw and
    // 1168 do not.
    if (frame == Frame::block && bytes.size() >= StyleBlock::size) return fail("a raw block holds less than 1168 bytes");
    if (frame == Frame::gap && bytes.empty()) return fail("an empty gap");
    return true;
}

// The total runs over the bytes held for the document, not for one string. A total equal to the
// limit passes; on false the caller must store nothing more.
bool DocumentReader::hold(std::size_t n) {
    held_ += static_cast<std::int64_t>(n);
    if (held_ <= largest_built_file) return true;
    return fail("the document holds more than " + std::to_string(largest_built_file) +
                " bytes, the length of the longest file stybuild builds");
}

// Must run before the input's next refill, which drops the line breaks from which an offset is
// turned into line and column. A new member of type Mark that can outlive a block has to be pinned
// here too, or its place would be counted against the wrong block.
void DocumentReader::pin_places() {
    for (Level& level : stack_) {
        input_.pin(level.key_place);
        input_.pin(level.place);
    }
    input_.pin(value_place_);
    input_.pin(last_place_);
    for (Mark& mark : event_.places) input_.pin(mark);
    for (GivenWord& word : style_words_.words) input_.pin(word.place);
    for (GivenWord& word : item_words_.words) input_.pin(word.place);
}

// The bytes each item of a list holds at least, and the most items a list
// may hold whatever the size: a name or a table entry for each index a
// style can have, and a style for each.
struct ListBound {
    Frame frame;
    const char* items;
    // 0 where the size of the file sets no bound, which item_limit() must test before it divides.
    std::int64_t bytes;
    std::int64_t most;
};

// Indices count from 0, so there is one more of them than the highest.
constexpr std::int64_t index_count = style_indices.high + 1;
// The largest int and not more, as item_limit() narrows its result to int.
constexpr std::int64_t no_bound = std::numeric_limits<int>::max();

// A gap counts as 1 byte because an empty one is refused. Styles are bounded by their indices
// alone.
constexpr ListBound list_bounds[] = {
    {Frame::names, "names", StyleNameEntry::size, index_count},
    {Frame::table, "table entries", StyleTableEntry::size, index_count},
    {Frame::gaps, "gaps", 1, no_bound},
    {Frame::events, "events", SeqEvent::size, no_bound},
    {Frame::styles, "styles", 0, index_count},
};

// Null for a list without a bound of its own. too_many() does not test for that, so it may be
// called only for a frame in the table.
constexpr const ListBound* list_bound(Frame frame) {
    for (const ListBound& bound : list_bounds) {
        if (bound.frame == frame) return &bound;
    }
    return nullptr;
}

// A list may hold no more items than a file of the document's size holds
// (the last cut by the end of the file, so the count rounds up); before
// the size is read, the longest file built is that size.
int DocumentReader::item_limit(Frame frame) const {
    // No count of type int can exceed this value, so a list without a bound never reaches
    // too_many().
    const ListBound* bound = list_bound(frame);
    if (bound == nullptr) return std::numeric_limits<int>::max();
    std::int64_t limit = bound->most;
    // Divides rounding up: with room for 25 bytes, names of 10 bytes give (25 + 9) / 10 = 3, two
    // whole ones and one cut short.
    if (bound->bytes > 0) limit = std::min(limit, (item_room() + bound->bytes - 1) / bound->bytes);
    return static_cast<int>(limit);
}

bool DocumentReader::too_many(Frame frame) {
    const ListBound& bound = *list_bound(frame);
    const int limit = item_limit(frame);
    // When the limit is the bound by index, a larger file would not help, so the message names the
    // indices and not the size.
    if (bound.bytes == 0 || limit == bound.most) {
        return fail("more than " + std::to_string(limit) + " " + bound.items + ", one for each index a style can have");
    }
    return fail("more " + std::string(bound.items) + " than " + limiting_file() + " can hold: at most " +
                std::to_string(limit) + " of " + std::to_string(bound.bytes) + (bound.bytes == 1 ? " byte" : " bytes") +
                " each");
}

// Both answers end in a comma because the callers go on with what that file can hold.
std::string DocumentReader::limiting_file() const {
    if (size_known_) return "a file of " + std::to_string(document_.size) + " bytes, its size,";
    return "the longest file stybuild builds, of " + std::to_string(largest_built_file) +
           " bytes (the size, where it stands before the lists as stydump writes it, bounds them closer),";
}

// The limit is asked for anew for each style, as the room it rests on changes when the size is
// read. The count is raised first, so a style that brings it exactly to the limit still fits.
bool DocumentReader::kept_style_fits() {
    const int limit = item_limit(Frame::table);
    if (++kept_styles_ <= limit) return true;
    return fail("more styles with an index than " + limiting_file() + " can hold table entries for: at most " +
                std::to_string(limit));
}

// Keeps the first error: failures that follow from it while the calls return don't replace it. The
// constant false lets a caller set the error and leave in one statement.
bool DocumentReader::fail(const std::string& what) {
    if (error_.empty()) error_ = message(what);
    return false;
}

std::string DocumentReader::message(const std::string& what) const {
    const Place place = where();
    return std::string(source_) + ":" + std::to_string(place.line) + ":" + std::to_string(place.column) + ": " +
           path() + ": " + what;
}

// Enters an object or array: finds its frame from the parent and the key, counts it as an item,
// pushes its level and resets the state it fills. close() undoes the push.
bool DocumentReader::open(bool object) {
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
        // The limit is found once for each size it depends on.
        if (events_limit_room_ != item_room()) {
            events_limit_room_ = item_room();
            events_limit_ = item_limit(Frame::events);
        }
        // Counted before the comparison, so the event refused is the first one past the limit.
        if (++top().count > events_limit_) return too_many(Frame::events);
        stack_.push(Frame::event, Mark{});
        begin_event();
        return true;
    }
    // Being ignored is inherited: whatever lies inside an ignored value is ignored as well,
    // however deep, without asking the tree.
    const Frame frame = parent == Frame::ignored || passed_over() ? Frame::ignored : child_frame(object);
    if (frame == Frame::ignored && parent != Frame::ignored && !ignored_container() && !passed_over()) {
        return unexpected(object ? "an object" : "an array");
    }
    // The count must include this item before it is compared with the limit, and before the new
    // level hides the parent.
    next_item();
    if (parent_is_array(top()) && top().count > item_limit(parent)) return too_many(parent);
    // An array item has no key to be placed by, so it starts without a mark. The conditional
    // yields a copy of the mark, so push may grow the vector of levels without losing what it was
    // handed.
    stack_.push(frame, parent_is_array(top()) ? Mark{} : top().key_place);
    // After the push, as begin() looks at levels by their distance from the top and takes the path
    // of a run.
    begin(frame);
    return true;
}

Frame DocumentReader::child_frame(bool object) const {
    const Level& level = stack_.back();
    const Frame child = child_of(level.frame, level.id, object);
    // The problems are not read: the file does not hold them.
    return child == Frame::problems ? Frame::ignored : child;
}

// Each kind of object is gathered in one member of the reader, so it is reset here before its
// first key. A field added to that state must be reset with it, or it would carry over from the
// object before.
void DocumentReader::begin(Frame frame) {
    switch (frame) {
        case Frame::name: name_ = {}; name_seen_ = 0; break;
        case Frame::entry: entry_ = {}; item_words_.clear(); break;
        case Frame::style:
            style_ = {};
            runs_seen_ = {};
            block_ = {};
            // No index is negative, so a style not given one can't be taken for style 0.
            style_.index = -1;
            style_words_.clear();
            break;
        // These items share one store of words with the table entries. Clearing it keeps
        // read_words() from applying words of the item before.
        case Frame::sound: case Frame::chord_variation: case Frame::pattern_setting: item_words_.clear(); break;
        case Frame::note_retrigger: case Frame::tension: switches_ = {}; break;
        case Frame::run:
            run_ = {};
            run_labels_.clear();
            run_word_fault_.clear();
            // Below the run lies its list, and below that the object whose key named the list;
            // that key tells the two kinds apart.
            run_.kind = stack_[stack_.size() - 3].id == Key::patterns ? RunKind::pattern : RunKind::chord_sequence;
            // Kept as text now, because the path can't be rebuilt once the run's level is left.
            run_.path = path();
            break;
        case Frame::event: begin_event(); break;
        case Frame::gap: gap_ = {}; break;
        case Frame::gaps: document_.gaps_place = object_place(); break;
        case Frame::partial: document_.partial = true; break;
        default: break;
    }
}

// The order matters: the object's own key is forgotten so that a missing field is reported against
// the object and not its last key, finish() runs while the level is still on top, and only after
// the pop is the parent's key dropped.
bool DocumentReader::close() {
    value_place_ = {};
    const Frame frame = top().frame;
    // A fault of the whole object names the object.
    if (!parent_is_array(top())) forget_key(top());
    const bool ok = frame == Frame::ignored || finish(frame);
    stack_.pop();
    if (!stack_.empty() && !parent_is_array(top())) forget_key(top());
    return ok;
}

// Walks the members the tree lists for this frame and reports the first one missing, in the tree's
// order. A field noted by its word counts as present.
bool DocumentReader::require_members(Need need) {
    for (const Member& member : node_info(top().frame)) {
        if (member.need == need && !has(member.key)) return missing(member.key);
    }
    return true;
}

bool DocumentReader::require(std::initializer_list<Key> keys) {
    for (const Key key : keys) {
        if (!has(key)) return missing(key);
    }
    return true;
}

// Decoded is the state before anything is said, so the first form given is accepted and a second
// is refused in whichever order they come.
bool DocumentReader::holding_field(Holding& holding, Holding value) {
    if (holding != Holding::decoded) return fail("a structure is a view, missing or hex at once");
    holding = value;
    return true;
}

// Checks an object or array as it ends and hands over what it gathered. It relies on the level
// still being on top, and a frame without a case has nothing to check.
bool DocumentReader::finish(Frame frame) {
    switch (frame) {
        case Frame::root:
            // A partial document leaves the gaps to the file it was made of.
            if (!require_members(Need::always)) return false;
            if (!document_.partial && !require_members(Need::whole)) return false;
            if (!notation_faults()) return false;
            runs_of_gaps();
            return true;
        case Frame::partial: case Frame::left_out_style: case Frame::header: case Frame::wrap_around:
        case Frame::element_table:
            return require_members(Need::always);
        case Frame::name:
            if (!require_members(Need::always)) return false;
            // A view may show its content too, before or after "view", as
            // a tool that sorts the keys writes it.
            if (name_seen_ == 0) return fail("a name needs \"name\" or \"hex\", or else \"view\"");
            // The place is taken before the name is copied into the document, so that the copy
            // carries it.
            name_.place = object_place();
            document_.names.push_back(name_);
            return true;
        case Frame::entry:
            if (!require_members(Need::always)) return false;
            // A view needs no fields. For a decoded entry the address word is read first, so that
            // a field given only by its word can count when the members are required.
            if (entry_.holding == Holding::decoded && !(read_address_word() && require_members(Need::decoded))) {
                return false;
            }
            entry_.place = object_place();
            document_.entries.push_back(entry_);
            return true;
        case Frame::ramadr:
            // More than three bytes were refused as they came, so this finds a list that ended
            // early.
            return top().count == node_info(Frame::ramadr).count ||
                   fail("an address of " + std::to_string(top().count) + " bytes, not 3");
        case Frame::style: return finish_style();
        case Frame::note_retrigger: case Frame::tension: return finish_switches();
        case Frame::sound: {
            // The level below the top is the list, and its count already includes this item: the
            // first sound has count 1 and index 0. The bound is tested before the index is used on
            // the fixed array.
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::part_count) return fail("more than 6 part sounds");
            return read_words(sound_fields, block_.parameters.sounds[static_cast<std::size_t>(at)], item_words_) &&
                   require_members(Need::always);
        }
        case Frame::chord_variation: {
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::chordvar_count) return fail("more than 36 chord variations");
            // Words come before the required members, as for a sound: a field that stands only as
            // a word must be read before it is missed.
            return read_words(chord_variation_fields, block_.parameters.chord_variations[static_cast<std::size_t>(at)],
                              item_words_) &&
                   require_members(Need::always);
        }
        case Frame::pattern_setting: {
            const int at = stack_[stack_.size() - 2].count - 1;
            if (at >= StyleBlock::pattern_count) return fail("more than 100 pattern settings");
            return read_words(pattern_setting_fields, block_.parameters.patterns[static_cast<std::size_t>(at)],
                              item_words_) &&
                   require_members(Need::always);
        }
        case Frame::sounds: case Frame::chord_variations: case Frame::element_tables: case Frame::element_values:
        case Frame::pattern_settings: case Frame::offsets:
            return counted();
        case Frame::run: return finish_run();
        case Frame::event: return finish_event();
        case Frame::gap:
            if (!require_members(Need::always)) return false;
            // Set before add_gap(), which copies the place into the list of names.
            gap_.place = object_place();
            return add_gap();
        default:
            return true;
    }
}

// An object in an array without any key has no place of its own, so the last place known stands in
// for it.
Place DocumentReader::object_place() const {
    const Mark& place = stack_.back().place;
    return input_.place(place.known() ? place : last_place_);
}

// For lists of a fixed length: the count is compared once the list has ended, so too few items are
// refused here as well as too many.
bool DocumentReader::counted() {
    const NodeInfo& list = node_info(top().frame);
    if (top().count == list.count) return true;
    return fail(std::to_string(top().count) + " " + std::string(list.count_what) + ", not " + std::to_string(list.count));
}

// A case that takes the value returns; one that does not falls out of the switch to the message at
// the end.
bool DocumentReader::on_boolean(bool value) {
    if (outside()) return false;
    next_item();
    if (passed_over()) return true;
    const Level& level = top();
    const Key k = level.id;
    switch (level.frame) {
        case Frame::name:
            // Only true means something here: a view of false is refused as unexpected, and so it
            // is for the entries, blocks and runs below.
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
            // A style's own switches go straight into its parameters, while those of the two
            // frames below wait in switches_ until their object ends.
            if (store_boolean(parameter_fields, block_.parameters, k, value)) return true;
            break;
        case Frame::note_retrigger:
            if (store_boolean(note_retrigger_fields, switches_, k, value)) return true;
            break;
        case Frame::tension:
            if (store_boolean(tension_fields, switches_, k, value)) return true;
            break;
        case Frame::event:
            if (k == Key::pattern_flag || k == Key::start) {
                const std::int64_t bit = std::int64_t{1} << flag_bit(k);
                // The stored number counts only when its present bit is set; otherwise the flags
                // start from 0.
                const std::int64_t flags = (event_.present >> f_flags & 1u) != 0 ? event_.numbers[f_flags] : 0;
                // Changes one bit and keeps the rest, so the two keys may come in either order:
                // flags of 5 become 7 when bit 1 is set and 4 when bit 0 is cleared.
                event_.numbers[f_flags] = (flags & ~bit) | (value ? bit : 0);
                // Set for false as well, since a flag given as false is still given.
                event_.present |= 1u << f_flags;
                return true;
            }
            break;
        case Frame::ignored: return true;
        default: break;
    }
    return unexpected("true or false");
}

// Chooses the most helpful message: what belongs here if that is known, then whether this is an
// item, a field of another type or a field that has no place here.
bool DocumentReader::unexpected(const char* what) {
    const Level& level = top();
    const std::string wanted = expected();
    if (!wanted.empty()) return fail(std::string(what) + ", where " + wanted + " belongs");
    if (parent_is_array(level)) return fail(std::string(what) + " where none belongs");
    if (is_aid(level)) return fail(std::string(what) + ", where the field wants another type");
    return fail("the field \"" + shown(std::string(level.key_text())) + "\" does not belong here");
}

bool DocumentReader::in_range(std::int64_t value, std::int64_t low, std::int64_t high) {
    if (value >= low && value <= high) return true;
    return fail(std::to_string(value) + ", where " + number_from(low, high) + " belongs");
}

// Meant for fields that range_of() knows: without a range it returns false and sets no error.
bool DocumentReader::in_field_range(std::int64_t value) {
    const Level& level = top();
    const std::optional<Range> range = range_of(level.frame, parent_is_array(level) ? Key::unknown : level.id);
    return range.has_value() && in_range(value, range->low, range->high);
}

// For hex that arrives as a whole string. The even length is checked first because the loop reads
// two characters at a time. An empty text gives no bytes and succeeds, so a caller that needs some
// must test for that; after a failure the bytes are incomplete.
bool DocumentReader::decode_hex(const std::string& text, std::vector<std::uint8_t>& bytes) {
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

bool DocumentReader::on_number(std::int64_t value) {
    if (outside()) return false;
    Level& level = top();
    const Key k = level.id;
    // An event's numbers are most of the document: gathered until it ends.
    if (level.frame == Frame::event) {
        // The flags are given by their own true or false keys, so f_flags as the answer means that
        // this key takes no number of the event.
        if (const EventField field = event_field_of(k); field != f_flags) {
            event_number(field, value);
            return true;
        }
        // A word is read, and so is a text.
        if (k == Key::held_by || (is_aid(level) && !is_word_of(level.frame, k))) return true;
        return unexpected("a number");
    }
    next_item();
    if (passed_over()) return true;
    if (level.frame == Frame::ignored) return true;
    // Each part is asked only while those before it gave no answer. An answer of false stops the
    // search too, as its error is already set.
    std::optional<bool> read = number_in_directory(level, value);
    if (!read) read = number_in_style(level, value);
    if (!read) read = number_in_run(level, value);
    if (read) return *read;
    // A number in a field that only helps the reader is accepted and dropped, unless the field is
    // read as a word, where a number is a mistake.
    if (!parent_is_array(level) && is_aid(level) && !is_word_of(level.frame, k)) return true;
    return unexpected("a number");
}

bool DocumentReader::on_string(const std::string& value) {
    if (outside()) return false;
    next_item();
    if (passed_over()) return true;
    const Level& level = top();
    const Key k = level.id;
    if (level.frame == Frame::ignored) return true;
    std::optional<bool> read = string_in_directory(level, value);
    if (!read) read = string_in_style(level, value);
    if (!read) read = string_in_run(level, value);
    if (read) return *read;
    // Text in such a field is not dropped as a number is: it goes to note_label(), whose answer
    // decides.
    if (!parent_is_array(level) && is_aid(level)) return note_label(k, value, -1);
    return unexpected("a string");
}

}  // namespace sty::document_reading
