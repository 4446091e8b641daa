// The three characters of a program word's text, as program_text writes
// them, into out without a terminator: shared with the word's parser, which
// must not touch program_text's buffer.
#pragma once

#include <cstdint>

namespace sty {

void write_program_chars(std::int16_t v, char* out);

}  // namespace sty
