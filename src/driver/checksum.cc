#include "driver/checksum.h"

#include <zlib.h>

namespace sty {

bool file_crc32(std::FILE* stream, std::uint32_t& crc) {
    std::rewind(stream);
    uLong sum = crc32(0L, Z_NULL, 0);
    unsigned char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0;) {
        sum = crc32(sum, buffer, static_cast<uInt>(n));
    }
    const bool read = std::ferror(stream) == 0;
    std::rewind(stream);
    crc = static_cast<std::uint32_t>(sum);
    return read;
}

}  // namespace sty
