// Inert text: text that comes from outside the program (a file's name, a
// JSON document, the names inside a style file) made unable to drive a
// terminal, by one rule for every output that a person may read.
//
// The rule: each C0 control (0x00 to 0x1F) and DEL (0x7F) becomes "?", and
// so does a C1 control in its UTF-8 form (the two bytes C2 80 to C2 9F, as
// one "?"), since a terminal that reads UTF-8 takes U+009B for the start of
// a control sequence as it takes ESC [. Every other byte passes, so that
// names in UTF-8 (Ä is C3 84, ß C3 9F, € E2 82 AC) and Latin-1 letters stay
// readable. The rule never makes a text longer, and applied twice it gives
// what it gave once.
#pragma once

#include <cstddef>
#include <cstdio>

namespace sty {

// Writes the size bytes at text, inert, at out and returns the position
// after them. out has room for size characters; it may be text itself, so
// that a text is made inert in place. No terminator is written.
char* write_inert_text(char* out, const char* text, std::size_t size) noexcept;

// Writes the size bytes at text, inert, to out, through a small buffer of
// its own: a text of any length, with no memory taken.
void print_inert(std::FILE* out, const char* text, std::size_t size) noexcept;

// Whether stream writes to a terminal: data from a file goes to it inert,
// while files and pipes get it as it is.
bool is_terminal(std::FILE* stream) noexcept;

}  // namespace sty
