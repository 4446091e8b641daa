#include "driver/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sty/record/record.h>

#include "files/magic.h"
#include "format/inert_text.h"

namespace sty {

namespace {

constexpr std::size_t copy_piece = 1 << 16;

// Input that can seek and tells its size: a regular file that is not empty,
// or a block device.
bool has_known_size(std::FILE* stream, const struct stat& status) {
    if (lseek(fileno(stream), 0, SEEK_CUR) == -1) return false;
    return (S_ISREG(status.st_mode) && status.st_size > 0) || S_ISBLK(status.st_mode);
}

// Copies up to limit bytes of stream to copy; false on a failed read or write.
bool copy_bytes(std::FILE* stream, std::FILE* copy, std::int64_t limit, std::int64_t& copied) {
    char buffer[copy_piece];
    while (copied < limit) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, limit - copied));
        const std::size_t n = std::fread(buffer, 1, wanted, stream);
        if (n > 0 && std::fwrite(buffer, 1, n, copy) != n) return false;
        copied += static_cast<std::int64_t>(n);
        if (n < wanted) return std::ferror(stream) == 0;
    }
    return true;
}

// Whether stream holds a byte more; false as well when reading it fails.
bool has_more(std::FILE* stream) {
    const int c = std::fgetc(stream);
    return c != EOF;
}

// Copies what is left of stream into a fresh temporary file, placed at its
// start: the header, and the rest only when the header has the magic; null
// when that fails.
std::FILE* seekable_copy(std::FILE* stream, bool& size_known) {
    std::FILE* copy = std::tmpfile();
    if (copy == nullptr) return nullptr;
    std::int64_t copied = 0;
    bool copied_well = copy_bytes(stream, copy, static_cast<std::int64_t>(StyleFileHeader::size), copied);
    if (copied_well && std::fflush(copy) == 0) {
        std::uint8_t header[StyleFileHeader::size];
        const bool style_file = has_magic_header(copy, header, sizeof header) == 1;
        std::fseek(copy, 0, SEEK_END);
        if (style_file) copied_well = copy_bytes(stream, copy, farthest_reach, copied);
    }
    if (copied_well && std::feof(stream) == 0) {
        errno = 0;
        size_known = !has_more(stream);
        copied_well = std::ferror(stream) == 0;
    }
    if (!copied_well || std::fflush(copy) != 0) {
        if (errno == 0) errno = EIO;
        std::fclose(copy);
        return nullptr;
    }
    std::rewind(copy);
    return copy;
}

Input failed(const char* name) {
    // Name, colon, blank, reason: also for an empty name, for which the C
    // library's own report leaves out the name and the colon.
    const int reason = errno;
    std::fprintf(stderr, "%s: %s\n", inert_text(name).c_str(), std::strerror(reason));
    return {};
}

}  // namespace

Input open_input(const char* name) {
    const bool standard_input = std::strcmp(name, "-") == 0;
    std::FILE* stream = standard_input ? stdin : std::fopen(name, "rb");
    if (stream == nullptr) return failed(name);
    struct stat status {};
    if (fstat(fileno(stream), &status) != 0 || S_ISDIR(status.st_mode)) {
        const int reason = S_ISDIR(status.st_mode) ? EISDIR : errno;
        if (!standard_input) std::fclose(stream);
        errno = reason;
        return failed(name);
    }
    if (has_known_size(stream, status)) return {stream, !standard_input, true};
    bool size_known = true;
    std::FILE* copy = seekable_copy(stream, size_known);
    const int reason = errno;
    if (!standard_input) std::fclose(stream);
    if (copy == nullptr) {
        errno = reason;
        return failed(name);
    }
    return {copy, true, size_known};
}

void close_input(Input& input) {
    if (input.owned && input.stream != nullptr) std::fclose(input.stream);
    input = {};
}

bool report_read_error(const Input& input, const char* name) {
    if (input.stream == nullptr || std::ferror(input.stream) == 0) return false;
    // The stream keeps no reason: the read where it stands is tried again.
    std::clearerr(input.stream);
    errno = 0;
    std::fgetc(input.stream);
    const int reason = std::ferror(input.stream) != 0 && errno != 0 ? errno : EIO;
    std::fprintf(stderr, "%s: %s\n", inert_text(name).c_str(), std::strerror(reason));
    return true;
}

}  // namespace sty
