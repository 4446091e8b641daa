// The walk in-process: the items it reports for a fixture, in order, through
// a sink that records them.
#include <gtest/gtest.h>

#include <sty/dump.h>
#include <sty/walk/walk.h>

#include <cstdio>
#include <string>
#include <vector>

#include "expected.h"
#include "fixture.h"
#include "memory_text.h"

namespace sty {
namespace {

using expected::format;
using fixture::Bytes;

// Each callback appends one formatted string to items, in call order, so a whole walk can be
// compared with a list of expected strings. What a pointer argument points at is formatted during
// the call and no pointer is kept, so the sink needs none of the walk's buffers once a callback
// has returned.
class RecordingSink final : public Sink {
public:
    std::vector<std::string> items;

    void not_a_style_file(const char* name) override { items.push_back(format("not a style file %s", name)); }
    void title(const char* name) override { items.push_back(format("title %s", name)); }
    void name_list(std::int16_t count) override { items.push_back(format("names %d", count)); }
    void style_name(std::int16_t index, const char* name) override {
        items.push_back(format("name %d %s", index, name));
    }
    void name_list_end() override { items.push_back("names end"); }
    void style_table(std::int16_t count) override { items.push_back(format("table %d", count)); }
    void table_entry(std::int16_t index, const std::uint8_t* entry) override {
        items.push_back(format("entry %d len %u", index, decode_table_entry(entry).len));
    }
    void style_table_end() override { items.push_back("table end"); }
    // The 30 is added here by hand rather than through shown_tempo, so the expected text does not
    // rest on that rule: a stored 90 is recorded as 120.
    void style_block(std::int16_t index, const std::uint8_t* block) override {
        items.push_back(format("block %d tempo %d", index, decode_style_block(block).parameters.tempo + 30));
    }
    void offset_table(const std::uint8_t* offsets, const OrderMarks& marks) override {
        items.push_back(format("offsets %04X marks %zu", decode_offset_words(offsets).words[0], marks.count()));
    }
    void run_start(RunKind kind, int run, std::int16_t style, std::uint32_t position) override {
        items.push_back(format("%s %d of %d at %X", kind == RunKind::pattern ? "pattern" : "chordseq", run, style,
                               position));
    }
    // The four bytes are recorded undecoded, so a record that reaches past the end of its own run
    // can be seen in the expected list.
    void event(std::uint32_t position, const std::uint8_t* bytes) override {
        items.push_back(format("event at %X: %02X %02X %02X %02X", position, bytes[0], bytes[1], bytes[2], bytes[3]));
    }
    // The names are indexed by RunEnd's numeric value: they must stand in the order of its
    // enumerators, and a new enumerator needs its name here.
    void run_end(RunEnd end) override {
        const char* names[] = {"complete", "not a multiple of 4", "cut short"};
        items.push_back(format("end %s", names[static_cast<int>(end)]));
    }
    void hex_row(std::uint32_t position, const std::uint8_t* bytes, int count) override {
        items.push_back(format("hex at %X: %d bytes from %02X", position, count, bytes[0]));
    }
    void correction(std::int32_t bytes) override { items.push_back(format("correction %d", bytes)); }
};

std::vector<std::string> items_of(const Bytes& bytes) {
    std::FILE* stream = fixture::stream_of(bytes);
    RecordingSink sink;
    walk_stream(stream, "t.sty", sink);
    std::fclose(stream);
    return sink.items;
}

TEST(Walk, ReportsEveryItemInTheDumpsOrder) {
    // One style: chord sequence 0 of 8 bytes, 1 of 1 byte and 2 of 6 bytes,
    // whose second record the end of the file cuts; the style claims 5
    // bytes more than the file holds.
    Bytes data = fixture::empty_block();
    // Run k lasts from word k to word k + 1, so 316 runs take 317 words. The words left at 0x049F
    // make run 2 end there, 6 bytes after 0x0499, and make every later run empty; the expected
    // list has no item for an empty run.
    std::vector<std::uint16_t> words(317, 0x049F);
    words[0] = 0x0490;
    words[1] = 0x0498;
    words[2] = 0x0499;
    fixture::set_offsets(data, words);
    fixture::put_u8(data, 11, 90);
    // Four records of four bytes fill 0x490 to 0x4A0. Run 1 has one byte but is reported with a
    // whole record, 06 20 01 00; run 2 starts at the second byte of that same record and so reads
    // 20 01 00 and the first byte of the next.
    fixture::append(data, fixture::events({fixture::note_event(0, 60, 100, 96), fixture::kind_event(0x10, 5, 0, 0x40),
                                           fixture::kind_event(0x20, 6, 1, 0), fixture::end_track_event(-1)}));
    // The claimed length 0x04A5 is the 1189 of the table entry. The block ends at 0x4A0, which
    // leaves the 5 bytes of the hex row and of the correction.
    const Bytes file = fixture::style_file({{"Name", {0, 0, 0}, 0, data, 0x04A5}});
    const std::size_t s = fixture::first_style_start(1);
    const std::vector<std::string> want = {
        "title t.sty",
        "names 1",
        "name 0 Name",
        "names end",
        "table 1",
        "entry 0 len 1189",
        "table end",
        "block 0 tempo 120",
        "offsets 0490 marks 0",
        format("chordseq 0 of 0 at %zX", s + 0x490),
        format("event at %zX: 00 E4 60 78", s + 0x490),
        format("event at %zX: 05 10 00 40", s + 0x494),
        "end complete",
        format("chordseq 1 of 0 at %zX", s + 0x498),
        format("event at %zX: 06 20 01 00", s + 0x498),
        "end not a multiple of 4",
        format("chordseq 2 of 0 at %zX", s + 0x499),
        format("event at %zX: 20 01 00 00", s + 0x499),
        "end cut short",
        format("hex at %zX: 5 bytes from FF", s + 0x4A0),
        "correction 5",
    };
    EXPECT_EQ(items_of(file), want);
}

TEST(Walk, AFileWithoutTheMagicIsOneItem) {
    Bytes file = fixture::header(32, 0, 32, 0);
    // One letter in the wrong case is enough: the refusal must then be the only item, with no
    // title or name list after it.
    fixture::put_text(file, 0, "KORg");
    EXPECT_EQ(items_of(file), std::vector<std::string>{"not a style file t.sty"});
}

TEST(Walk, DumpsRunSideBySideIntoStreamsOfTheirOwn) {
    // A caller's sink may start a second dump while the first one walks: the
    // walks share no state.
    const Bytes demo = fixture::demo_file();
    const Bytes other = fixture::style_file({{"Other", {0, 0, 0}, 0, fixture::empty_block()}});
    std::FILE* demo_stream = fixture::stream_of(demo);
    std::FILE* other_stream = fixture::stream_of(other);

    class NestingSink final : public Sink {
    public:
        NestingSink(std::FILE* stream, std::string& text) : stream_(stream), text_(text) {}
        // The nested dump runs to its end inside this callback, so the outer walk goes on only
        // after another stream has been read completely.
        void title(const char*) override {
            text_ = fixture::memory_text(
                [this](std::FILE* out) { EXPECT_EQ(dump_stream(stream_, "other.sty", out, stderr), DumpResult::dumped); });
        }
    private:
        std::FILE* stream_;
        std::string& text_;
    };
    std::string nested;
    NestingSink nesting(other_stream, nested);
    walk_stream(demo_stream, "demo.sty", nesting);

    // The stream is not rewound after the walk above, so the comparison below also needs a dump
    // that does not depend on where an earlier walk left the stream.
    const std::string demo_text = fixture::memory_text(
        [&](std::FILE* out) { EXPECT_EQ(dump_stream(demo_stream, "demo.sty", out, stderr), DumpResult::dumped); });

    EXPECT_EQ(demo_text, fixture::run_stydump(demo, "demo.sty").out);
    EXPECT_EQ(nested, fixture::run_stydump(other, "other.sty").out);
    std::fclose(demo_stream);
    std::fclose(other_stream);
}

}  // namespace
}  // namespace sty
