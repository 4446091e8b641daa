// How much a dump of arbitrary bytes may cost: an upper bound of the bytes
// its walk reads (records and unread bytes, also those past the end of the
// file), from the header, the style table and the offset tables. A few
// kilobytes whose tables wrap every run or point past the end of the file can
// ask for hundreds of megabytes of output; the fuzzers skip such inputs so
// that each execution stays short.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sty/record/record.h>

namespace sty::fuzz {

// Left out of the coverage that guides the fuzzers: the libFuzzer of clang 14
// keeps an input that its harness refuses (returns -1 for) whenever it shows
// new coverage, and without this every new shape of a refused input would.
__attribute__((no_sanitize("coverage"))) inline std::uint64_t walk_cost(const std::uint8_t* data, std::size_t size) {
    if (size < StyleFileHeader::size) return 0;
    const StyleFileHeaderValue header = decode_file_header(data);
    const auto count = static_cast<std::int16_t>(static_cast<std::uint16_t>(header.style_table_size / 6));
    const auto file_size = static_cast<std::int64_t>(size);
    // Without a position to go by, every run may read the whole file.
    const std::uint64_t worst_style = 4u * 65535 + OffsetTable::run_count * static_cast<std::uint64_t>(std::min<std::int64_t>(file_size, 65535));
    std::uint64_t cost = 0;
    std::int64_t start = static_cast<std::int64_t>(header.style_table_offset) + header.style_table_size;
    for (std::int16_t i = 0; i < count; ++i) {
        std::uint16_t len = 0xFFFF;
        if (header.style_table_offset >= 0) {
            const std::int64_t entry = header.style_table_offset + static_cast<std::uint16_t>(i * 6);
            if (entry + 6 > file_size) break;
            len = decode_table_entry(data + entry).len;
        }
        // The unread bytes of the style, at most its length; each row of them
        // asks the stream for its position, which costs as much as reading
        // a few dozen bytes.
        cost += 4u * len;
        if (start < 0 || start > INT32_MAX) {
            cost += worst_style;
        } else if (start + static_cast<std::int64_t>(StyleBlock::size) <= file_size) {
            const OffsetWords offsets = decode_offset_words(data + start + StyleBlock::offset_table);
            for (std::size_t k = 0; k < OffsetTable::run_count; ++k) {
                const std::int64_t run = start + offsets.words[k];
                const std::int64_t left = std::max<std::int64_t>(0, file_size - run);
                cost += static_cast<std::uint64_t>(std::min<std::int64_t>(run_length(offsets, k), left));
            }
        }
        start += len;
    }
    return cost;
}

// The JSON document, not the bytes the walk reads, is what the time of the
// fuzzers that write every output or read the document back grows with: each
// event and each problem is a line of it, a view repeats its holder's
// content, and a table of many styles over one block repeats the block once
// per style, so that an input of a kilobyte can ask for megabytes. Those
// fuzzers measure the document first and skip an input whose document is
// longer than their limit: what is cut is the length of the lists, not the
// kinds of structure and problem an input can show. The seeds' shapes have
// documents of 15 KB, the demo's is 45 KB.
inline constexpr std::size_t document_limit_of_outputs = 16 * 1024;
inline constexpr std::size_t document_limit_of_round_trip = 32 * 1024;

// A stream in memory that collects what is written to it, for the fuzzers
// that measure an output before they go on.
class MemoryOutput {
public:
    MemoryOutput() : stream_(open_memstream(&text_, &length_)) {}
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    ~MemoryOutput() {
        if (stream_ != nullptr) std::fclose(stream_);
        std::free(text_);
    }
    std::FILE* stream() const { return stream_; }
    // What was written so far.
    const char* text() {
        std::fflush(stream_);
        return text_;
    }
    std::size_t length() {
        std::fflush(stream_);
        return length_;
    }

private:
    char* text_ = nullptr;
    std::size_t length_ = 0;
    std::FILE* stream_ = nullptr;
};

}  // namespace sty::fuzz
