// The dump's frequent lines are built by hand in a line buffer and handed to
// standard output's own stream whole, in sequence with everything printed
// through printf.
#pragma once

#include <cstddef>
#include <cstdio>

namespace sty {

// Standard output is used by this thread alone, so where the C library
// offers it the stream's lock is not taken for every line.
inline void write_output(const char* begin, const char* end) {
    const auto size = static_cast<std::size_t>(end - begin);
#if defined(__GLIBC__)
    fwrite_unlocked(begin, 1, size, stdout);
#else
    std::fwrite(begin, 1, size, stdout);
#endif
}

// Gives standard output a large buffer when it is not a terminal.
void use_large_output_buffer();

}  // namespace sty
