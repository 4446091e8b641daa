// The header test every check of the keyboard's files shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sty {

// Reads the first size bytes of stream (from position 0) into buffer and
// tests them for the magic; 1 when the header was read whole and begins with
// it, else 0. A null stream reads nothing. The stream is left where the read
// stopped.
int has_magic_header(std::FILE* stream, std::uint8_t* buffer, std::size_t size);

}  // namespace sty
