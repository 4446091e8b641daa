// The style file as one self-contained HTML5 page, for people to look at.
//
// The page shows what the model of the file says and nothing more: an
// overview (the file's name and size, the styles, the problems counted by
// code, each linked to its place), a byte map in which every structure of
// the model that holds bytes of the file, every gap and every view has its
// range, and piano rolls of every chord variation (its six parts together)
// and every pattern; a style that reads the block and runs of another on
// the page names that one (held_by) rather than repeat them as views.
// Every value and line it shows of the file's bytes is written by the
// dump's own writers: a note's position, name, velocity and duration are the
// texts its event line is made of, any other event shows its event line, a
// table entry its line and a block its tempo, time-signature and sound lines;
// sentences are the check's. Headings, labels and names shown as \xHH are
// the page's own words.
//
// The page needs nothing from elsewhere: its style sheet, its script and its
// data are in it, and its policy forbids every request. Its script draws
// only what is opened; a drawn roll sets data-notes="N" on its element and
// shows the count. Each roll plays with WebAudio's native nodes what the
// MIDI export plays of its runs: the data gives each run's notes as the
// export cuts them, its volume, pan, sustain and pitch events, the bar line
// it ends at, and each part's mix and channel, all timed by the export's
// own rules. Every text from the file or the command line is escaped for
// where it goes: HTML text, attribute values, or data inside a script, which
// the JSON writer writes in its script-data mode.
//
// The page is written as it is made: beside the layout it holds one run's
// bytes at a time and an index of the byte map by structure, where styles
// that read one block and its runs count once, so that a table of styles
// sharing one block costs no memory per style; of a gap or raw range it
// reads at most the first html_hex_limit bytes, saying how many more there
// are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <sty/format/format.h>

#include "midi/programs.h"

namespace sty {

struct FileLayout;

// The most bytes of one range that the page shows in hex.
inline constexpr std::size_t html_hex_limit = 4096;

// Writes the page of the style file open in stream (seekable) to out; the
// page names the file file_name. False, with nothing written, when the
// stream holds no style file.
bool write_html(std::FILE* stream, const char* file_name, std::FILE* out);

// What a page shows: notes named in naming; with chosen (one flag per
// 0-based style index), the sections and rolls of the chosen styles only,
// beside the byte map of the whole file; with programs (the map of
// --programs), the player picks each part's voice by its General MIDI
// program's family rather than by the part.
struct PageChoice {
    NoteNaming naming = NoteNaming::german;
    const std::vector<bool>* chosen = nullptr;
    const midi::ProgramMap* programs = nullptr;
};

// Writes the page of a file already laid out (lay_out returned true).
void write_html(const FileLayout& layout, const char* file_name, std::FILE* out, const PageChoice& choice);

// Bytes from a file or a command line as the page shows them: printable
// ASCII as it stands, every other byte as \xHH, so that no byte can be taken
// for markup's encoding or a control.
std::string shown_text(std::string_view bytes);

// Shown text made safe for HTML text and for attribute values in double or
// single quotes: & < > " ' as character references.
std::string html_escaped(std::string_view shown);

// Shown text as a JSON string literal, quotes included, that is also safe
// inside a script element: < > & as \u escapes, so that no "</script" or
// "<!--" can appear in it.
std::string script_string(std::string_view shown);

}  // namespace sty
