// Standard MIDI Files of every element, chord sequence and pattern of a
// style file (see midi/style_files.h for the files and their names).
#pragma once

#include <cstdio>
#include <vector>

#include "midi/programs.h"

namespace sty {

// Writes the MIDI files of every style into folder (made if missing),
// prints the names it wrote on out, one a line, and lists on err every
// element, run or value it left out and why, and every name in folder that
// is not a regular file, which it leaves alone. programs, when not null,
// gives each part's program; with chosen (one flag per 0-based style
// index), only the styles it flags are exported. False when the stream
// holds no style file, a file cannot be written or a name was left alone.
bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err,
                 const midi::ProgramMap* programs = nullptr, const std::vector<bool>* chosen = nullptr);

}  // namespace sty
