// Runs the whole dump on arbitrary bytes. The bytes go to an in-memory file
// with a real file descriptor, so the stream seeks past its end the way a
// disk file does.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "driver/context.h"
#include "driver/dump.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The dump's text is of no interest here, only that producing it is sound.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("fuzz.sty", 0);
    if (fd < 0) return 0;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    std::FILE* stream = fdopen(fd, "rb");
    if (stream == nullptr) {
        close(fd);
        return 0;
    }
    sty::reset_dump_context();
    sty::dump_context.file_name = "fuzz.sty";
    sty::dump_context.stream = stream;
    sty::dump_style_file();
    std::fclose(stream);
    return 0;
}
