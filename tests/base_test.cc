// A partial document, of some styles only, put back into the file it was
// made of: stybuild --base.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "stybuild/base.h"
#include "corpus.h"
#include "fixture.h"
#include "json/json.h"
#include "memory_text.h"
#include "model/model.h"

namespace sty {
namespace {

using fixture::Bytes;
using nlohmann::json;

// The document of file, of the styles chosen flags (null: all).
std::string document_of(const Bytes& file, const std::vector<bool>* chosen) {
    std::FILE* in = fixture::stream_of(file);
    const FileBytes bytes(in);
    FileLayout layout;
    std::string text;
    if (lay_out(bytes, layout)) {
        DocumentChoice choice;
        choice.chosen = chosen;
        choice.crc32 = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), file.data(), static_cast<uInt>(file.size())));
        text = fixture::memory_text([&](std::FILE* out) { write_json(layout, "t.sty", out, choice); });
    }
    std::fclose(in);
    return text;
}

bool read_text(const std::string& text, StyleDocument& document, std::string& error) {
    std::FILE* in = fixture::stream_of(Bytes(text.begin(), text.end()));
    const bool read = read_document(in, "doc.json", document, error);
    std::fclose(in);
    return read;
}

// The file a document builds on base, or the error.
Bytes built_on(const std::string& text, const std::string& base, std::string& error) {
    StyleDocument document;
    Bytes file;
    if (read_text(text, document, error)) build_on_base(document, base.c_str(), file, error);
    return file;
}

Bytes built(const std::string& text) {
    StyleDocument document;
    std::string error;
    Bytes file;
    if (read_text(text, document, error)) build_file(document, file, error);
    EXPECT_EQ(error, "");
    return file;
}

// A path of this process's own, apart from any other run of the tests.
std::string temporary(const std::string& name) {
    return ::testing::TempDir() + "/base-" + std::to_string(getpid()) + "-" + name;
}

TEST(PartialDocuments, WithNoEditTheFileComesBackWhole) {
    const std::string base = temporary("original.sty");
    int checked = 0;
    for (const auto& [name, file] : fixture::generated_corpus()) {
        std::FILE* in = fixture::stream_of(file);
        const FileBytes bytes(in);
        FileLayout layout;
        const bool valid = lay_out(bytes, layout);
        std::fclose(in);
        if (!valid || layout.styles.empty()) continue;
        fixture::write_file(base, file);
        // The first style, the last, and none at all.
        for (const std::size_t style : {std::size_t{0}, layout.styles.size() - 1, layout.styles.size()}) {
            std::vector<bool> chosen(layout.entries.size(), false);
            if (style < chosen.size()) chosen[style] = true;
            std::string error;
            const Bytes rebuilt = built_on(document_of(file, &chosen), base, error);
            ASSERT_EQ(error, "") << name << " style " << style;
            EXPECT_EQ(rebuilt, file) << name << " style " << style;
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
    std::filesystem::remove(base);
}

// Whether a run gives bytes of its own, which a document of the layout
// holds; those of a view are its holder's.
bool gives_bytes(const DocRun& run) {
    return run.holding == Holding::decoded || run.holding == Holding::raw;
}

// The base's document is made from its layout, not read back from its
// JSON; for every byte a build reads, the two agree: the header, names,
// table entries, each style's identity, name and entry fields, block
// values, raw bytes and runs (kind, index, holding, offset, path and bytes),
// and the gaps. What they may differ in is what no build reads: places in
// a document text, and the content that views show.
TEST(PartialDocuments, TheBasesDocumentIsTheOneItsJsonReadsAs) {
    int checked = 0;
    for (const auto& [name, file] : fixture::generated_corpus()) {
        std::FILE* in = fixture::stream_of(file);
        const FileBytes bytes(in);
        FileLayout layout;
        const bool valid = lay_out(bytes, layout);
        if (!valid) {
            std::fclose(in);
            continue;
        }
        const StyleDocument made = document_of_layout(layout, "t.sty");
        std::fclose(in);
        StyleDocument read;
        std::string error;
        ASSERT_TRUE(read_text(document_of(file, nullptr), read, error)) << name << ": " << error;
        SCOPED_TRACE(name);
        EXPECT_EQ(made.size, read.size);
        EXPECT_EQ(made.header, read.header);
        EXPECT_EQ(made.file, read.file);
        ASSERT_EQ(made.names.size(), read.names.size());
        for (std::size_t i = 0; i < made.names.size(); ++i) {
            EXPECT_EQ(made.names[i].index, read.names[i].index);
            EXPECT_EQ(made.names[i].holding, read.names[i].holding);
            EXPECT_EQ(made.names[i].value, read.names[i].value) << "names[" << i << "] " << static_cast<int>(made.names[i].holding);
            EXPECT_EQ(made.names[i].length, read.names[i].length);
        }
        ASSERT_EQ(made.entries.size(), read.entries.size());
        for (std::size_t i = 0; i < made.entries.size(); ++i) {
            EXPECT_EQ(made.entries[i].index, read.entries[i].index);
            EXPECT_EQ(made.entries[i].holding, read.entries[i].holding);
            EXPECT_EQ(made.entries[i].value, read.entries[i].value) << "table[" << i << "] " << static_cast<int>(made.entries[i].holding);
        }
        ASSERT_EQ(made.styles.size(), read.styles.size());
        for (std::size_t i = 0; i < made.styles.size(); ++i) {
            const DocStyle& m = made.styles[i];
            const DocStyle& r = read.styles[i];
            EXPECT_EQ(m.index, r.index);
            EXPECT_EQ(m.block, r.block);
            EXPECT_EQ(m.name, r.name);
            EXPECT_EQ(m.ramadr, r.ramadr);
            EXPECT_EQ(m.type, r.type);
            if (m.block == Holding::decoded) {
                EXPECT_EQ(*m.block_value, *r.block_value) << "styles[" << i << "]";
            }
            EXPECT_EQ(m.bytes, r.bytes);
            std::vector<const DocRun*> runs;
            for (const DocRun& run : r.runs) {
                if (m.block != Holding::view || gives_bytes(run)) runs.push_back(&run);
            }
            ASSERT_EQ(m.runs.size(), runs.size()) << "styles[" << i << "]";
            for (std::size_t k = 0; k < runs.size(); ++k) {
                EXPECT_EQ(m.runs[k].kind, runs[k]->kind);
                EXPECT_EQ(m.runs[k].index, runs[k]->index);
                EXPECT_EQ(m.runs[k].holding, runs[k]->holding);
                EXPECT_EQ(m.runs[k].offset, runs[k]->offset);
                EXPECT_EQ(m.runs[k].path, runs[k]->path);
                if (gives_bytes(m.runs[k])) {
                    EXPECT_EQ(m.runs[k].bytes, runs[k]->bytes) << runs[k]->path;
                }
            }
        }
        ASSERT_EQ(made.gaps.size(), read.gaps.size());
        for (std::size_t i = 0; i < made.gaps.size(); ++i) {
            EXPECT_EQ(made.gaps[i].offset, read.gaps[i].offset);
            EXPECT_EQ(made.gaps[i].bytes, read.gaps[i].bytes);
            EXPECT_EQ(made.gaps[i].index, read.gaps[i].index);
        }
        ++checked;
    }
    EXPECT_GT(checked, 100);
}

// Drops the last event of the first run of the first style of a document.
std::string without_last_event(const std::string& text) {
    json document = json::parse(text);
    json& events = document["styles"][0]["chord_sequences"][0]["events"];
    events.erase(events.size() - 1);
    return document.dump(2);
}

TEST(PartialDocuments, AnEditLaysTheFileOutAsTheWholeDocumentWould) {
    const Bytes file = fixture::demo_file();
    const std::string base = temporary("demo.sty");
    fixture::write_file(base, file);
    const std::vector<bool> first = {true, false};
    std::string error;
    const Bytes edited = built_on(without_last_event(document_of(file, &first)), base, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(edited.size(), file.size() - 4);
    EXPECT_EQ(edited, built(without_last_event(document_of(file, nullptr))));
    std::filesystem::remove(base);
}

TEST(PartialDocuments, StybuildRefusesAPartialDocumentWithoutItsFile) {
    const std::string dir = temporary("refusals");
    std::filesystem::create_directories(dir);
    const Bytes file = fixture::demo_file();
    fixture::write_file(dir + "/demo.sty", file);
    fixture::write_file(dir + "/other.sty", fixture::truncated(file, file.size() - 1));
    // Of the same size, one byte changed.
    Bytes changed = file;
    changed.back() ^= 1;
    fixture::write_file(dir + "/changed.sty", changed);
    const std::vector<bool> second = {false, true};
    const std::string partial = document_of(file, &second);
    fixture::write_file(dir + "/part.json", Bytes(partial.begin(), partial.end()));
    const std::string whole = document_of(file, nullptr);
    fixture::write_file(dir + "/whole.json", Bytes(whole.begin(), whole.end()));
    // A base of the document's size and CRC-32 that is no style file.
    Bytes lowercase = file;
    std::copy_n("korg", 4, lowercase.begin());
    fixture::write_file(dir + "/lowercase.sty", lowercase);
    json claims = json::parse(partial);
    claims["partial"]["crc32"] = crc32(crc32(0L, Z_NULL, 0), lowercase.data(), static_cast<uInt>(lowercase.size()));
    const std::string claiming = claims.dump();
    fixture::write_file(dir + "/claims.json", Bytes(claiming.begin(), claiming.end()));

    const struct {
        const char* args;
        const char* err;
    } refusals[] = {
        {"-o out.sty part.json",
         "stybuild: part.json: a partial document, of some styles only: name the file it was made of with --base "
         "ORIGINAL\n"},
        {"-o out.sty --base other.sty part.json",
         "stybuild: part.json: other.sty is not the file the document was made of: it holds 2807 bytes, and the "
         "document's file holds 2808\n"},
        {"-o out.sty --base changed.sty part.json",
         "stybuild: part.json: changed.sty is not the file the document was made of: its size or CRC-32 differ\n"},
        {"-o out.sty --base demo.sty whole.json",
         "stybuild: whole.json: --base is for a partial document, and this one is whole\n"},
        {"-o out.sty --base lowercase.sty claims.json", "stybuild: claims.json: lowercase.sty is not a KORG sty file\n"},
    };
    for (const auto& r : refusals) {
        const fixture::RunResult result = fixture::run_stybuild_args(r.args, dir);
        EXPECT_EQ(result.err, r.err) << r.args;
        EXPECT_EQ(result.status, 1) << r.args;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.sty")) << r.args;
    }
    const fixture::RunResult rebuilt = fixture::run_stybuild_args("-o out.sty --base demo.sty part.json", dir);
    EXPECT_EQ(rebuilt.err, "");
    EXPECT_EQ(rebuilt.status, 0);
    EXPECT_EQ(fixture::read_file(dir + "/out.sty"), std::string(file.begin(), file.end()));
    std::filesystem::remove_all(dir);
}

// The original is looked at before a byte of it is read: a FIFO without a
// writer, an endless device and a file of another size, however large, are
// refused at once (each would otherwise be waited for or read whole).
TEST(PartialDocuments, StybuildRefusesAnOriginalThatIsNoRegularFileOfTheDocumentsSize) {
    const std::string dir = temporary("originals");
    std::filesystem::create_directories(dir);
    const Bytes file = fixture::demo_file();
    const std::vector<bool> second = {false, true};
    const std::string partial = document_of(file, &second);
    fixture::write_file(dir + "/part.json", Bytes(partial.begin(), partial.end()));
    ASSERT_EQ(mkfifo((dir + "/original.fifo").c_str(), 0644), 0);
    // Sparse: 1 TiB that would take hours to read, where the file system
    // allows a file that large, else the largest size a position reaches.
    const std::string huge = dir + "/huge.sty";
    fixture::write_file(huge, file);
    std::string huge_size = "1099511627776";
    if (truncate(huge.c_str(), std::int64_t{1} << 40) != 0) {
        ASSERT_EQ(truncate(huge.c_str(), std::int64_t{1} << 31), 0);
        huge_size = "2147483648";
    }
    const struct {
        const char* base;
        std::string err;
    } refusals[] = {
        {"/dev/zero", "stybuild: part.json: /dev/zero: is a character device: the original must be a regular file\n"},
        {"original.fifo", "stybuild: part.json: original.fifo: is a FIFO: the original must be a regular file\n"},
        {".", "stybuild: part.json: .: is a directory: the original must be a regular file\n"},
        {"huge.sty", "stybuild: part.json: huge.sty is not the file the document was made of: it holds " + huge_size +
                         " bytes, and the document's file holds 2808\n"},
    };
    for (const auto& r : refusals) {
        const fixture::RunResult result =
            fixture::run_shell("timeout 60 \"" + fixture::stybuild_path() + "\" -o out.sty --base " + r.base + " part.json", dir);
        EXPECT_EQ(result.err, r.err) << r.base;
        EXPECT_EQ(result.status, 1) << r.base;
        EXPECT_FALSE(std::filesystem::exists(dir + "/out.sty")) << r.base;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sty
