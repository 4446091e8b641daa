#include "driver/checksum.h"

#include <cerrno>

#if defined(STY_HAVE_ZLIB)
#include <zlib.h>
#endif

namespace sty {

#if defined(STY_HAVE_ZLIB)

bool file_crc32(std::FILE* stream, std::uint32_t& crc) {
    errno = 0;
    std::rewind(stream);
    uLong sum = crc32(0L, Z_NULL, 0);
    unsigned char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        sum = crc32(sum, buffer, static_cast<uInt>(n));
    }
    const bool read = std::ferror(stream) == 0;
    if (!read && errno == 0) errno = EIO;
    std::rewind(stream);
    crc = static_cast<std::uint32_t>(sum);
    return read;
}

#else

bool file_crc32(std::FILE* /*stream*/, std::uint32_t& crc) {
    crc = 0;
    errno = ENOSYS;
    return false;
}

#endif

}  // namespace sty
