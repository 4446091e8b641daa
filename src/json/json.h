// The style file as a JSON document, and its problems as diagnostics.
//
// The document describes the file's structure (see the model): the header,
// the names, the style table and per style its parameters, its offset table
// and its runs of events, then the gaps and the problems. Every byte of the
// file appears in it exactly once, decoded or as hex with its offset, so
// that the file can be built again from the document alone. Numbers are as
// the dump prints them (a tempo in beats per minute, a velocity twice the
// stored value, a measure counted from 1); a "_text" field beside a number
// is the dump's word for it. doc/stydump.schema.json is the document's
// schema.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <sty/format/format.h>

namespace sty {

struct FileLayout;
struct SeqEventValue;

// The document's format name and version.
inline constexpr const char* json_format = "stydump";
inline constexpr int json_version = 3;

// Writes the document of the style file open in stream (seekable) to out.
// False when the stream holds no style file, with nothing written and
// "FILE is not a KORG sty file" on err, or when a read inside the file
// failed, with "FILE: reason" on err (and, if the document was begun, what
// of it could be written).
bool write_json(std::FILE* stream, const char* file_name, std::FILE* out, std::FILE* err = stderr);

// What a document shows. The "_text" words name notes and keys in naming.
// With chosen (one flag per 0-based style index), the document holds the
// header, the directories and the chosen styles only, and its "partial"
// object names the styles it leaves out and the crc32 of the file it was
// made of, whose size is the document's: stybuild --base puts such a
// document back into that file.
struct DocumentChoice {
    NoteNaming naming = NoteNaming::german;
    const std::vector<bool>* chosen = nullptr;
    std::uint32_t crc32 = 0;  // of the whole file, for a partial document
    // The content the views show in all, past which they name their holder
    // only; 0: view_budget of the file's size (see model.h).
    std::uint64_t view_budget = 0;
};

// Writes the document of a file already laid out (lay_out returned true).
void write_json(const FileLayout& layout, const char* file_name, std::FILE* out, const DocumentChoice& choice);

// Room for the text of one event: the longest, a note at the largest file
// position with every field at its widest, takes 164 characters.
inline constexpr std::size_t event_json_room = 192;

// Writes the JSON object of the event at file position offset at out,
// which has event_json_room characters of room, and returns the position
// after it.
char* write_event_json(char* out, std::int64_t offset, const SeqEventValue& event, NoteNaming naming);

// Prints each problem of the style file open in stream on out, one a line:
// "FILE: 0xOFFSET: code: sentence". Returns the number of problems; a file
// that is no style file is one. Input whose size is not known (size_known
// false: stream holds only what was read of it) is listed as such, after
// its problems, at the offset where reading stopped, and counts as one more.
// A read that failed inside the file is reported as "FILE: reason" on err
// and counts as one more as well.
int check_stream(std::FILE* stream, const char* file_name, std::FILE* out, bool size_known = true,
                 std::FILE* err = stderr);

}  // namespace sty
