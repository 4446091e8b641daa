// Standard MIDI Files of every pattern and chord sequence of a style file.
#pragma once

#include <cstdio>
#include <vector>

namespace sty {

// Writes one MIDI file per non-empty run whose offsets are in order into
// folder (made if missing), prints the names it wrote on out, one a line,
// and lists on err every run or event it left out and why. False when the
// stream holds no style file or a file cannot be written. With chosen (one
// flag per 0-based style index), only the styles it flags are exported.
bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err,
                 const std::vector<bool>* chosen = nullptr);

}  // namespace sty
