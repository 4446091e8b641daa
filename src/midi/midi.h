// Standard MIDI Files of every pattern and chord sequence of a style file.
#pragma once

#include <cstdio>

namespace sty {

// Writes one MIDI file per non-empty run whose offsets are in order into
// folder (made if missing), prints the names it wrote on out, one a line,
// and lists on err every run or event it left out and why, and every name
// in folder that is not a regular file, which it leaves alone. False when
// the stream holds no style file, a file cannot be written or a name was
// left alone.
bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err);

}  // namespace sty
