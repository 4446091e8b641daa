// Standard MIDI Files of every element, chord sequence and pattern of a
// style file (see midi/style_files.h for the files and their names).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <sty/walk/walk.h>

#include "midi/programs.h"
#include "model/model.h"
#include "model/report.h"

namespace sty {

// Writes the MIDI files of every style into folder (made if missing), and
// then STEM.midi-files.json, the list of what this export wrote (see
// write_file_list); prints the names it wrote on out, one a line, the list
// last, and lists on err every element, run or value it left out and why,
// and every name in folder that is not a regular file, which it leaves
// alone. programs, when not null, gives each part's program and those of
// the PROG events; with chosen (one flag per 0-based style index), only the
// styles it flags are exported. False when the stream holds no style file,
// a file cannot be written or a name was left alone.
bool export_midi(std::FILE* stream, const char* file_name, const char* folder, std::FILE* out, std::FILE* err,
                 const midi::ProgramMap* programs = nullptr, const std::vector<bool>* chosen = nullptr);

// What the export of one run of style loses of it, as the export lists it
// (see midi::run_losses in midi/run_file.h), with programs as --programs
// gives them (null: none) and the file names of an input named file_name:
// for the MIDI import, which takes a run back from its file alone only
// when nothing is listed. A run that cannot be read gives its
// midi-run-left-out report; a run the style does not hold, nothing. An
// element file loses a part's signatures besides, where they differ from
// its first part's (midi-signatures).
std::vector<Report> midi_run_losses(const FileLayout& layout, const StyleLayout& style, RunKind kind, int index,
                                    const char* file_name, const midi::ProgramMap* programs = nullptr);

// The text of STEM.midi-files.json: a JSON object of the source file as
// named on the command line ("-" for standard input), the styles chosen
// ("all", or their slots as the file names give them: ["U01", "U03"]) and
// the names of the files written, in the order written. A name that is not
// valid UTF-8 is {"hex": "..."}, its bytes in hexadecimal.
std::string file_list_text(const std::string& source, const std::vector<std::string>* styles,
                           const std::vector<std::string>& files);

// Prints on out a map of programs in the form --programs reads: a JSON
// object from every program word the chosen styles use (the sounds of the
// parts that have a run, and the PROG events of the runs) to null, in the
// order of first use, and on err, one line per word, which parts and runs
// use it. A word that no map can name is left out of the map and said so.
// False when the stream holds no style file or cannot be read.
bool write_program_template(std::FILE* stream, const char* file_name, std::FILE* out, std::FILE* err,
                            const std::vector<bool>* chosen = nullptr);

}  // namespace sty
