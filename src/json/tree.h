// The JSON document's shape, described once: each object and array of the
// document is a node that lists its members in the order the document
// writes them. A member is a key with its shape (a scalar, or an object or
// array of another node), whether the document must hold it, and what it is
// for: a value read back into the file, a reading aid (places, labels, a
// "_text" word), or content that a view shows of bytes another structure
// holds. The scalar leaves are the field tables of json/fields.h, taken in
// whole. The writer (json.cc) writes its keys by these members, stybuild's
// reader stands in a node and looks its keys, children, required fields and
// counts up here, and the schema test holds doc/stydump.schema.json to the
// tree (tests/json/print_fields.cc prints it).
//
// A key renamed keeps its old spelling in renamed_keys, so that documents
// written before still read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "json/fields.h"

namespace sty {

// Every object and array of the document. ignored stands for what the
// reader does not read: the problems, which the file does not hold.
enum class Node : std::uint8_t {
    root, header, names, name, table, entry, ramadr, styles, style, block, note_retrigger, tension, wrap_around,
    sounds, sound, chord_variations, chord_variation, element_tables, element_table, element_values,
    pattern_settings, pattern_setting, offsets, runs, run, events, event, gaps, gap, partial, left_out,
    left_out_style, problems, problem, ignored,
};
inline constexpr std::size_t node_count = static_cast<std::size_t>(Node::ignored) + 1;

enum class Shape : std::uint8_t { scalar, object, array };

// Whether a member must stand: always, in a document of the whole file
// (not a partial one), in a partial document, or where its structure is
// decoded (neither a view, nor missing, nor hex).
enum class Need : std::uint8_t { optional, always, whole, in_partial, decoded };

// What a member is for: a value read back into the file, a reading aid
// whose value is not read (an offset, a length, a label, a "_text" word
// beside its number), or content a view shows of bytes that another
// structure holds, passed over in a view.
enum class Use : std::uint8_t { value, aid, word, content };

struct Member {
    Key key = Key::unknown;
    Shape shape = Shape::scalar;
    Node node = Node::ignored;  // of an object or array
    Need need = Need::optional;
    Use use = Use::value;
    // What the value must be, for messages; empty where a field table or
    // the reader's own rule says it.
    std::string_view what = {};
    // Whether every object of the node that stydump writes holds it (the
    // schema's "required"): a view or a missing structure leaves out most.
    bool written = false;
};

inline constexpr std::size_t most_members = 32;

struct NodeInfo {
    Node node = Node::ignored;
    std::string_view name;  // as the schema test names the object
    Shape shape = Shape::object;
    // An array's items: their node (an object's), or ignored for numbers.
    Node item = Node::ignored;
    int count = -1;  // the items an array holds; -1 for any number
    std::string_view count_what = {};  // the items, in the message of a wrong count
    std::array<Member, most_members> members{};
    std::size_t member_count = 0;

    constexpr const Member* begin() const { return members.data(); }
    constexpr const Member* end() const { return members.data() + member_count; }
};

namespace tree_detail {

constexpr Member scalar(Key key, Need need = Need::optional, Use use = Use::value, std::string_view what = {}) {
    return {key, Shape::scalar, Node::ignored, need, use, what};
}
constexpr Member object(Key key, Node node, Need need = Need::optional, Use use = Use::value) {
    return {key, Shape::object, node, need, use, {}};
}
constexpr Member array(Key key, Node node, Need need = Need::optional, Use use = Use::value) {
    return {key, Shape::array, node, need, use, {}};
}
constexpr Member aid(Key key) { return scalar(key, Need::optional, Use::aid); }

// An object node, built member by member and table by table.
struct Builder {
    NodeInfo info;
    constexpr Builder(Node node, std::string_view name) {
        info.node = node;
        info.name = name;
    }
    constexpr Builder& add(const Member& member) {
        info.members[info.member_count++] = member;
        return *this;
    }
    // A record's fields and their "_text" words, in the table's order.
    template <typename Value, std::size_t N>
    constexpr Builder& fields(const std::array<Field<Value>, N>& table, Need need, Use use = Use::value) {
        for (const Field<Value>& field : table) {
            add(scalar(field.key, field.read_back ? need : Need::optional, field.read_back ? use : Use::aid));
            if (field.has_text()) add(scalar(field.text_key, Need::optional, Use::word));
        }
        return *this;
    }
    // The members every object of the node is written with.
    constexpr Builder& written(std::initializer_list<Key> keys) {
        for (const Key key : keys) {
            for (std::size_t m = 0; m < info.member_count; ++m) {
                if (info.members[m].key == key) info.members[m].written = true;
            }
        }
        return *this;
    }
    // Every field of a record's table.
    template <typename Value, std::size_t N>
    constexpr Builder& written(const std::array<Field<Value>, N>& table) {
        for (const Field<Value>& field : table) written({field.key});
        return *this;
    }
    constexpr NodeInfo done() const { return info; }
};

constexpr NodeInfo list(Node node, std::string_view name, Node item, int count = -1, std::string_view what = {}) {
    NodeInfo info;
    info.node = node;
    info.name = name;
    info.shape = Shape::array;
    info.item = item;
    info.count = count;
    info.count_what = what;
    return info;
}

// The members an event may have over all its types, from the table of
// event types: its offset and type, then each type's fields.
constexpr NodeInfo event_node() {
    Builder b(Node::event, "event");
    b.add(aid(Key::offset)).add(scalar(Key::type, Need::always, Use::value, "an event type"));
    const auto has = [&b](Key key) {
        for (const Member& m : b.info) {
            if (m.key == key) return true;
        }
        return false;
    };
    for (const EventType& type : event_types) {
        for (const Field<SeqEventValue>& field : type) {
            if (!has(field.key)) b.add(scalar(field.key, Need::optional, field.read_back ? Use::value : Use::aid,
                                              field.boolean ? "true or false" : ""));
            if (field.has_text() && !has(field.text_key)) b.add(scalar(field.text_key, Need::optional, Use::word));
        }
    }
    b.add(scalar(Key::spare)).add(scalar(Key::hex, Need::optional, Use::value, "4 bytes in hex"));
    b.add(aid(Key::held_by));
    return b.written({Key::type}).done();
}

using enum Node;

// A structure that can be a view, missing or hex: how it holds its bytes.
constexpr Builder& holding(Builder& b, bool missing) {
    b.add(scalar(Key::view, Need::optional, Use::value, "true"));
    if (missing) b.add(scalar(Key::missing, Need::optional, Use::value, "true"));
    return b.add(aid(Key::held_by));
}

constexpr std::array<NodeInfo, node_count> make_nodes() {
    std::array<NodeInfo, node_count> n{};
    const auto set = [&n](const NodeInfo& info) { n[static_cast<std::size_t>(info.node)] = info; };
    set(Builder(root, "document")
            .add(scalar(Key::format, Need::always, Use::value, "the text \"stydump\""))
            .add(scalar(Key::version, Need::always, Use::value, "the number 1, 2 or 3"))
            .add(scalar(Key::notation, Need::optional, Use::value, "the text \"german\" or \"english\""))
            .add(scalar(Key::file, Need::optional, Use::aid, "a text"))
            .add(scalar(Key::size, Need::always))
            .add(object(Key::partial, partial))
            .add(object(Key::header, header, Need::always))
            .add(array(Key::names, names, Need::always))
            .add(array(Key::table, table, Need::always))
            .add(array(Key::styles, styles, Need::always))
            .add(array(Key::gaps, gaps, Need::whole))
            .add(array(Key::problems, problems, Need::optional, Use::aid))
            .written({Key::format, Key::version, Key::file, Key::size, Key::header, Key::names, Key::table, Key::styles})
            .done());
    set(Builder(partial, "partial")
            .add(array(Key::left_out, left_out, Need::always))
            .add(scalar(Key::crc32, Need::always))
            .written({Key::left_out, Key::crc32})
            .done());
    set(list(left_out, "left_out", left_out_style));
    set(Builder(left_out_style, "left_out")
            .add(scalar(Key::index, Need::always))
            .add(scalar(Key::name, Need::optional, Use::aid, "a text"))
            .written({Key::index, Key::name})
            .done());
    set(Builder(header, "header")
            .add(aid(Key::offset))
            .add(aid(Key::length))
            .add(scalar(Key::magic, Need::always, Use::value, "the text \"KORG\""))
            .add(scalar(Key::reserved, Need::always, Use::value, "12 bytes in hex"))
            .fields(header_fields, Need::always)
            .written({Key::offset, Key::length, Key::magic, Key::reserved})
            .written(header_fields)
            .done());
    set(list(names, "names", name));
    {
        Builder b(name, "name");
        b.add(scalar(Key::index, Need::always)).add(aid(Key::offset)).add(aid(Key::length));
        holding(b, false);
        b.add(scalar(Key::name, Need::optional, Use::content, "a name of up to 10 characters"))
            .add(scalar(Key::hex, Need::optional, Use::content, "1 to 10 bytes in hex"));
        set(b.written({Key::index, Key::offset, Key::length}).done());
    }
    set(list(table, "table", entry));
    {
        Builder b(entry, "entry");
        b.add(scalar(Key::index, Need::always)).add(aid(Key::offset)).add(aid(Key::length));
        holding(b, false);
        b.add(array(Key::ramadr, ramadr, Need::decoded, Use::content))
            .add(scalar(Key::ramadr_text, Need::optional, Use::word))
            .fields(entry_fields, Need::decoded, Use::content);
        set(b.written({Key::ramadr}).written(entry_fields).done());
    }
    set(list(ramadr, "ramadr", ignored, 3, "address bytes"));
    set(list(styles, "styles", style));
    set(Builder(style, "style")
            .add(scalar(Key::index, Need::in_partial))
            .add(scalar(Key::name, Need::optional, Use::value, "a name of up to 10 characters"))
            .add(array(Key::ramadr, ramadr))
            .add(scalar(Key::type))
            .add(aid(Key::offset))
            .add(aid(Key::length))
            .add(object(Key::block, block, Need::always))
            .add(scalar(Key::head, Need::decoded, Use::content, "bytes in hex"))
            .fields(parameter_fields, Need::decoded, Use::content)
            .add(object(Key::note_retrigger, note_retrigger, Need::decoded, Use::content))
            .add(object(Key::tension, tension, Need::decoded, Use::content))
            .add(object(Key::wrap_around, wrap_around, Need::decoded, Use::content))
            .add(scalar(Key::middle, Need::decoded, Use::content, "bytes in hex"))
            .add(array(Key::sounds, sounds, Need::decoded, Use::content))
            .add(array(Key::chord_variations, chord_variations, Need::decoded, Use::content))
            .add(array(Key::element_tables, element_tables, Need::decoded, Use::content))
            .add(array(Key::pattern_settings, pattern_settings, Need::decoded, Use::content))
            .add(array(Key::offsets, offsets, Need::decoded, Use::content))
            .add(array(Key::chord_sequences, runs, Need::always))
            .add(array(Key::patterns, runs, Need::always))
            .written({Key::index, Key::offset, Key::length, Key::block, Key::chord_sequences, Key::patterns})
            .done());
    {
        Builder b(block, "block");
        b.add(aid(Key::offset)).add(aid(Key::length));
        holding(b, true);
        b.add(scalar(Key::hex, Need::optional, Use::value, "bytes in hex"));
        set(b.written({Key::offset, Key::length}).done());
    }
    set(Builder(note_retrigger, "note_retrigger")
            .fields(note_retrigger_fields, Need::always)
            .written(note_retrigger_fields)
            .done());
    set(Builder(tension, "tension").fields(tension_fields, Need::always).written(tension_fields).done());
    set(Builder(wrap_around, "wrap_around").fields(wrap_around_fields, Need::always).written(wrap_around_fields).done());
    set(list(sounds, "sounds", sound, StyleBlock::part_count, "part sounds"));
    set(Builder(sound, "sound")
            .add(aid(Key::part))
            .fields(sound_fields, Need::always)
            .written({Key::part})
            .written(sound_fields)
            .done());
    set(list(chord_variations, "chord_variations", chord_variation, StyleBlock::chordvar_count, "chord variations"));
    set(Builder(chord_variation, "chord_variation")
            .add(scalar(Key::index, Need::optional, Use::value, "its place in the list"))
            .add(aid(Key::label))
            .fields(chord_variation_fields, Need::always)
            .written({Key::index})
            .written(chord_variation_fields)
            .done());
    set(list(element_tables, "element_tables", element_table, StyleBlock::element_count, "element tables"));
    set(Builder(element_table, "element_table")
            .add(aid(Key::element))
            .add(array(Key::values, element_values, Need::always))
            .written({Key::values})
            .done());
    set(list(element_values, "values", ignored, static_cast<int>(ElementTable::value_count), "values"));
    set(list(pattern_settings, "pattern_settings", pattern_setting, StyleBlock::pattern_count, "pattern settings"));
    set(Builder(pattern_setting, "pattern_setting")
            .add(scalar(Key::index, Need::optional, Use::value, "its place in the list"))
            .fields(pattern_setting_fields, Need::always)
            .written({Key::index})
            .written(pattern_setting_fields)
            .done());
    set(list(offsets, "offsets", ignored, static_cast<int>(OffsetTable::word_count), "offsets"));
    set(list(runs, "runs", run));
    {
        Builder b(run, "run");
        b.add(scalar(Key::index, Need::always)).add(aid(Key::label)).add(aid(Key::element)).add(aid(Key::cv));
        b.add(aid(Key::part)).add(scalar(Key::offset)).add(aid(Key::length));
        holding(b, true);
        b.add(scalar(Key::hex, Need::optional, Use::value, "bytes in hex"))
            .add(array(Key::events, events, Need::always, Use::content))
            .add(scalar(Key::tail, Need::optional, Use::content, "1 to 3 bytes in hex"));
        set(b.written({Key::index, Key::offset, Key::length, Key::events}).done());
    }
    set(list(events, "events", event));
    set(event_node());
    set(list(gaps, "gaps", gap));
    set(Builder(gap, "gap")
            .add(scalar(Key::offset, Need::always))
            .add(aid(Key::length))
            .add(scalar(Key::hex, Need::always, Use::value, "bytes in hex"))
            .written({Key::offset, Key::length, Key::hex})
            .done());
    set(list(problems, "problems", problem));
    set(Builder(problem, "problem")
            .add(scalar(Key::offset))
            .add(scalar(Key::code))
            .add(scalar(Key::message))
            .add(scalar(Key::left_out))
            .written({Key::offset, Key::code, Key::message})
            .done());
    n[static_cast<std::size_t>(ignored)] = list(ignored, "", ignored);
    n[static_cast<std::size_t>(ignored)].shape = Shape::scalar;
    return n;
}

}  // namespace tree_detail

inline constexpr std::array<NodeInfo, node_count> document_tree = tree_detail::make_nodes();

constexpr const NodeInfo& node_info(Node node) { return document_tree[static_cast<std::size_t>(node)]; }

namespace tree_detail {

// Each node's members by key: the member's place plus one, 0 for a key
// that is no member of the node.
using MemberPlaces = std::array<std::array<std::uint8_t, json_key_count>, node_count>;

constexpr MemberPlaces make_member_places() {
    MemberPlaces places{};
    for (std::size_t n = 0; n < node_count; ++n) {
        const NodeInfo& info = document_tree[n];
        for (std::size_t m = 0; m < info.member_count; ++m) {
            places[n][static_cast<std::size_t>(info.members[m].key)] = static_cast<std::uint8_t>(m + 1);
        }
    }
    return places;
}
inline constexpr MemberPlaces member_places = make_member_places();

}  // namespace tree_detail

// Whether key names a member of the node.
constexpr bool has_member(Node node, Key key) {
    return tree_detail::member_places[static_cast<std::size_t>(node)][static_cast<std::size_t>(key)] != 0;
}

// The member of a node that key names; nullptr where it names none.
constexpr const Member* member_of(Node node, Key key) {
    const std::size_t n = static_cast<std::size_t>(node);
    const std::uint8_t place = tree_detail::member_places[n][static_cast<std::size_t>(key)];
    return place == 0 ? nullptr : document_tree[n].members.data() + (place - 1u);
}

// The node of an object's or an array's member that stands at key, with
// the shape given; ignored where the key names no such member.
constexpr Node child_of(Node node, Key key, bool object) {
    const NodeInfo& info = node_info(node);
    const Shape wanted = object ? Shape::object : Shape::array;
    if (info.shape == Shape::array) return object ? info.item : Node::ignored;
    if (!has_member(node, key)) return Node::ignored;
    const Member& member = *member_of(node, key);
    return member.shape == wanted ? member.node : Node::ignored;
}

static_assert(child_of(Node::root, Key::styles, false) == Node::styles);
static_assert(child_of(Node::styles, Key::unknown, true) == Node::style);
static_assert(child_of(Node::style, Key::tension, true) == Node::tension);
static_assert(child_of(Node::style, Key::tension, false) == Node::ignored);
static_assert(has_member(Node::event, Key::duration_text) && !has_member(Node::gap, Key::tick));

}  // namespace sty
