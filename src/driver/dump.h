// The dump driver: the title, the two directories, then every style of the
// style table in order, each followed by a check that its dump ended exactly
// at the end of its data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <sty/format/format.h>

namespace sty {

// Dumps the style file in dump_context.stream (file_name names it) to
// standard output. A file without the magic gets one line on standard error
// and nothing on standard output. Inconsistencies are reported inline; the
// dump never stops on them.
void dump_style_file();

// As dump_style_file, with notes and keys named in naming and, when chosen is
// given, only the sections of the styles it flags (one flag per 0-based
// style index) behind the title and the directories.
void dump_style_file(NoteNaming naming, const std::vector<bool>* chosen);

// Prints the next count bytes of stream as rows of up to 16 " %02X" groups,
// each row headed by the stream position of its first byte. Bytes missing at
// the end of the file print as FF. Only a full last row ends its line.
void hex_dump_bytes(std::FILE* stream, std::uint16_t count);

}  // namespace sty
