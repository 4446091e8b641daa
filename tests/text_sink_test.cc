// The text sink's own buffer: the dump it writes through it is the dump
// written item by item, over the whole generated corpus, and the walk's block
// reads list a long run as record-by-record reads would.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include <sty/dump.h>
#include <sty/walk/walk.h>

#include "corpus.h"
#include "fixture.h"
#include "memory_text.h"
#include "text/text.h"

namespace sty {
namespace {

using fixture::Bytes;

// Renders every item with a text sink of its own, which writes the item's
// text to the stream before the next item comes: the dump line by line, as
// a sink without a buffer writes it.
class ItemByItemSink final : public Sink {
public:
    ItemByItemSink(std::FILE* out, std::FILE* err) : out_(out), err_(err) {}

    void not_a_style_file(const char* name) override { TextSink(out_, err_).not_a_style_file(name); }
    void title(const char* name) override { TextSink(out_, err_).title(name); }
    void name_list(std::int16_t count) override { TextSink(out_, err_).name_list(count); }
    void style_name(std::int16_t index, const char* name) override { TextSink(out_, err_).style_name(index, name); }
    void name_list_end() override { TextSink(out_, err_).name_list_end(); }
    void style_table(std::int16_t count) override { TextSink(out_, err_).style_table(count); }
    void table_entry(std::int16_t index, const std::uint8_t* entry) override {
        TextSink(out_, err_).table_entry(index, entry);
    }
    void style_table_end() override { TextSink(out_, err_).style_table_end(); }
    void style_block(std::int16_t index, const std::uint8_t* block) override {
        TextSink(out_, err_).style_block(index, block);
    }
    void offset_table(const std::uint8_t* offsets, const OrderMarks& marks) override {
        TextSink(out_, err_).offset_table(offsets, marks);
    }
    void run_start(RunKind kind, int run, std::int16_t style, std::uint32_t position) override {
        TextSink(out_, err_).run_start(kind, run, style, position);
    }
    void event(std::uint32_t position, const std::uint8_t* bytes) override {
        TextSink(out_, err_).event(position, bytes);
    }
    void run_end(RunEnd end) override { TextSink(out_, err_).run_end(end); }
    void hex_row(std::uint32_t position, const std::uint8_t* bytes, int count) override {
        TextSink(out_, err_).hex_row(position, bytes, count);
    }
    void correction(std::int32_t bytes) override { TextSink(out_, err_).correction(bytes); }

private:
    std::FILE* out_;
    std::FILE* err_;
};

std::FILE* stream_of(const Bytes& bytes) {
    std::FILE* stream = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// What a run writes to its two memory streams, out and err.
struct Written {
    std::string out;
    std::string err;
};

Written written_by(const std::function<void(std::FILE* out, std::FILE* err)>& run) {
    Written result;
    result.out = fixture::memory_text([&](std::FILE* out) {
        result.err = fixture::memory_text([&](std::FILE* err) { run(out, err); });
    });
    return result;
}

TEST(TextSink, ItsBufferedDumpIsTheItemByItemDumpForEveryCorpusFile) {
    for (const fixture::NamedFile& named : fixture::generated_corpus()) {
        const std::string& name = named.first;
        std::FILE* stream = stream_of(named.second);
        const Written buffered = written_by([&](std::FILE* out, std::FILE* err) {
            std::rewind(stream);
            dump_stream(stream, name.c_str(), out, err);
        });
        const Written item_by_item = written_by([&](std::FILE* out, std::FILE* err) {
            std::rewind(stream);
            ItemByItemSink sink(out, err);
            walk_stream(stream, name.c_str(), sink);
        });
        std::fclose(stream);
        ASSERT_EQ(buffered.out.size(), item_by_item.out.size()) << name;
        ASSERT_TRUE(buffered.out == item_by_item.out) << name;
        ASSERT_EQ(buffered.err, item_by_item.err) << name;
    }
}

TEST(TextSink, ABufferTakesTextsOfAnyLengthInOrder) {
    const std::string longer_than_the_buffer(70000, 'x');
    const std::string text = fixture::memory_text([&](std::FILE* out) {
        TextBuffer buffer(out);
        buffer.put("first ");
        buffer.put(longer_than_the_buffer.c_str());
        for (int i = 0; i < 5000; ++i) buffer.put("0123456789");
        buffer.put("");
        buffer.put("last");
    });
    std::string expected = "first " + longer_than_the_buffer;
    for (int i = 0; i < 5000; ++i) expected += "0123456789";
    EXPECT_TRUE(text == expected + "last");
}

TEST(TextSink, ARunLongerThanOneReadIsListedWholeUpToARecordCutByTheEnd) {
    // Chord sequence 0 wraps to 65520 bytes from 0x0500 of the style, more
    // than one read of records takes; the file ends two bytes into its
    // 5000th record.
    Bytes data = fixture::wrapping_block();
    const std::size_t run_start = 0x0500;
    data.resize(run_start + 4 * 4999 + 2, 0x90);
    const Bytes file = fixture::style_file({{"Cut", {0, 0, 0}, 0, data, 0xFFFF}});
    const std::size_t start = fixture::first_style_start(1);

    class Listing final : public Sink {
    public:
        int events = 0;
        std::uint32_t last = 0;
        RunEnd end = RunEnd::complete;
        std::int32_t correction_bytes = 0;
        void event(std::uint32_t position, const std::uint8_t*) override {
            ++events;
            last = position;
        }
        void run_end(RunEnd run_end) override { end = run_end; }
        void correction(std::int32_t bytes) override { correction_bytes = bytes; }
    } listing;
    std::FILE* stream = stream_of(file);
    walk_stream(stream, "cut.sty", listing);
    std::fclose(stream);
    EXPECT_EQ(listing.events, 4999);
    EXPECT_EQ(listing.last, start + run_start + 4 * 4998);
    EXPECT_EQ(listing.end, RunEnd::cut_short);
    // The two bytes of the cut record were consumed: the stream stands at
    // the end of the file.
    EXPECT_EQ(listing.correction_bytes, static_cast<std::int32_t>(start + 0xFFFF - file.size()));
}

}  // namespace
}  // namespace sty
