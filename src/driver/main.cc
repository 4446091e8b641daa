// stydump: prints a labelled text dump of one style file of the keyboard.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/context.h"
#include "driver/dump.h"
#include "driver/output.h"

namespace {

// A dump that could not be written whole must not end as a success: the user
// would take a cut dump for a complete one.
int finish_output() {
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::ferror(stdout) == 0) return 0;
    // An error met by an earlier write may leave no reason behind.
    const int reason = errno != 0 ? errno : EIO;
    std::fprintf(stderr, "stydump: write error: %s\n", std::strerror(reason));
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    sty::dump_context.file_name = argv[1];
    sty::dump_context.stream = std::fopen(argv[1], "rb");
    if (sty::dump_context.stream == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    sty::use_large_output_buffer();
    sty::dump_style_file();
    std::fclose(sty::dump_context.stream);
    return finish_output();
}
