// The map of --programs: from a program word's text ("A52", "Dr1") to the
// General MIDI program, and optionally the bank, that a receiver plays it
// with. The map is a JSON object:
//
//   {"A52": 34, "Dr1": {"program": 1, "bank": 15360}}
//
// A program counts from 1 to 128, as General MIDI's list does; a bank from 0
// to 16383 is sent as Bank Select, its high seven bits as controller 0 and
// its low seven as controller 32.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace sty::midi {

struct Program {
    std::uint8_t number = 0;  // counted from 0, as a Program Change carries it
    int bank = -1;            // 0 to 16383; negative for none
};

using ProgramMap = std::map<std::string, Program, std::less<>>;

// Reads the map in the file at path. False, with "PATH:LINE:COLUMN: why" on
// err, when it cannot be read or an entry is malformed or names no program.
bool read_program_map(const char* path, ProgramMap& map, std::FILE* err);

}  // namespace sty::midi
