// Little-endian fields read from and written to the bytes of a record,
// whatever the host's byte order and alignment, and the 32-bit file
// positions of the dump, which wrap on overflow.
#pragma once

#include <cstdint>

namespace sty {

inline std::uint16_t read_u16le(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

inline std::int32_t read_i32le(const std::uint8_t* bytes) {
    const std::uint32_t value = static_cast<std::uint32_t>(bytes[0]) |
                                (static_cast<std::uint32_t>(bytes[1]) << 8) |
                                (static_cast<std::uint32_t>(bytes[2]) << 16) |
                                (static_cast<std::uint32_t>(bytes[3]) << 24);
    return static_cast<std::int32_t>(value);
}

inline void write_u16le(std::uint8_t* bytes, std::uint16_t value) {
    bytes[0] = static_cast<std::uint8_t>(value & 0xFFu);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

inline void write_i32le(std::uint8_t* bytes, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>((bits >> (8 * i)) & 0xFFu);
}

// File positions are 32-bit signed values that wrap on overflow.
inline std::int32_t add_position(std::int32_t position, std::uint32_t distance) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(position) + distance);
}

inline std::int32_t subtract_position(std::int32_t from, std::int32_t position) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(from) -
                                     static_cast<std::uint32_t>(position));
}

}  // namespace sty
