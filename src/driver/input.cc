#include "driver/input.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sty/record/record.h>

#include "files/magic.h"
#include "format/inert_text.h"
#include "output/output.h"

namespace sty {

namespace {

constexpr std::size_t copy_piece = 1 << 16;

// Input that can seek and tells its size: a regular file that is not empty,
// or a block device.
bool has_known_size(std::FILE* stream, const struct stat& status) {
    if (lseek(fileno(stream), 0, SEEK_CUR) == -1) return false;
    return (S_ISREG(status.st_mode) && status.st_size > 0) || S_ISBLK(status.st_mode);
}

// Where copying an input that cannot seek failed: reading the input, or
// making or writing its copy (a TMPDIR that is missing or full).
enum class CopyFault { none, input, copy };

// Copies up to limit bytes of stream to copy; the fault, with its reason in
// errno.
CopyFault copy_bytes(std::FILE* stream, std::FILE* copy, std::int64_t limit, std::int64_t& copied) {
    char buffer[copy_piece];
    while (copied < limit) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, limit - copied));
        const std::size_t n = std::fread(buffer, 1, wanted, stream);
        if (n > 0 && std::fwrite(buffer, 1, n, copy) != n) return CopyFault::copy;
        copied += static_cast<std::int64_t>(n);
        if (n < wanted) return std::ferror(stream) == 0 ? CopyFault::none : CopyFault::input;
    }
    return CopyFault::none;
}

// Whether stream holds a byte more; false as well when reading it fails.
bool has_more(std::FILE* stream) {
    const int c = std::fgetc(stream);
    return c != EOF;
}

// Copies what is left of stream into a fresh temporary file of no name in
// TMPDIR, placed at its start: the header, and the rest only when the header
// has the magic. Null when that fails, with the fault, and its reason in
// errno.
std::FILE* seekable_copy(std::FILE* stream, bool& size_known, CopyFault& fault) {
    std::FILE* copy = unnamed_temporary_file();
    fault = CopyFault::copy;
    if (copy == nullptr) return nullptr;
    std::int64_t copied = 0;
    fault = copy_bytes(stream, copy, static_cast<std::int64_t>(StyleFileHeader::size), copied);
    if (fault == CopyFault::none && std::fflush(copy) != 0) fault = CopyFault::copy;
    if (fault == CopyFault::none) {
        std::uint8_t header[StyleFileHeader::size];
        const bool style_file = has_magic_header(copy, header, sizeof header) == 1;
        std::fseek(copy, 0, SEEK_END);
        if (style_file) fault = copy_bytes(stream, copy, farthest_reach, copied);
    }
    if (fault == CopyFault::none && std::feof(stream) == 0) {
        errno = 0;
        size_known = !has_more(stream);
        if (std::ferror(stream) != 0) fault = CopyFault::input;
    }
    if (fault == CopyFault::none && std::fflush(copy) != 0) fault = CopyFault::copy;
    if (fault != CopyFault::none) {
        if (errno == 0) errno = EIO;
        const int reason = errno;
        std::fclose(copy);
        errno = reason;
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
    CopyFault fault = CopyFault::none;
    std::FILE* copy = seekable_copy(stream, size_known, fault);
    const int reason = errno;
    if (!standard_input) std::fclose(stream);
    if (fault == CopyFault::copy) {
        // The input, which cannot seek, is read from a copy.
        std::fprintf(stderr, "%s: its copy in %s: %s\n", inert_text(name).c_str(), inert_text(temporary_folder()).c_str(),
                     std::strerror(reason));
        return {};
    }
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
