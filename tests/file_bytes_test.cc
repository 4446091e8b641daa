// FileBytes reads a file in blocks that it keeps: any read gives the bytes as
// they stand, a walk over the file reads each of its bytes from the file
// once, and a file cut short after it was opened fails only the reads of
// bytes that are gone.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "model/model.h"
#include "test_folder.h"

namespace sty {
namespace {

namespace fx = fixture;

class FileBytesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fx::test_folder("file-bytes");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        if (stream_ != nullptr) std::fclose(stream_);
        std::filesystem::remove_all(folder_);
    }

    // The file of these bytes, open for reading.
    std::FILE* open_file(const fx::Bytes& bytes) {
        path_ = folder_ + "/file.sty";
        fx::write_file(path_, bytes);
        stream_ = std::fopen(path_.c_str(), "rb");
        return stream_;
    }

    std::string folder_;
    std::string path_;
    std::FILE* stream_ = nullptr;
};

// Bytes that differ from one position to the next, so that a byte from
// the wrong place shows.
fx::Bytes counting_bytes(std::size_t size) {
    fx::Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return bytes;
}

// The bytes this process has read through system calls, and the number of
// those calls; false where the kernel does not count them.
bool read_so_far(long long& bytes, long long& calls) {
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    bytes = calls = -1;
    while (io >> key >> value) {
        if (key == "rchar:") bytes = value;
        if (key == "syscr:") calls = value;
    }
    return bytes >= 0 && calls >= 0;
}

TEST_F(FileBytesTest, ReadsGiveTheBytesAsTheyStandWhereverTheyFall) {
    const fx::Bytes bytes = counting_bytes(300000);
    std::FILE* stream = open_file(bytes);
    ASSERT_NE(stream, nullptr);
    const FileBytes file(stream);
    ASSERT_EQ(file.size(), 300000);
    // Inside one block, across a block's end, longer than a block, the last
    // byte, and far apart, so that kept blocks give way and are read again.
    const std::vector<std::pair<std::int64_t, std::size_t>> reads = {
        {0, 32},      {65530, 12},  {1, 200000}, {299999, 1}, {140000, 4}, {210000, 4},
        {280000, 40}, {70000, 4},   {0, 4},      {131072, 65536}, {0, 300000}};
    for (const auto& [offset, n] : reads) {
        std::vector<std::uint8_t> out(n);
        ASSERT_TRUE(file.read(offset, n, out.data())) << offset << " " << n;
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin() + offset)) << offset << " " << n;
    }
    // Bytes past the end are not in the file, which is no read error.
    std::uint8_t four[4];
    EXPECT_FALSE(file.read(299998, 4, four));
    EXPECT_FALSE(file.read(-1, 1, four));
    EXPECT_EQ(file.error(), 0);
}

// Laying out a file of three full styles takes one read per block, not a
// seek and a read for every run.
TEST_F(FileBytesTest, ALayoutReadsEachByteOfTheFileOnce) {
    std::vector<fx::Bytes> runs;
    for (int k = 0; k < 316; ++k) {
        fx::Bytes run;
        for (int e = 0; e < 48; ++e) fx::append(run, fx::note_event(static_cast<std::uint16_t>(e * 8), 60, 50, 12));
        runs.push_back(run);
    }
    const fx::Bytes data = fx::style_data(fx::empty_block(), runs);
    const fx::Bytes bytes = fx::style_file({{"One", {0, 0, 0}, 0, data}, {"Two", {0, 0, 0}, 0, data},
                                            {"Three", {0, 0, 0}, 0, data}});
    std::FILE* stream = open_file(bytes);
    ASSERT_NE(stream, nullptr);
    long long bytes_before = 0;
    long long calls_before = 0;
    if (!read_so_far(bytes_before, calls_before)) GTEST_SKIP() << "the kernel counts no reads";
    const FileBytes file(stream);
    FileLayout layout;
    ASSERT_TRUE(lay_out(file, layout));
    ASSERT_EQ(layout.styles.size(), 3u);
    long long bytes_after = 0;
    long long calls_after = 0;
    ASSERT_TRUE(read_so_far(bytes_after, calls_after));
    // The reading of /proc/self/io itself is counted too: a few calls and a page.
    const auto size = static_cast<long long>(bytes.size());
    const long long blocks = (size + 65535) / 65536;
    EXPECT_LE(bytes_after - bytes_before, size + 4096);
    EXPECT_LE(calls_after - calls_before, blocks + 3);
}

// The file loses its second half while it is open: what is still there is
// read, what is gone is a read error, not bytes made up.
TEST_F(FileBytesTest, AFileCutShortWhileOpenFailsOnlyTheReadsOfBytesThatAreGone) {
    const fx::Bytes bytes = counting_bytes(200000);
    std::FILE* stream = open_file(bytes);
    ASSERT_NE(stream, nullptr);
    const FileBytes file(stream);
    std::uint8_t four[4];
    ASSERT_TRUE(file.read(0, 4, four));
    std::filesystem::resize_file(path_, 100000);
    // In a block that the cut leaves short.
    ASSERT_TRUE(file.read(99990, 4, four));
    EXPECT_TRUE(std::equal(four, four + 4, bytes.begin() + 99990));
    EXPECT_EQ(file.error(), 0);
    EXPECT_FALSE(file.read(99998, 4, four));
    EXPECT_EQ(file.error(), EIO);
    EXPECT_FALSE(file.read(150000, 4, four));
    // The block read before the cut is still at hand.
    ASSERT_TRUE(file.read(8, 4, four));
    EXPECT_TRUE(std::equal(four, four + 4, bytes.begin() + 8));
}

}  // namespace
}  // namespace sty
