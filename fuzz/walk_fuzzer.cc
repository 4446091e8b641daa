// Runs the walk on arbitrary bytes into a sink that prints nothing but checks
// the items: they come in the walk's order, positions never move backwards
// within a run, every event carries four bytes and every hex row one to 16.
#include <sty/walk/walk.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "budget.h"
#include "memory_file.h"

namespace {

constexpr std::uint64_t cost_limit = 1u << 18;

void require(bool condition) {
    if (!condition) std::abort();
}

class CheckingSink final : public sty::Sink {
public:
    void not_a_style_file(const char* name) override { require(!started_ && name != nullptr); }
    void title(const char* name) override {
        require(!started_ && name != nullptr);
        started_ = true;
    }
    void style_name(std::int16_t index, const char* name) override {
        require(started_ && index >= 0 && index < 4 && name[sty::StyleNameEntry::size] == '\0');
    }
    void table_entry(std::int16_t index, const std::uint8_t* entry) override {
        require(index >= 0);
        checksum_ += entry[0] + entry[sty::StyleTableEntry::size - 1];
    }
    void style_block(std::int16_t index, const std::uint8_t* block) override {
        require(!in_run_ && index >= 0);
        checksum_ += block[0] + block[sty::StyleBlock::size - 1];
    }
    void offset_table(const std::uint8_t* offsets, const sty::OrderMarks& marks) override {
        require(!in_run_ && !marks[0]);
        checksum_ += offsets[0] + offsets[sty::OffsetTable::size - 1];
    }
    void run_start(sty::RunKind kind, int run, std::int16_t style, std::uint32_t position) override {
        require(!in_run_ && style >= 0 && run >= 0);
        require(run < (kind == sty::RunKind::pattern ? 100 : 216));
        in_run_ = true;
        next_position_ = position;
    }
    void event(std::uint32_t position, const std::uint8_t* bytes) override {
        require(in_run_ && position == next_position_);
        next_position_ = position + 4;
        checksum_ += bytes[0] + bytes[3];
    }
    void run_end(sty::RunEnd) override {
        require(in_run_);
        in_run_ = false;
    }
    void hex_row(std::uint32_t, const std::uint8_t* bytes, int count) override {
        require(!in_run_ && count >= 1 && count <= 16);
        checksum_ += bytes[0] + bytes[count - 1];
        ++hex_rows_;
    }
    // A correction of 0 only follows unread bytes that the rows reached the
    // style's end with.
    void correction(std::int32_t bytes) override {
        require(!in_run_ && (bytes != 0 || hex_rows_ > 0));
        hex_rows_ = 0;
    }

private:
    bool started_ = false;
    bool in_run_ = false;
    int hex_rows_ = 0;
    std::uint32_t next_position_ = 0;
    unsigned checksum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (sty::fuzz::walk_cost(data, size) > cost_limit) return -1;
    std::FILE* stream = sty::fuzz::memory_file(data, size);
    if (stream == nullptr) return 0;
    CheckingSink sink;
    sty::walk_stream(stream, "fuzz.sty", sink);
    std::fclose(stream);
    return 0;
}
