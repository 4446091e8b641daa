/*
 * Sums the start of a stream with zlib's crc32 in pieces of 64 KiB; the whole-file sum is the same
 * loop with a limit no file reaches. Without STY_HAVE_ZLIB both functions fail with ENOSYS and a
 * sum of 0.
 */
#include "driver/checksum.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#if defined(STY_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace sty {

#if defined(STY_HAVE_ZLIB)

bool first_bytes_crc32(std::FILE* stream, std::int64_t most, std::uint32_t& crc, std::int64_t& read) {
    errno = 0;
    std::rewind(stream);
    uLong sum = crc32(0L, Z_NULL, 0);
    unsigned char buffer[1 << 16];
    read = 0;
    while (read < most) {
        // With most at 70000, the passes ask for 65536 and then 4464 bytes.
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer, most - read));
        const std::size_t n = std::fread(buffer, 1, wanted, stream);
        sum = crc32(sum, buffer, static_cast<uInt>(n));
        read += static_cast<std::int64_t>(n);
        if (n < wanted) break;
    }
    // Asked before the rewind below, which clears the error mark.
    const bool well = std::ferror(stream) == 0;
    // errno was zeroed at the start, so 0 here means the failed read left no reason.
    if (!well && errno == 0) errno = EIO;
    std::rewind(stream);
    crc = static_cast<std::uint32_t>(sum);
    return well;
}

bool file_crc32(std::FILE* stream, std::uint32_t& crc) {
    std::int64_t read = 0;
    return first_bytes_crc32(stream, std::numeric_limits<std::int64_t>::max(), crc, read);
}

#else

bool first_bytes_crc32(std::FILE* /*stream*/, std::int64_t /*most*/, std::uint32_t& crc, std::int64_t& read) {
    crc = 0;
    read = 0;
    errno = ENOSYS;
    return false;
}

bool file_crc32(std::FILE* stream, std::uint32_t& crc) {
    std::int64_t read = 0;
    return first_bytes_crc32(stream, 0, crc, read);
}

#endif

}  // namespace sty
