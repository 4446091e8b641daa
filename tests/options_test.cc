// Choosing what to see: --style in every mode, --english, and the triage
// forms of --check.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include <sty/format/format.h>

#include "corpus.h"
#include "fixture.h"
#include "memory_text.h"
#include "model/model.h"
#include "text/selected.h"
#include "walk/walker.h"

namespace sty {
namespace {

using fixture::Bytes;
using nlohmann::json;

// A folder of this process's own, apart from any other run of the tests.
std::string temporary(const std::string& name) {
    return ::testing::TempDir() + "/options-" + std::to_string(getpid()) + "-" + name;
}

// The text dump of file, whole (chosen null) or of the chosen styles.
std::string dump_of(const Bytes& file, const std::vector<bool>* chosen) {
    std::FILE* in = fixture::stream_of(file);
    std::string text = fixture::memory_text([&](std::FILE* out) {
        DumpContext context = initial_dump_context;
        context.file_name = "t.sty";
        context.stream = in;
        TextSink sink(out, out);
        if (chosen == nullptr) {
            walk_style_file(context, sink);
        } else {
            SelectedTextSink selected(sink, context.style_index, *chosen);
            walk_style_file(context, selected);
        }
    });
    std::fclose(in);
    return text;
}

std::size_t table_styles(const Bytes& file) {
    std::FILE* in = fixture::stream_of(file);
    const FileBytes bytes(in);
    FileLayout layout;
    lay_out(bytes, layout);
    std::fclose(in);
    return layout.entries.size();
}

TEST(ChosenStyles, EachSectionIsTheFullDumpsByteForByte) {
    // The full dump is the head (title and directories) and one section per
    // style; the dump of style i alone is the head and section i. So the
    // sections of the single dumps, put together behind the head, are the
    // full dump, whatever one style's walk did to the stream of the next.
    int files_with_styles = 0;
    for (const auto& [name, file] : fixture::generated_corpus()) {
        const std::size_t count = table_styles(file);
        if (count == 0 || count > 64) continue;
        ++files_with_styles;
        const std::string full = dump_of(file, nullptr);
        std::vector<std::string> singles;
        std::size_t total = 0;
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<bool> chosen(count, false);
            chosen[i] = true;
            singles.push_back(dump_of(file, &chosen));
            total += singles.back().size();
        }
        ASSERT_GE(total, full.size()) << name;
        // With one style, the single dump is the full one.
        const std::size_t head = count == 1 ? 0 : (total - full.size()) / (count - 1);
        std::string joined = full.substr(0, head);
        for (const std::string& single : singles) {
            ASSERT_EQ(single.substr(0, head), joined.substr(0, head)) << name;
            joined += single.substr(head);
        }
        EXPECT_EQ(joined, full) << name;
        std::vector<bool> every(count, true);
        EXPECT_EQ(dump_of(file, &every), full) << name;
    }
    EXPECT_GT(files_with_styles, 100);
}

// A block with no problem of its own: its style's time signature is 4/4.
Bytes quiet_block() {
    Bytes block = fixture::empty_block();
    fixture::put_u8(block, 12, 19);
    return block;
}

// Three styles, two of them named "Pop" (one with trailing blanks), one
// named "1"; style 2 has a volume above 127.
Bytes three_styles() {
    Bytes loud = quiet_block();
    fixture::set_track_sound(loud, 0, 0, 200, 15);
    return fixture::style_file({{"Pop", {0, 0, 0}, 0, quiet_block()},
                                {"1", {0, 0, 0}, 0, loud},
                                {"Pop   ", {0, 0, 0}, 0, quiet_block()}});
}

class StyleOption : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = temporary(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        fixture::write_file(folder_ + "/three.sty", three_styles());
        fixture::write_file(folder_ + "/demo.sty", fixture::demo_file());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    fixture::RunResult run(const std::string& args) const { return fixture::run_stydump_args(args, folder_); }

    // The styles whose sections a text dump shows, as "U1 U3".
    std::string sections(const std::string& args) const {
        const std::string out = run(args).out;
        std::string shown;
        for (std::size_t at = out.find("STYLE DATA U"); at != std::string::npos; at = out.find("STYLE DATA U", at + 1)) {
            if (!shown.empty()) shown.append(" ");
            shown.append(out, at + 11, out.find(':', at) - at - 11);
        }
        return shown;
    }

    std::string folder_;
};

TEST_F(StyleOption, APlaceOrANameChoosesStyles) {
    const struct {
        const char* styles;
        const char* shown;
    } cases[] = {
        {"--style 2", "U2"},
        {"--style U3", "U3"},
        {"--style u1", "U1"},
        {"--style Pop", "U1 U3"},  // every style of the name, trailing blanks aside
        {"--style 1", "U1"},       // a number is a place first, even beside a style named "1"
        {"--style 3 --style 1", "U1 U3"},
        {"--style 2 --style 2", "U2"},
        // The MIDI files' names give a place in two digits; any leading zeros name the same place.
        {"--style U02", "U2"},
        {"--style 003", "U3"},
        {"--style u0001", "U1"},
    };
    for (const auto& c : cases) EXPECT_EQ(sections(std::string(c.styles) + " three.sty"), c.shown) << c.styles;
    // Only the sections are left out: the head is the full dump's.
    const std::string full = run("three.sty").out;
    const std::string one = run("--style 2 three.sty").out;
    EXPECT_EQ(one.substr(0, one.find("STYLE DATA")), full.substr(0, full.find("STYLE DATA")));

    for (const char* wish : {"4", "U0", "0", "U00", "U04", "Rock", "99999999999999999999"}) {
        const fixture::RunResult result = run(std::string("--style '") + wish + "' three.sty");
        EXPECT_EQ(result.out, "") << wish;
        EXPECT_EQ(result.err, std::string("stydump: three.sty has no style ") + wish + "; its styles: U1 Pop, U2 1, U3 Pop\n");
        EXPECT_EQ(result.status, 2) << wish;
    }
    EXPECT_EQ(run("--json --style 4 three.sty").status, 2);
    EXPECT_EQ(run("--midi out --style 4 three.sty").status, 2);
    EXPECT_EQ(run("--check --style 4 three.sty").status, 2);
}

TEST_F(StyleOption, APartialDocumentNamesWhatItLeavesOutAndItsFile) {
    const json whole = json::parse(run("--json demo.sty").out);
    const fixture::RunResult result = run("--json --style 2 demo.sty");
    ASSERT_EQ(result.status, 0) << result.err;
    const json partial = json::parse(result.out);
    const Bytes file = fixture::demo_file();
    const auto crc = crc32(crc32(0L, Z_NULL, 0), file.data(), static_cast<uInt>(file.size()));
    EXPECT_EQ(partial["partial"],
              json::parse(R"({"left_out": [{"index": 0, "name": "PopBallad"}], "crc32": )" + std::to_string(crc) + "}"));
    EXPECT_EQ(partial["size"], file.size());
    ASSERT_EQ(partial["styles"].size(), 1u);
    EXPECT_EQ(partial["styles"][0], whole["styles"][1]);
    for (const char* key : {"header", "names", "table"}) EXPECT_EQ(partial[key], whole[key]) << key;
    EXPECT_FALSE(partial.contains("gaps"));
    EXPECT_FALSE(partial.contains("problems"));
    EXPECT_FALSE(whole.contains("partial"));
    // Every style chosen is still a partial document: it leaves out nothing.
    EXPECT_EQ(json::parse(run("--json --style 1 --style 2 demo.sty").out)["partial"]["left_out"], json::array());
}

TEST_F(StyleOption, MidiFilesOfTheChosenStylesOnly) {
    const fixture::RunResult result = run("--midi out --style 2 demo.sty");
    ASSERT_EQ(result.status, 0) << result.err;
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ + "/out")) {
        const std::string name = entry.path().filename().string();
        if (name == "demo.midi-files.json") continue;
        EXPECT_EQ(name.rfind("demo-U02-", 0), 0u) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 0);
    // The names written, then the list of them, which names the style chosen.
    std::istringstream lines(result.out);
    std::string line;
    for (int i = 0; i < files; ++i) {
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_EQ(line.rfind("demo-U02-", 0), 0u) << line;
    }
    ASSERT_TRUE(std::getline(lines, line));
    EXPECT_EQ(line, "demo.midi-files.json");
    const std::string list = fixture::read_file(folder_ + "/out/demo.midi-files.json");
    EXPECT_NE(list.find("\"styles\": [\"U02\"]"), std::string::npos) << list;
}

TEST_F(StyleOption, CheckOverSeveralFilesNamesAFileThatLacksTheStyle) {
    // Only style 2's problem is left when style 2 is chosen; style 1 alone
    // is sound; demo.sty has no style 3.
    const fixture::RunResult loud = run("--check --style 2 three.sty");
    EXPECT_NE(loud.out.find(": volume: "), std::string::npos);
    EXPECT_EQ(loud.status, 1);
    EXPECT_EQ(run("--check --style 1 three.sty").out, "");
    EXPECT_EQ(run("--check --style 1 three.sty").status, 0);
    const fixture::RunResult both = run("--check --style 3 three.sty demo.sty");
    EXPECT_EQ(both.out,
              "demo.sty: 0x0000: no-such-style: no style 3 in the file; its styles: U1 PopBallad, U2 JazzWaltz\n");
    EXPECT_EQ(both.status, 1);
    EXPECT_EQ(run("--check --summary --style 3 three.sty demo.sty").out,
              "three.sty: sound\ndemo.sty: 1 problem (1 structural, 0 values)\n");
    // A problem of the header belongs to no style and concerns them all.
    Bytes two_names = three_styles();
    fixture::put_i32(two_names, 20, 20);
    fixture::write_file(folder_ + "/names.sty", two_names);
    EXPECT_EQ(run("--check --style 1 names.sty").out,
              "names.sty: 0x0014: name-count: the name list counts 2 styles, the style table 3\n");
}

TEST(EnglishNames, BForHInNotesKeysAndChords) {
    for (int n = -13; n < 140; ++n) {
        const auto v = static_cast<std::int16_t>(n);
        EXPECT_STREQ(note_text_in(v, NoteNaming::german), std::string(note_text(v)).c_str());
        EXPECT_STREQ(key_text_in(v, NoteNaming::german), std::string(key_text(v)).c_str());
        std::string german = note_octave_text(v, note_octave_offset);
        std::string english = note_octave_text_in(v, note_octave_offset, NoteNaming::english);
        if (german[0] == 'H') german[0] = 'B';
        EXPECT_EQ(english, german) << n;
        german = key_text(v);
        if (german[0] == 'H') german[0] = 'B';
        EXPECT_EQ(std::string(key_text_in(v, NoteNaming::english)), german) << n;
    }
    EXPECT_STREQ(note_text_in(11, NoteNaming::english), "B");
    EXPECT_STREQ(key_text_in(23, NoteNaming::english), "Bm");
    const std::string german_chord = chord_text(0, 0, 11, 11);
    EXPECT_EQ(german_chord.find('B'), std::string::npos);
    std::string expected = german_chord;
    for (char& c : expected) {
        if (c == 'H') c = 'B';
    }
    EXPECT_EQ(std::string(chord_text_in(0, 0, 11, 11, NoteNaming::english)), expected);
}

TEST(EnglishNames, TheDumpAndTheDocumentNameBWhereTheyNamedH) {
    // A key of H minor and the notes H3 and H4 in the dump's fast path.
    Bytes block = fixture::empty_block();
    fixture::set_chordvar(block, 0, 23, 4);
    const Bytes run = fixture::events({fixture::note_event(0, 59, 100, 48), fixture::note_event(96, 71, 100, 48),
                                       fixture::note_event(192, 60, 100, 48)});
    const Bytes file = fixture::style_file({{"Keys", {0, 0, 0}, 0, fixture::style_data(block, {run})}});
    const std::string german = fixture::run_stydump_args_on(file, "test.sty").out;
    const fixture::RunResult english = fixture::run_stydump_args_on(file, "--english test.sty");
    std::string expected = german;
    for (const char* from : {"Key=Hm\n", "H3 ", "H4 "}) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected[at + (from[0] == 'K' ? 4 : 0)] = 'B';
    }
    EXPECT_EQ(english.out, expected);
    EXPECT_EQ(english.status, 0);

    const json document = json::parse(fixture::run_stydump_args_on(file, "--json --english test.sty").out);
    const json& style = document["styles"][0];
    EXPECT_EQ(style["chord_variations"][0]["key_text"], "Bm");
    EXPECT_EQ(style["chord_sequences"][0]["events"][0]["note_text"], "B3");
    EXPECT_EQ(style["chord_sequences"][0]["events"][2]["note_text"], "C4");
    const json plain = json::parse(fixture::run_stydump_args_on(file, "--json test.sty").out);
    EXPECT_EQ(plain["styles"][0]["chord_variations"][0]["key_text"], "Hm");
}

// A style with count runs of 3 bytes: a run-length problem each.
Bytes short_runs(int count) {
    std::vector<Bytes> runs(static_cast<std::size_t>(count), Bytes{0x00, 0x90, 0x00});
    return fixture::style_file({{"Short", {0, 0, 0}, 0, fixture::style_data(quiet_block(), runs)}});
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(CheckTriage, TwentyProblemsOfACodeAndACountOfTheRest) {
    const std::string dir = temporary("triage");
    std::filesystem::create_directories(dir);
    fixture::write_file(dir + "/many.sty", short_runs(25));
    fixture::write_file(dir + "/few.sty", short_runs(20));
    fixture::write_file(dir + "/good.sty", fixture::demo_file());

    const fixture::RunResult all = fixture::run_stydump_args("--check --all many.sty", dir);
    std::vector<std::string> every;
    for (const std::string& line : lines_of(all.out)) {
        if (line.find(": run-length: ") != std::string::npos) every.push_back(line);
    }
    ASSERT_EQ(every.size(), 25u) << all.out;
    const std::vector<std::string> cut = lines_of(fixture::run_stydump_args("--check many.sty", dir).out);
    const std::vector<std::string> whole = lines_of(all.out);
    ASSERT_EQ(cut.size(), whole.size() - 4);
    // The first 20 as they were, then one line at the 21st's offset.
    std::size_t run_lines = 0;
    for (std::size_t i = 0; i < cut.size(); ++i) {
        if (cut[i].find(": run-length: ") == std::string::npos) {
            EXPECT_EQ(cut[i], whole[i]);
            continue;
        }
        if (++run_lines <= 20) {
            EXPECT_EQ(cut[i], whole[i]);
        } else {
            const std::string prefix = every[20].substr(0, every[20].find(": run-length: ") + 14);
            EXPECT_EQ(cut[i], prefix + "5 more left out (--all lists them)");
        }
    }
    EXPECT_EQ(run_lines, 21u);
    EXPECT_EQ(fixture::run_stydump_args("--check few.sty", dir).out,
              fixture::run_stydump_args("--check --all few.sty", dir).out);

    const fixture::RunResult summary = fixture::run_stydump_args("--check --summary good.sty many.sty", dir);
    EXPECT_EQ(summary.out, "good.sty: sound\nmany.sty: " + std::to_string(whole.size()) + " problems (" +
                               std::to_string(whole.size()) + " structural, 0 values)\n");
    EXPECT_EQ(summary.status, 1);
    const fixture::RunResult files = fixture::run_stydump_args("--check --files good.sty many.sty few.sty", dir);
    EXPECT_EQ(files.out, "many.sty\nfew.sty\n");
    EXPECT_EQ(files.status, 1);
    const fixture::RunResult sound = fixture::run_stydump_args("--check --files good.sty", dir);
    EXPECT_EQ(sound.out, "");
    EXPECT_EQ(sound.status, 0);
    std::filesystem::remove_all(dir);
}

TEST(CheckTriage, ASummaryCountsValuesApartWithTheirPlurals) {
    const std::string dir = temporary("summary");
    std::filesystem::create_directories(dir);
    fixture::write_file(dir + "/loud.sty", three_styles());
    Bytes louder = quiet_block();
    fixture::set_track_sound(louder, 0, 0, 200, 15);
    fixture::set_track_sound(louder, 1, 0, 201, 15);
    fixture::write_file(dir + "/louder.sty", fixture::style_file({{"L", {0, 0, 0}, 0, louder}}));
    EXPECT_EQ(fixture::run_stydump_args("--check --summary loud.sty louder.sty", dir).out,
              "loud.sty: 1 problem (0 structural, 1 value)\nlouder.sty: 2 problems (0 structural, 2 values)\n");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sty
