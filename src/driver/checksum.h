// The CRC-32 of a whole file, by which a partial JSON document names the
// file it was made of.
#pragma once

#include <cstdint>
#include <cstdio>

namespace sty {

// The CRC-32 of every byte of the seekable stream, which is left at its
// start; false, with the reason in errno, when it could not be read or the
// tools were built without zlib (ENOSYS).
bool file_crc32(std::FILE* stream, std::uint32_t& crc);

}  // namespace sty
