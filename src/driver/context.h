// The dump's shared state: one record for the whole run.
#pragma once

#include <cstdint>
#include <cstdio>

#include "driver/style_file.h"

namespace sty {

struct DumpContext {
    const char* file_name;                        // the command-line argument, not copied
    std::FILE* stream;                            // the style file, opened "rb"
    std::uint8_t header[StyleFileHeader::size];   // the file's first 32 bytes
    std::uint8_t entry[StyleTableEntry::size];    // the style table entry read last
    std::int16_t style_count;                     // entries in the style table
    std::int16_t style_index;                     // the style being dumped, 0-based
    std::int32_t block_start;                     // file position of the style's first byte
    std::int32_t block_end;                       // file position just past the style's data
};

extern DumpContext dump_context;

// Sets every field back to its value at program start.
void reset_dump_context();

// The current stream position as the dump's 32-bit file position.
std::int32_t stream_position();

// Places the stream at a 32-bit file position; a negative one fails and
// leaves the stream where it was. The result is not examined by design.
void seek_stream(std::int32_t position);

}  // namespace sty
