// The fuzzers' inputs as streams: an in-memory file with a real file
// descriptor, so that the stream seeks past its end the way a disk file does.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace sty::fuzz {

// A stream open for reading at position 0 holding the bytes, or null.
inline std::FILE* memory_file(const std::uint8_t* data, std::size_t size) {
    const int fd = memfd_create("fuzz.sty", 0);
    if (fd < 0) return nullptr;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = write(fd, data + written, size - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    std::FILE* stream = fdopen(fd, "rb");
    if (stream == nullptr) close(fd);
    return stream;
}

}  // namespace sty::fuzz
