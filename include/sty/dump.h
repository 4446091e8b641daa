// The text dump of a style file, for programs: the same text the stydump
// tool prints, into any stream. No state outlives a call, so several dumps
// can run one after the other or nested in one process. The walk and its
// items, for a sink of the caller's own, are in <sty/walk/walk.h>.
#pragma once

#include <cstdio>

#include <sty/walk/walk.h>

namespace sty {

enum class DumpResult {
    dumped,            // the file was a style file and its dump was written
    not_a_style_file,  // one line on err says so; nothing went to out
    cannot_open,       // "path: reason" went to err; nothing went to out
};

// Dumps the style file open in stream (seekable, read from position 0),
// named file_name in the title, into out; the line about a file without the
// magic goes to err. Write errors stay in out's error state.
DumpResult dump_stream(std::FILE* stream, const char* file_name, std::FILE* out, std::FILE* err);

// Opens path for reading, dumps it as dump_stream does and closes it.
DumpResult dump_file(const char* path, std::FILE* out, std::FILE* err);

}  // namespace sty
