#include "driver/input.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace sty {

namespace {

bool can_seek(std::FILE* stream) {
    return lseek(fileno(stream), 0, SEEK_CUR) != -1;
}

// Copies what is left of stream into a fresh temporary file, placed at its
// start; null when that fails.
std::FILE* seekable_copy(std::FILE* stream) {
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) return nullptr;
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        if (std::fwrite(buffer, 1, n, copy) != n) {
            std::fclose(copy);
            return nullptr;
        }
    }
    if (std::ferror(stream) != 0 || std::fflush(copy) != 0) {
        std::fclose(copy);
        return nullptr;
    }
    std::rewind(copy);
    return copy;
}

Input failed(const char* name) {
    // Name, colon, blank, reason: also for an empty name, for which the C
    // library's own report leaves out the name and the colon.
    std::fprintf(stderr, "%s: %s\n", name, std::strerror(errno));
    return {};
}

}  // namespace

Input open_input(const char* name) {
    const bool standard_input = std::strcmp(name, "-") == 0;
    std::FILE* stream = standard_input ? stdin : std::fopen(name, "rb");
    if (stream == nullptr) return failed(name);
    if (can_seek(stream)) return {stream, !standard_input};
    std::FILE* copy = seekable_copy(stream);
    const int reason = errno;
    if (!standard_input) std::fclose(stream);
    if (copy == nullptr) {
        errno = reason;
        return failed(name);
    }
    return {copy, true};
}

void close_input(Input& input) {
    if (input.owned && input.stream != nullptr) std::fclose(input.stream);
    input = {};
}

}  // namespace sty
