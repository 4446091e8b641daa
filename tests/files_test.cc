// The shared file routines: header checks by size, the header initialiser,
// the song area defaults and the hex printer.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <sty/files/files.h>
#include "fixture.h"

namespace sty {
namespace {

using fixture::Bytes;

// The caller closes the stream, which also deletes the temporary file. The rewind is needed before
// reading what was just written, and puts the first read at byte 0.
std::FILE* stream_of(const Bytes& bytes) {
    std::FILE* stream = std::tmpfile();
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// The filler is 0x20 rather than zero, and the minimum keeps the copy inside files shorter than
// the magic. The magic must have at least four bytes.
Bytes magic_file(std::size_t size, const char* magic = "KORG") {
    Bytes bytes(size, 0x20);
    std::memcpy(bytes.data(), magic, std::min<std::size_t>(4, size));
    return bytes;
}

using Check = int (*)(std::FILE*, std::uint8_t*);
// The order is shared with check_sizes and with the results of each case below: index 0 is the
// 88-byte check, index 3 the second 16-byte one.
const Check checks[4] = {has_korg_header_88, has_korg_header_32, has_korg_header_16a,
                         has_korg_header_16b};
const std::size_t check_sizes[4] = {88, 32, 16, 16};

// A check needs both its full size and the exact magic. With 31 bytes the 32-byte check fails
// while both 16-byte checks pass, and the zero in place of the G shows that the fourth byte
// counts.
TEST(HeaderChecks, BySizeAndContent) {
    Bytes kor_nul = magic_file(100);
    kor_nul[3] = 0;
    const struct {
        const char* what;
        Bytes file;
        std::array<int, 4> results;
    } cases[] = {
        {"16 bytes", magic_file(16), {0, 0, 1, 1}},
        {"31 bytes", magic_file(31), {0, 0, 1, 1}},
        {"32 bytes", magic_file(32), {0, 1, 1, 1}},
        {"88 bytes", magic_file(88), {1, 1, 1, 1}},
        {"100 bytes", magic_file(100), {1, 1, 1, 1}},
        {"lowercase", magic_file(100, "korg"), {0, 0, 0, 0}},
        {"KOR and a zero byte", kor_nul, {0, 0, 0, 0}},
        {"empty", Bytes{}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        for (int k = 0; k < 4; ++k) {
            // A new stream and buffer for each check, so that no result depends on what the check
            // before it left behind.
            std::FILE* stream = stream_of(c.file);
            std::uint8_t buffer[100] = {};
            EXPECT_EQ(checks[k](stream, buffer), c.results[k]) << c.what << " size " << check_sizes[k];
            // This depends on the size alone, not on the result: the lowercase file is refused,
            // yet its bytes must be in the buffer.
            if (c.file.size() >= check_sizes[k]) {
                // The buffer keeps what was read, and the stream stands behind it.
                EXPECT_EQ(std::memcmp(buffer, c.file.data(), check_sizes[k]), 0) << c.what;
                EXPECT_EQ(std::ftell(stream), static_cast<long>(check_sizes[k])) << c.what;
            }
            std::fclose(stream);
        }
    }
}

// A null stream gives 0 and leaves the buffer alone, which the 0xAA filling shows. The second half
// demands that each check goes to the start of the file by itself, wherever the stream stands.
TEST(HeaderChecks, NullStreamAndAStreamLeftAtItsEnd) {
    std::uint8_t buffer[88];
    std::memset(buffer, 0xAA, sizeof buffer);
    for (Check check : checks) EXPECT_EQ(check(nullptr, buffer), 0);
    for (std::uint8_t byte : buffer) ASSERT_EQ(byte, 0xAA);

    std::FILE* stream = stream_of(magic_file(100));
    std::fseek(stream, 0, SEEK_END);
    // Seeking to the end does not set the end-of-file mark; the failed read does.
    std::fgetc(stream);
    for (Check check : checks) EXPECT_EQ(check(stream, buffer), 1);
    std::fclose(stream);
}

// The 0xFF filling shows that the zero bytes are really written, and the 17th byte that nothing is
// written behind the header.
TEST(ShortHeader, LayoutAndRoundTrip) {
    std::uint8_t header[17];
    std::memset(header, 0xFF, sizeof header);
    init_short_header(header);
    const std::uint8_t expected[16] = {0x4B, 0x4F, 0x52, 0x47, 0x39, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(header, expected, 16), 0);
    EXPECT_EQ(header[16], 0xFF);
    std::FILE* stream = stream_of(Bytes(header, header + 16));
    std::uint8_t buffer[16];
    EXPECT_EQ(has_korg_header_16a(stream, buffer), 1);
    EXPECT_EQ(has_korg_header_16b(stream, buffer), 1);
    std::fclose(stream);
}

// The default song record, byte by byte.
Bytes expected_song() {
    // Bytes not set below stay zero and are part of the expectation, such as 50, 51, 63 and 285 to
    // 290.
    Bytes song(296, 0);
    for (int k = 0; k < 16; ++k) {
        song[k] = static_cast<std::uint8_t>(k);
        song[16 + k] = 3;
        song[32 + k] = 13;
    }
    song[48] = 19;
    song[49] = 90;
    song[52] = 255;
    std::memcpy(song.data() + 53, "New Song  ", 10);
    const std::uint8_t table[29] = {0x01, 0x13, 0x64, 0x64, 0x64, 0x64, 0x44, 0x44, 0x3F, 0x12,
                                    0x00, 0x1F, 0x3C, 0x3E, 0x00, 0xFF, 0xFD, 0x00, 0x00, 0x63,
                                    0x0A, 0x03, 0x00, 0x04, 0x04, 0x00, 0x00, 0x00, 0x64};
    std::memcpy(song.data() + 64, table, 29);
    // Sixteen slots of 12 bytes fill 93 to 284. The first and last byte of a slot hold its number
    // from 1 to 16, the rest is the same in all.
    for (int k = 0; k < 16; ++k) {
        const std::uint8_t slot[12] = {static_cast<std::uint8_t>(k + 1), 127, 0, 0, 15, 34, 127, 0,
                                       127, 1, 143, static_cast<std::uint8_t>(k + 1)};
        std::memcpy(song.data() + 93 + 12 * k, slot, 12);
    }
    song[291] = 99;
    song[292] = 1;
    song[293] = 2;
    return song;
}

TEST(SongDefaults, RecordPatternAndAreaOverAnyMemory) {
    // Starting from 0xFF exposes a zero that is left unwritten, starting from 0x00 a missing
    // nonzero value. Each buffer has one byte more than the routine may write, and that byte must
    // keep the filling.
    for (std::uint8_t fill : {0x00, 0xFF}) {
        Bytes song(297, fill);
        init_new_song(song.data());
        EXPECT_EQ(Bytes(song.begin(), song.begin() + 296), expected_song());
        EXPECT_EQ(song[296], fill);

        std::uint8_t param[3] = {fill, fill, fill};
        init_pattern_param(param);
        EXPECT_EQ(param[0], 19);
        EXPECT_EQ(param[1], 1);
        EXPECT_EQ(param[2], fill);

        // Ten songs of 296 bytes, 100 pairs for the patterns and 271 further pairs: 2960 + 200 +
        // 542 = 3702, and one guard byte.
        Bytes area(3703, fill);
        init_song_area(area.data());
        for (int j = 0; j < 10; ++j) {
            EXPECT_EQ(Bytes(area.begin() + 296 * j, area.begin() + 296 * (j + 1)), expected_song());
        }
        for (int j = 0; j < 100; ++j) {
            EXPECT_EQ(area[2960 + 2 * j], 19);
            EXPECT_EQ(area[2961 + 2 * j], 1);
        }
        for (int j = 0; j < 271; ++j) {
            ASSERT_EQ(area[3160 + 2 * j], 0x3C);
            ASSERT_EQ(area[3161 + 2 * j], 0x12);
        }
        EXPECT_EQ(area[3702], fill);
    }
}

// The blank follows the last byte too, and a count of 0 prints nothing at all.
TEST(HexBytes, PrintsEachByteWithABlank) {
    const std::uint8_t bytes[3] = {0x00, 0x7F, 0xFF};
    EXPECT_EQ(fixture::capture_stdout([&] { print_hex_bytes(bytes, 3); }), "00 7F FF ");
    EXPECT_EQ(fixture::capture_stdout([&] { print_hex_bytes(bytes, 0); }), "");
}

}  // namespace
}  // namespace sty
