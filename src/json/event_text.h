// The fixed texts of an event's line as stydump writes it, between its
// values: the writer copies them, and stybuild compares a line with them
// to read an event in the writer's form at once.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "json/fields.h"

namespace sty {

// ", \"KEY\": " of a key, made once: an event's line is written with copies
// of a known length, as a literal is.
template <Key K>
struct KeyPrefix {
    static constexpr std::string_view name = key_name(K);
    static constexpr std::array<char, name.size() + 6> text = [] {
        std::array<char, name.size() + 6> t{};
        t[0] = ',';
        t[1] = ' ';
        t[2] = '"';
        for (std::size_t i = 0; i < name.size(); ++i) t[3 + i] = name[i];
        t[name.size() + 3] = '"';
        t[name.size() + 4] = ':';
        t[name.size() + 5] = ' ';
        return t;
    }();
};

// "\"KEY\": " of an object's first key.
template <Key K>
struct OpeningKey {
    static constexpr std::array<char, KeyPrefix<K>::text.size() - 2> text = [] {
        std::array<char, KeyPrefix<K>::text.size() - 2> t{};
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = KeyPrefix<K>::text[i + 2];
        return t;
    }();
};

// ", \"type\": \"WORD\"" of an event type.
template <std::size_t T>
struct TypeWord {
    static constexpr std::string_view word = event_types[T].word;
    static constexpr std::array<char, KeyPrefix<Key::type>::text.size() + word.size() + 2> text = [] {
        std::array<char, KeyPrefix<Key::type>::text.size() + word.size() + 2> t{};
        std::size_t at = 0;
        for (const char c : KeyPrefix<Key::type>::text) t[at++] = c;
        t[at++] = '"';
        for (const char c : word) t[at++] = c;
        t[at] = '"';
        return t;
    }();
};

}  // namespace sty
