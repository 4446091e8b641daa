// The map of --programs: from a program word's text ("A52", "Dr1") to the
// General MIDI program, and optionally the bank, that a receiver plays it
// with. The map is a JSON object:
//
//   {"A52": 34, "Dr1": {"program": 1, "bank": 15360}, "B21": null}
//
// A program counts from 1 to 128, as General MIDI's list does; a bank from 0
// to 16383 is sent as Bank Select, its high seven bits as controller 0 and
// its low seven as controller 32. null is "no program": the word is left out
// as one the map does not name, but said once, so that a map begun from
// --programs-template shows which words are still to be filled in.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace sty::midi {

struct Program {
    std::uint8_t number = 0;  // counted from 0, as a Program Change carries it
    int bank = -1;            // 0 to 16383; negative for none
    bool none = false;        // null in the map: no program is sent
};

using ProgramMap = std::map<std::string, Program, std::less<>>;

// The map as one export uses it: the words mapped to null that were met,
// so that each is said once however often it is met.
struct ProgramUse {
    const ProgramMap* map = nullptr;  // null: no map, and no program is sent
    std::set<std::string, std::less<>> null_said;

    // The program the map gives word, or null: none, or null in the map.
    const Program* program(std::string_view word) const {
        if (map == nullptr) return nullptr;
        const auto found = map->find(word);
        return found == map->end() || found->second.none ? nullptr : &found->second;
    }
    // The word is null in the map and is met for the first time.
    bool first_null(std::string_view word) {
        if (map == nullptr) return false;
        const auto found = map->find(word);
        return found != map->end() && found->second.none && null_said.emplace(word).second;
    }
    // The word is in the map, with a program or null.
    bool names(std::string_view word) const { return map != nullptr && map->find(word) != map->end(); }
};

// A program word's text that a map can hold: a bank letter and two digits
// 1-8 (A11 to D88), or a drum kit, Dr1 to Dr8.
inline bool is_program_text(std::string_view text) {
    const auto digit = [](char c) { return c >= '1' && c <= '8'; };
    if (text.size() != 3 || !digit(text[2])) return false;
    if (text[0] == 'D' && text[1] == 'r') return true;
    return text[0] >= 'A' && text[0] <= 'D' && digit(text[1]);
}

// Reads the map in the file at path. False, with "PATH:LINE:COLUMN: why" on
// err, when it cannot be read or an entry is malformed or names no program.
bool read_program_map(const char* path, ProgramMap& map, std::FILE* err);

}  // namespace sty::midi
