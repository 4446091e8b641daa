// The levels the document reader stands in: the frame of each object or
// array, the key being read, the count of items, and the keys an object
// has had, for the check of duplicate keys and the paths of messages.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/fields.h"
#include "json/tree.h"
#include "stybuild/document_input.h"

namespace sty::document_reading {

// Where the parser stands in the document: a node of its tree.
using Frame = Node;

// Whether each frame is an array.
constexpr std::array<bool, node_count> make_frame_is_array() {
    std::array<bool, node_count> arrays{};
    for (std::size_t n = 0; n < node_count; ++n) arrays[n] = document_tree[n].shape == Shape::array;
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
    static_assert(json_key_count <= 128);
    std::array<std::uint64_t, 2> known{};
    std::vector<std::uint32_t> other_ends;  // of each other key in other_text
    std::string other_text;

    bool has_key() const { return id != Key::unknown || !key.empty(); }
    // The key's text is kept only while the key names no field.
    std::string_view key_text() const { return id != Key::unknown ? key_name(id) : std::string_view(key); }
    void set_key(Key k) {
        id = k;
        key.clear();
    }

    bool has(Key key) const {
        const auto k = static_cast<std::size_t>(key);
        return (known[k / 64] >> (k % 64) & 1u) != 0;
    }
    // A field given otherwise than by its key (by its "_text" word).
    void note(Key key) {
        const auto k = static_cast<std::size_t>(key);
        known[k / 64] |= std::uint64_t{1} << (k % 64);
    }
    // Whether every key so far names a field: then there are fewer of them
    // than the keys the document knows, far below any limit of fields.
    bool only_known_keys() const { return other_ends.empty(); }
    // The keys so far.
    std::size_t key_count() const {
        return static_cast<std::size_t>(std::popcount(known[0]) + std::popcount(known[1])) + other_ends.size();
    }
    // Whether the key in hand stood before in the object; notes it.
    bool seen_before() {
        if (id == Key::unknown) return other_seen_before();
        const bool before = has(id);
        note(id);
        return before;
    }
    // The same for a key that names no field, by its text.
    [[gnu::noinline]] bool other_seen_before() {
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
    Level& back() { return *top_; }
    const Level& back() const { return *top_; }
    Level& operator[](std::size_t i) { return levels_[i]; }
    const Level& operator[](std::size_t i) const { return levels_[i]; }
    const Level* begin() const { return levels_.data(); }
    const Level* end() const { return levels_.data() + size_; }
    Level* begin() { return levels_.data(); }
    Level* end() { return levels_.data() + size_; }
    void push(Frame frame, const Mark& place) {
        if (size_ == levels_.size()) levels_.emplace_back();
        Level& level = levels_[size_++];
        top_ = &level;
        level.frame = frame;
        level.key.clear();
        level.id = Key::unknown;
        level.count = 0;
        level.known = {};
        level.other_ends.clear();
        level.other_text.clear();
        level.key_place = {};
        level.place = place;
    }
    void pop() {
        --size_;
        top_ = size_ > 0 ? &levels_[size_ - 1] : nullptr;
    }

private:
    std::vector<Level> levels_;
    std::size_t size_ = 0;
    Level* top_ = nullptr;  // the last level, asked for at every value
};

}  // namespace sty::document_reading
