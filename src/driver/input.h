// The tool's input: a file named on the command line, or standard input for
// "-", always as a stream that can seek. A pipe, a terminal or any other
// stream whose seeks fail is first copied to an unnamed temporary file, so
// that its dump equals the dump of the same bytes on disk.
#pragma once

#include <cstdio>

namespace sty {

struct Input {
    std::FILE* stream = nullptr;  // null when the input could not be opened
    bool owned = false;           // closed by close_input
};

// Opens name for reading; on failure reports "name: reason" on standard
// error and returns no stream.
Input open_input(const char* name);
void close_input(Input& input);

}  // namespace sty
