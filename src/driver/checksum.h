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

// The CRC-32 of the first bytes of the seekable stream, reading no more than
// most of them; read is how many there were. The stream is left at its
// start. False, with the reason in errno, as file_crc32.
bool first_bytes_crc32(std::FILE* stream, std::int64_t most, std::uint32_t& crc, std::int64_t& read);

}  // namespace sty
