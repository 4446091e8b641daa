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
