#include "driver/output.h"

#include <unistd.h>

#include <cstdio>

namespace sty {

namespace {

char output_buffer[1 << 16];

}  // namespace

void use_large_output_buffer() {
    if (isatty(fileno(stdout)) == 0) std::setvbuf(stdout, output_buffer, _IOFBF, sizeof output_buffer);
}

}  // namespace sty
