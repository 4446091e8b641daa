// What stybuild refuses of a document however it is made: lists longer than
// the file can hold, endless streams of them, bytes that nothing gives, gaps
// that contradict the structures, an output that is the document itself,
// and numbers and marks the JSON reader once misnamed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <sty/dump.h>

#include "stybuild/build.h"
#include "documents.h"
#include "fixture.h"
#include "json/json.h"
#include "memory_text.h"
#include "test_folder.h"

namespace sty {
namespace {

using fixture::document_of;
using fixture::built;
using fixture::address_sanitizer;

using fixture::Bytes;
using nlohmann::json;

// A limit of address space for a faulty build, which keeps it from the
// machine; the address sanitizer reserves far more, and goes without.
std::string address_limit() { return address_sanitizer ? "" : "ulimit -v 4194304; "; }

// The demo with 16 bytes behind its last style, which its document gives
// as a gap at 2808.
Bytes demo_with_tail() {
    Bytes file = fixture::demo_file();
    for (int i = 0; i < 16; ++i) file.push_back(static_cast<std::uint8_t>(0xA0 + i));
    return file;
}

// Bytes are given by the document's structures and gaps only: none is
// made up, none of a gap overrides another structure's.
TEST(NoByteMadeUp, BytesThatNothingGivesAreRefusedWithTheirRange) {
    const json whole = json::parse(document_of(demo_with_tail()));
    ASSERT_EQ(whole["gaps"].size(), 1u);
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        const char* message;  // after "LINE:COLUMN: "
    } cases[] = {
        {"the gaps removed", [](json& d) { d["gaps"] = json::array(); },
         "size: 2824 bytes, but the structures and gaps reach only 2808: bytes 0x0AF8 to 0x0B07 are given by no "
         "structure: a gap or a structure must hold them"},
        {"a size far beyond the file", [](json& d) { d["size"] = 268435456; },
         "size: 268435456 bytes, but the structures and gaps reach only 2824: bytes 0x0B08 to 0xFFFFFFF are given "
         "by no structure: a gap or a structure must hold them"},
        {"a gap cut at its start",
         [](json& d) {
             d["gaps"][0]["offset"] = 2816;
             d["gaps"][0]["hex"] = "A8A9AAABACADAEAF";
         },
         "gaps: bytes 0x0AF8 to 0x0AFF are given by no structure: a gap or a structure must hold them"},
        {"a gap over the header", [](json& d) { d["gaps"].push_back({{"offset", 4}, {"hex", "FF"}}); },
         "gaps[1]: it gives 0xFF at 0x0004, where header gives 0x00: a gap must agree with what it lies over"},
        {"a gap over an edited name",
         [](json& d) {
             d["gaps"].push_back({{"offset", 32}, {"hex", "50"}});
             d["names"][0]["name"] = "QopBallad";
             d["styles"][0]["name"] = "QopBallad";
         },
         "gaps[1]: it gives 0x50 at 0x0020, where names[0] gives 0x51: a gap must agree with what it lies over"},
        {"gaps that overlap and disagree", [](json& d) { d["gaps"].push_back({{"offset", 2809}, {"hex", "00"}}); },
         "gaps[1]: it gives 0x00 at 0x0AF9, where an earlier gap gives 0xA1: a gap must agree with what it lies over"},
        {"a gap over a style's block", [](json& d) { d["gaps"].push_back({{"offset", 64}, {"hex", "FF"}}); },
         "gaps[1]: it gives 0xFF at 0x0040, where styles[0].block gives 0x00: a gap must agree with what it lies over"},
        // Its first byte agrees; the second, past it, is the one named.
        {"a gap over a run's events", [](json& d) { d["gaps"].push_back({{"offset", 1232}, {"hex", "0011"}}); },
         "gaps[1]: it gives 0x11 at 0x04D1, where styles[0].chord_sequences[0] gives 0xEE: a gap must agree with "
         "what it lies over"},
    };
    for (const auto& c : cases) {
        json document = whole;
        c.edit(document);
        std::string error;
        built(document.dump(1), error);
        const std::size_t place = error.find(": ");
        ASSERT_NE(place, std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(error.substr(place + 2), c.message) << c.what;
    }
    // Gaps that agree with what they lie over give no byte twice, and
    // build; so does a style made shorter, whose runs as given held more.
    json agreeing = whole;
    agreeing["gaps"].push_back({{"offset", 0}, {"hex", "4B4F5247"}});
    agreeing["gaps"].push_back({{"offset", 2810}, {"hex", "A2A3"}});
    std::string error;
    EXPECT_EQ(built(agreeing.dump(), error), demo_with_tail());
    EXPECT_EQ(error, "");
    json shorter = whole;
    json& events = shorter["styles"][1]["patterns"][0]["events"];
    events.erase(events.begin() + 1);
    EXPECT_EQ(built(shorter.dump(), error).size(), demo_with_tail().size() - 4);
    EXPECT_EQ(error, "");
}

// A number too large for 64 bits is whole all the same, and a byte-order
// mark gets a message of its own.
TEST(DocumentReader, AHugeWholeNumberAndAByteOrderMarkAreNamed) {
    const std::string demo = document_of(fixture::demo_file());
    const std::string size = "\"size\": 2808";
    const struct {
        std::string text;
        const char* message;
    } cases[] = {
        {"\"size\": 18446744073709551616",
         "doc.json:5:11: size: a whole number above 18446744073709551615, where a number from 0 to 268435456 belongs"},
        {"\"size\": -9223372036854775809",
         "doc.json:5:11: size: a whole number below -9223372036854775808, where a number from 0 to 268435456 belongs"},
        {"\"size\": 2808.5",
         "doc.json:5:11: size: a number with a fraction or exponent, 2808.5, where a whole number belongs"},
    };
    for (const auto& c : cases) {
        std::string text = demo;
        text.replace(text.find(size), size.size(), c.text);
        std::string error;
        built(text, error);
        EXPECT_EQ(error, c.message) << c.text;
    }
    for (const auto& [mark, encoding] : {std::pair{"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16"}, {"\xFE\xFF", "UTF-16"}}) {
        std::string error;
        built(mark + demo, error);
        EXPECT_EQ(error, std::string("doc.json:1:1: the document: it begins with a byte-order mark of ") + encoding +
                             ", which a JSON text leaves out: save it as UTF-8 without one");
    }
}

class StybuildLimits : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fixture::test_folder("stybuild-limits");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        const std::string demo = document_of(fixture::demo_file());
        fixture::write_file(folder_ + "/doc.json", Bytes(demo.begin(), demo.end()));
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    fixture::RunResult shell(const std::string& command) const { return fixture::run_shell(command, folder_); }
    std::string read(const std::string& name) const { return fixture::read_file(folder_ + "/" + name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder_ + "/" + name); }

    std::string folder_;
};

// -o never names the document being read, by any name; the --base file
// it may name.
TEST_F(StybuildLimits, TheDocumentIsNeverTheOutput) {
    const std::string document = read("doc.json");
    std::filesystem::create_hard_link(folder_ + "/doc.json", folder_ + "/hard.json");
    std::filesystem::create_symlink("doc.json", folder_ + "/link.json");
    const std::string refusal = ", which the built file would replace: name another file\n";
    const struct {
        const char* args;
        std::string err;
    } cases[] = {
        {"-o doc.json doc.json", "stybuild: doc.json: it is the document doc.json" + refusal},
        {"-o ./doc.json doc.json", "stybuild: ./doc.json: it is the document doc.json" + refusal},
        {"-o hard.json doc.json", "stybuild: hard.json: it is the document doc.json" + refusal},
        {"-o link.json doc.json", "stybuild: link.json: it is the document doc.json" + refusal},
        {"--repair -o doc.json - < doc.json", "stybuild: doc.json: it is the document on standard input" + refusal},
    };
    for (const auto& c : cases) {
        const fixture::RunResult result = fixture::run_stybuild_args(c.args, folder_);
        EXPECT_EQ(result.err, c.err) << c.args;
        EXPECT_EQ(result.status, 1) << c.args;
        EXPECT_EQ(read("doc.json"), document) << c.args;
        EXPECT_TRUE(std::filesystem::is_symlink(folder_ + "/link.json")) << c.args;
    }
    // Only the document itself: another file, or a device, is written.
    EXPECT_EQ(fixture::run_stybuild_args("-o /dev/null doc.json", folder_).status, 0);
    EXPECT_EQ(fixture::run_stybuild_args("-o other.sty doc.json", folder_).status, 0);
    const Bytes demo = fixture::demo_file();
    EXPECT_EQ(read("other.sty"), std::string(demo.begin(), demo.end()));
    // The --base file is read whole before the output replaces it: an edit
    // of a style in place.
    const fixture::RunResult edit = shell(fixture::stydump_path() + " --json --style 2 other.sty | sed " +
                                          "s/JazzWaltz/JazzWalt2/ > part.json && " + fixture::stybuild_path() +
                                          " --base other.sty -o other.sty part.json");
    EXPECT_EQ(edit.err, "");
    EXPECT_EQ(edit.status, 0);
    std::string edited(demo.begin(), demo.end());
    edited.replace(edited.find("JazzWaltz"), 9, "JazzWalt2");
    EXPECT_EQ(read("other.sty"), edited);
}

// The reproductions of endless lists: the document's size (2808) comes
// first, as stydump writes it, and each list is refused at the first item
// more than a file of that size holds, in little memory, long before the
// test's own cut. The peak is the resident set that time(1) reports.
TEST_F(StybuildLimits, EndlessListsAreRefusedAtTheSizesReach) {
    const std::string head = R"({"format":"stydump","version":2,"file":"x","size":2808,)";
    const std::string header =
        R"("header":{"magic":"KORG","reserved":"000000000000000000000000","name_list_offset":32,)"
        R"("name_list_size":20,"style_table_offset":52,"style_table_size":12},)";
    const std::string event = R"({"type":"note","tick":0,"note":60,"velocity":100,"duration":10},)";
    const struct {
        const char* what;
        std::string start;
        std::string item;
        std::string message;
    } cases[] = {
        {"names", head + R"("names":[)", R"({"index":0,"offset":32,"length":10,"name":"A"},)",
         "names[281]: more names than a file of 2808 bytes, its size, can hold: at most 281 of 10 bytes each\n"},
        {"table entries", head + R"("table":[)", R"({"index":0,"view":true},)",
         "table[468]: more table entries than a file of 2808 bytes, its size, can hold: at most 468 of 6 bytes "
         "each\n"},
        {"gaps", head + R"("gaps":[)", R"({"offset":32,"hex":"00"},)",
         "gaps[2808]: more gaps than a file of 2808 bytes, its size, can hold: at most 2808 of 1 byte each\n"},
        {"events", head + header + R"("styles":[{"index":0,"chord_sequences":[{"index":0,"events":[)", event,
         "styles[0].chord_sequences[0].events[702]: more events than a file of 2808 bytes, its size, can hold: at "
         "most 702 of 4 bytes each\n"},
        // Each style with an index keeps a table entry of the file.
        {"styles", head + R"("styles":[)", R"({"index":0,"block":{"view":true},"chord_sequences":[],"patterns":[]},)",
         "styles[468]: more styles with an index than a file of 2808 bytes, its size, can hold table entries for: "
         "at most 468\n"},
        // Keys sorted, as jq -S writes them: the names come before the size,
        // and only their indices bound them.
        {"names before the size", R"({"file":"x","format":"stydump","names":[)",
         R"({"index":0,"name":"A"},)",
         "names[32768]: more than 32768 names, one for each index a style can have\n"},
    };
    for (const auto& c : cases) {
        fixture::write_file(folder_ + "/start.json", Bytes(c.start.begin(), c.start.end()));
        fixture::write_file(folder_ + "/item.json", Bytes(c.item.begin(), c.item.end()));
        // yes(1) repeats the item without end; the cut of timeout(1) and the
        // limit of address space only keep a faulty build from the machine.
        const fixture::RunResult result = shell(
            address_limit() + "(cat start.json; yes \"$(cat item.json)\") | timeout 60 /usr/bin/time -f %M -o peak "
            + fixture::stybuild_path() + " -o out.sty -; echo $? > status");
        EXPECT_EQ(read("status"), "1\n") << c.what;
        const std::size_t place = result.err.find(": ", std::string("stybuild: -:").size());
        ASSERT_NE(place, std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(result.err.substr(place + 2), c.message) << c.what;
        EXPECT_FALSE(exists("out.sty")) << c.what;
        if (!address_sanitizer) {
            const std::string peak = read("peak");
            EXPECT_LE(std::stol(peak.substr(peak.rfind('\n', peak.size() - 2) + 1)), 64 * 1024) << c.what;
        }
    }
}

// Gaps before the size, as a tool that sorts the keys writes them: the
// longest file built bounds their number, and gaps over gaps hold each
// byte once, so that an endless stream of them, cut by the test after a
// few seconds, has taken little memory.
TEST_F(StybuildLimits, EndlessGapsBeforeTheSizeTakeLittleMemory) {
    const std::string start = R"({"file":"x","format":"stydump","gaps":[)";
    const std::string gap = R"({"hex":"0000000000","offset":32},)";
    fixture::write_file(folder_ + "/start.json", Bytes(start.begin(), start.end()));
    fixture::write_file(folder_ + "/gap.json", Bytes(gap.begin(), gap.end()));
    const fixture::RunResult result =
        shell(address_limit() + "(cat start.json; yes \"$(cat gap.json)\") | timeout -s INT 5 /usr/bin/time -f %M "
              "-o peak " + fixture::stybuild_path() + " -o out.sty -; echo $? > status");
    EXPECT_EQ(read("status"), "124\n") << result.err;
    EXPECT_FALSE(exists("out.sty"));
    if (!address_sanitizer) {
        const std::string peak = read("peak");
        EXPECT_LE(std::stol(peak.substr(peak.rfind('\n', peak.size() - 2) + 1)), 64 * 1024);
    }
    // A gap past the longest file is refused as it is read.
    const std::string far = R"({"file":"x","format":"stydump","gaps":[{"offset":268435455,"hex":"0000"}]})";
    std::string error;
    built(far, error);
    EXPECT_EQ(error, "doc.json:1:41: gaps[0]: it would reach to byte 268435457; stybuild builds no file longer than "
                     "268435456 bytes");
}

// Ten million gaps, as a document of 410 MB holds them behind the demo's
// structures: refused at the first more than its size holds.
TEST_F(StybuildLimits, TenMillionGapsEndInLittleMemory) {
    std::string document = read("doc.json");
    const std::string gaps = "\"gaps\": []";
    const std::size_t at = document.find(gaps);
    ASSERT_NE(at, std::string::npos);
    fixture::write_file(folder_ + "/start.json", Bytes(document.begin(), document.begin() + at + gaps.size() - 1));
    const std::string gap = R"({"offset": 32, "hex": "0000000000"},)";
    const std::string end = R"({"offset": 32, "hex": "00"}]})";
    fixture::write_file(folder_ + "/gap.json", Bytes(gap.begin(), gap.end()));
    fixture::write_file(folder_ + "/end.json", Bytes(end.begin(), end.end()));
    const fixture::RunResult result = shell(
        address_limit() + "(cat start.json; yes \"$(cat gap.json)\" | head -n 10000000; cat end.json) | "
        "/usr/bin/time -f %M -o peak " + fixture::stybuild_path() + " -o out.sty -; echo $? > status");
    EXPECT_EQ(read("status"), "1\n");
    EXPECT_NE(result.err.find(": gaps[2808]: more gaps than a file of 2808 bytes, its size, can hold"),
              std::string::npos) << result.err;
    EXPECT_FALSE(exists("out.sty"));
    if (!address_sanitizer) {
        const std::string peak = read("peak");
        EXPECT_LE(std::stol(peak.substr(peak.rfind('\n', peak.size() - 2) + 1)), 64 * 1024);
    }
}

}  // namespace
}  // namespace sty
