// stybuild --base ORIGINAL --midi: the runs that MIDI files of the export
// (see midi/style_files.h) replace, built into ORIGINAL, which is otherwise
// kept byte for byte.
//
// Where a file goes follows from its name, as the export names its files,
// or from --into: an element file (STEM-U1-Var1-CV1.mid, U1/Var1/CV1)
// gives the chord sequences of its chord variation, one per track named by
// its part; a run's file (STEM-U1-Var1-CV1-BASS.mid, U1/Var1/CV1/BASS, or
// STEM-U1-pattern-07.mid, U1/pattern/07) gives that one run. Slots are
// read with and without leading zeros (U1, U01).
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "midi/programs.h"
#include "stybuild/build.h"

namespace sty {

struct MidiInput {
    std::string path;
    std::string into;  // the target --into names; empty: the file's name says it
};

struct MidiImport {
    const char* base = nullptr;
    std::vector<MidiInput> inputs;
    // --part "TRACK NAME=BASS": tracks that name no part, and the part each gives.
    std::vector<std::pair<std::string, std::string>> parts;
    const midi::ProgramMap* programs = nullptr;
    bool repair = false;
};

// The slot a name or an --into gives: its style's index, and a chord
// variation (with one part, or part -1 for all) or a pattern.
struct MidiTarget {
    int style = 0;
    RunKind kind = RunKind::chord_sequence;
    int number = 0;  // the chord variation 0-35, or the pattern 0-99
    int part = -1;   // 0-5, or -1 for the element file's parts
};
// From the words of a slot: {"U1", "Var1", "CV1"}, {"U01", "Var1", "CV1",
// "BASS"}, {"U1", "pattern", "07"}. False for any other words.
bool read_midi_target(const std::vector<std::string>& words, MidiTarget& target);
// From a file's name, by its last words between hyphens; from an --into, by
// its words between slashes.
bool midi_target_of_name(const std::string& path, MidiTarget& target);
bool midi_target_of_into(const std::string& into, MidiTarget& target);

// Builds the original with the runs of the MIDI files in file. Listings of
// what a run cannot hold go to err, "FILE.mid: 0xOFFSET: code: sentence";
// with repair the original is mended first and its changes are in changes.
// False with one line in error: "FILE: 0xOFFSET: why" for a MIDI file.
bool import_midi(const MidiImport& import, std::vector<std::uint8_t>& file, std::vector<Change>& changes,
                 std::FILE* err, std::string& error);

}  // namespace sty
