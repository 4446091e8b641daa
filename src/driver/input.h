// The tool's input: a file named on the command line, or standard input for
// "-", always as a stream that can seek. A directory is refused. A pipe, a
// device or any other input whose size is not known (a regular file that
// says it is empty, as the kernel's own files do) is first copied to an
// unnamed temporary file, so that its dump equals the dump of the same bytes
// on disk; the copy stops where a style file can reach no further, or behind
// the header of input that is no style file, so that an endless input ends.
// The copy lives in TMPDIR (/tmp when it is unset) and has no name there
// from the start (see unnamed_temporary_file): nothing is left of it once
// the tool ends, however it ends.
#pragma once

#include <cstdint>
#include <cstdio>

namespace sty {

// The farthest a style file reaches: a position is a 32-bit signed number,
// and the longest record read from one, a run, adds 65535 bytes and the rest
// of its last event.
inline constexpr std::int64_t farthest_reach = (std::int64_t{1} << 31) + 65536;

struct Input {
    std::FILE* stream = nullptr;  // null when the input could not be opened
    bool owned = false;           // closed by close_input
    // False when the copy stopped before the end of the input: its size is
    // not known, only the bytes copied are in stream.
    bool size_known = true;
};

// Opens name for reading; on failure reports "name: reason" on standard
// error and returns no stream.
Input open_input(const char* name);
void close_input(Input& input);

// After a dump from input's stream: when a read of it failed (not at its
// end), reports "name: reason" on standard error and returns true.
bool report_read_error(const Input& input, const char* name);

}  // namespace sty
