// The HTML page: how texts from the file and the command line are escaped
// for each place on the page, how much of a range it shows in hex, and the
// --html mode's usage.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sty/record/record.h>

#include "fixture.h"
#include "html/html.h"
#include "test_folder.h"

namespace sty {
namespace {

using fixture::Bytes;

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string page_of(const Bytes& bytes, const char* name) {
    std::FILE* stream = fixture::stream_of(bytes);
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(write_html(stream, name, out));
    std::fclose(stream);
    std::string page(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(page.data(), 1, page.size(), out), page.size());
    std::fclose(out);
    return page;
}

TEST(HtmlEscaping, EveryTextIsEscapedForWhereItGoes) {
    const struct {
        std::string bytes;
        const char* shown;
        const char* html;
        const char* script;
    } cases[] = {
        {"</script>", "</script>", "&lt;/script&gt;", R"("\u003c/script\u003e")"},
        {"<img src=x", "<img src=x", "&lt;img src=x", R"("\u003cimg src=x")"},
        {"\"><b>x</b>", "\"><b>x</b>", "&quot;&gt;&lt;b&gt;x&lt;/b&gt;", R"("\"\u003e\u003cb\u003ex\u003c/b\u003e")"},
        {"\"><svg onload=alert(1)>.sty", "\"><svg onload=alert(1)>.sty",
         "&quot;&gt;&lt;svg onload=alert(1)&gt;.sty", R"("\"\u003e\u003csvg onload=alert(1)\u003e.sty")"},
        {"a'b&c\\d", "a'b&c\\d", "a&#39;b&amp;c\\d", R"("a'b\u0026c\\d")"},
        {"<!--", "<!--", "&lt;!--", R"("\u003c!--")"},
        // Bytes that are no printable ASCII show as their codes, in every place.
        {std::string("\x00\x1b\n\x7f\xc3\xa9", 6), "\\x00\\x1B\\x0A\\x7F\\xC3\\xA9",
         "\\x00\\x1B\\x0A\\x7F\\xC3\\xA9", R"("\\x00\\x1B\\x0A\\x7F\\xC3\\xA9")"},
    };
    for (const auto& c : cases) {
        const std::string shown = shown_text(c.bytes);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(html_escaped(shown), c.html) << c.shown;
        EXPECT_EQ(script_string(shown), c.script) << c.shown;
    }
}

TEST(HtmlEscaping, MarkupInNamesAndTheFileNameNeverReachesThePage) {
    // The last name opens a comment and ends a line of the script (U+2028).
    const Bytes file = fixture::style_file({{"</script>", {0, 0, 0}, 0, fixture::empty_block()},
                                            {"<img src=x", {0, 0, 0}, 0, fixture::empty_block()},
                                            {"\"><b>x</b>", {0, 0, 0}, 0, fixture::empty_block()},
                                            {"<!--\xE2\x80\xA8-->", {0, 0, 0}, 0, fixture::empty_block()}});
    const std::string page = page_of(file, "\"><svg onload=alert(1)>.sty");
    for (const char* markup : {"<img", "<b>", "<svg", "onload=alert(1)>", "<!--", "\xE2\x80\xA8"}) {
        EXPECT_EQ(count(page, markup), 0u) << markup;
    }
    EXPECT_EQ(count(page, "\"\\u003c!--\\\\xE2\\\\x80\\\\xA8--\\u003e\""), 2u);  // the names and the style
    // Every script element ends where the page ends it, and nowhere else.
    EXPECT_EQ(count(page, "</script"), count(page, "<script"));
    EXPECT_EQ(count(page, "&lt;/script&gt;"), 1u);          // the overview's name cell
    EXPECT_EQ(count(page, "\\u003c/script\\u003e"), 2u);    // the names and the style in the map's data
    EXPECT_EQ(count(page, "&quot;&gt;&lt;svg onload=alert(1)&gt;.sty"), 2u);  // the title and the heading
}

TEST(HtmlPage, AHexViewHoldsAtMostTheFirstBytesOfARange) {
    Bytes file = fixture::style_file({{"Gap", {0, 0, 0}, 0, fixture::empty_block()}});
    const std::size_t gap_at = file.size();
    fixture::append(file, Bytes(html_hex_limit + 1000, 0xA5));
    const std::string page = page_of(file, "gap.sty");
    std::string shown;
    for (std::size_t i = 0; i < html_hex_limit; ++i) shown += "A5";
    EXPECT_NE(page.find(fixture::concat("[", std::to_string(gap_at), ",", std::to_string(html_hex_limit + 1000),
                                        ",6,-1,\"gap\",1]")),
              std::string::npos);
    EXPECT_NE(page.find("\"" + shown + "\""), std::string::npos);
    EXPECT_EQ(page.find(shown + "A5"), std::string::npos);
}

// The names the page shows for notes are the dump's own, whole, in the
// naming asked for; --style keeps the rolls of the chosen styles alone.
TEST(HtmlMode, NamesAndStylesAsAsked) {
    const Bytes demo = fixture::demo_file();
    const std::string german = fixture::run_stydump_args_on(demo, "--html test.sty").out;
    const std::string english = fixture::run_stydump_args_on(demo, "--html --english test.sty").out;
    EXPECT_NE(german.find("\"notes\":[\"C-1\",\"C#-1\","), std::string::npos);
    EXPECT_NE(german.find(",\"H3\","), std::string::npos);
    EXPECT_EQ(english.find(",\"H3\","), std::string::npos);
    EXPECT_NE(english.find(",\"B3\","), std::string::npos);
    const fixture::RunResult second = fixture::run_stydump_args_on(demo, "--html --style 2 test.sty");
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(count(second.out, "id=\"sty-s"), 1u);
    EXPECT_NE(second.out.find("id=\"sty-s1\""), std::string::npos);
    EXPECT_EQ(count(german, "id=\"sty-s"), 2u);
}

// Styles that read the block and runs of the first name it, as the JSON's
// views do, rather than repeat its runs as views with no note; chosen alone,
// a style that reads another's keeps its runs.
TEST(HtmlMode, StylesSharingABlockNameTheStyleThatHoldsIt) {
    const Bytes run = fixture::events({fixture::note_event(0, 60, 50, 12), fixture::end_track_event(0)});
    std::vector<fixture::StyleSpec> styles(3, {"Zero", {0, 0, 0}, 0, {}, 0});
    styles[0].data = fixture::style_data(fixture::empty_block(), {run});
    const Bytes file = fixture::style_file(styles);
    const std::string page = fixture::run_stydump_args_on(file, "--html test.sty").out;
    EXPECT_NE(page.find("id=\"sty-s1\">{\"held_by\":0}</script>"), std::string::npos);
    EXPECT_NE(page.find("id=\"sty-s2\">{\"held_by\":0}</script>"), std::string::npos);
    EXPECT_EQ(count(page, "\"label\":\"Var1 CV1 DRUM\",\"range\""), 1u);
    const std::string second = fixture::run_stydump_args_on(file, "--html --style 2 test.sty").out;
    EXPECT_EQ(second.find("{\"held_by\""), std::string::npos);
    EXPECT_NE(second.find("id=\"sty-s1\">{\"variations\":[\n[0,\"Var1 CV1\",[{\"part\":0,\"label\":\"Var1 CV1 DRUM\","),
              std::string::npos);
}

// The page's policy forbids every request, so that its player fetches
// nothing; it plays with WebAudio's native nodes, which need no module.
TEST(HtmlPage, ThePolicyForbidsEveryRequest) {
    const std::string page = fixture::run_stydump_args_on(fixture::demo_file(), "--html test.sty").out;
    EXPECT_EQ(count(page, "Content-Security-Policy"), 1u);
    EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                        "style-src 'unsafe-inline'; script-src 'unsafe-inline'\">"),
              std::string::npos);
    for (const char* request : {"audioWorklet", "AudioWorklet", "fetch(", "XMLHttpRequest", "import(", "src=\"http"}) {
        EXPECT_EQ(page.find(request), std::string::npos) << request;
    }
}

// The object of the run labelled label in the page's data, up to its end.
std::string run_data(const std::string& page, const std::string& label) {
    const std::size_t at = page.find("\"label\":\"" + label + "\",\"range\"");
    if (at == std::string::npos) return "";
    return page.substr(at, page.find('}', at) - at);
}

// What the player plays is what the MIDI export plays: a note cut where the
// next of its pitch begins, a double at the same tick left out, a tie cut at
// the run's bar line, a note of no length one tick long; the volume, pan,
// sustain and pitch events that MIDI's range holds, and no other; END TRACK
// at the run's end; each part's mix as CC 7 and CC 10 carry it, and whether
// it plays on channel 10.
TEST(HtmlPage, ThePlayerPlaysWhatTheMidiExportPlays) {
    constexpr std::uint8_t tact_4_4 = 19;
    Bytes block = fixture::empty_block();
    fixture::put_u8(block, StyleBlock::tact, tact_4_4);
    fixture::set_track_sound(block, 0, 0x0000, 110, 15);
    fixture::set_track_sound(block, 2, 0x0021, 100, 0);
    fixture::set_track_sound(block, 3, 0x0200, 200, 31);
    std::vector<Bytes> runs(4);
    runs[2] = fixture::events({fixture::measure_event(0, tact_4_4, -1, true), fixture::note_event(0, 40, 100, 200),
                               fixture::note_event(96, 40, 100, 48), fixture::note_event(96, 40, 90, 30),
                               fixture::note_event(300, 43, 100, 400), fixture::note_event(320, 45, 100, 0),
                               fixture::kind_event(0x40, 0, 7, 90), fixture::kind_event(0x40, 10, 10, 20),
                               fixture::kind_event(0x40, 20, 64, 127), fixture::kind_event(0x40, 30, 1, 64),
                               fixture::kind_event(0x40, 40, 7, 200), fixture::kind_event(0x10, 50, 0, 80),
                               fixture::end_track_event(0)});
    runs[3] = fixture::events({fixture::note_event(0, 36, 100, 24)});
    const Bytes file = fixture::style_file({{"Play", {0, 0, 0}, 0, fixture::style_data(block, runs)}});
    const std::string page = fixture::run_stydump_args_on(file, "--html test.sty").out;
    const std::string bass = run_data(page, "Var1 CV1 BASS");
    // A mark's text is the dump's line; a marker that repeats the signature
    // in force changes none, as in the MIDI file.
    EXPECT_NE(bass.find(",\"marks\":[[0,\"  MEASURE 1 at beat of 4/4  (start)\"]"), std::string::npos) << bass;
    EXPECT_NE(bass.find(",[384,\"** END TRACK ** 0\"]],\"bars\":[[0,384,96]],\"end\":384,"
                        "\"cut\":[[0,96],[2,0],[3,84],[4,1]],"
                        "\"sound\":[[0,7,90],[10,10,20],[20,64,127],[50,-1,10240]]"),
              std::string::npos)
        << bass;
    // ACC1 plays a drum kit, with a volume and a pan that MIDI has no value for.
    EXPECT_NE(page.find("id=\"sty-s0\">{\"mix\":[[110,64,1,-1],[0,1,0,-1],[100,1,0,-1],[-1,-1,1,-1],[0,1,0,-1],"
                        "[0,1,0,-1]],\n\"variations\":["),
              std::string::npos);
    // With --programs, a part's General MIDI program, from 0.
    const std::string folder = fixture::test_folder("html-programs");
    std::filesystem::create_directories(folder);
    fixture::write_file(folder + "/test.sty", file);
    const std::string map = "{\"A52\": 34}";
    fixture::write_file(folder + "/map.json", Bytes(map.begin(), map.end()));
    const fixture::RunResult mapped = fixture::run_stydump_args("--programs map.json --html test.sty", folder);
    EXPECT_EQ(mapped.status, 0) << mapped.err;
    EXPECT_NE(mapped.out.find("{\"mix\":[[110,64,1,-1],[0,1,0,-1],[100,1,0,33],"), std::string::npos);
    // A map with a fault writes no page.
    const std::string bad = "{\"A52\": 0}";
    fixture::write_file(folder + "/map.json", Bytes(bad.begin(), bad.end()));
    const fixture::RunResult faulty = fixture::run_stydump_args("--html --programs map.json test.sty", folder);
    EXPECT_EQ(faulty.out, "");
    EXPECT_EQ(faulty.err, "stydump: map.json:1:9: the program of A52 is 0, not one of 1 to 128\n");
    EXPECT_EQ(faulty.status, 1);
    std::filesystem::remove_all(folder);
}

// The value of the first control change to controller in a MIDI file's
// bytes, or -1.
int first_control(const std::string& midi, std::uint8_t controller) {
    for (std::size_t i = 0; i + 2 < midi.size(); ++i) {
        const auto status = static_cast<std::uint8_t>(midi[i]);
        if ((status & 0xF0u) == 0xB0u && static_cast<std::uint8_t>(midi[i + 1]) == controller) {
            return static_cast<std::uint8_t>(midi[i + 2]);
        }
    }
    return -1;
}

// Every pan and a range of volumes as the page gives them to its player are
// those the MIDI export sends as CC 10 and CC 7, part by part.
TEST(HtmlPage, EachPartsMixIsTheMidiExports) {
    constexpr int pans = 31;
    constexpr int parts = StyleBlock::part_count;
    constexpr const char* part_names[] = {"DRUM", "PERC", "BASS", "ACC1", "ACC2", "ACC3"};
    std::vector<fixture::StyleSpec> styles;
    for (int first = 0; first < pans; first += parts) {
        Bytes block = fixture::empty_block();
        std::vector<Bytes> runs(parts);
        for (int part = 0; part < parts; ++part) {
            const int pan = std::min(first + part, pans - 1);
            fixture::set_track_sound(block, part, 0x0021, static_cast<std::uint8_t>(4 * (first + part)),
                                     static_cast<std::uint8_t>(pan));
            runs[static_cast<std::size_t>(part)] = fixture::events({fixture::note_event(0, 60, 100, 24)});
        }
        styles.push_back({"Mix", {0, 0, 0}, 0, fixture::style_data(block, runs)});
    }
    const Bytes file = fixture::style_file(styles);
    const std::string folder = fixture::test_folder("html-mix");
    std::filesystem::create_directories(folder);
    fixture::write_file(folder + "/test.sty", file);
    const fixture::RunResult page = fixture::run_stydump_args("--html test.sty", folder);
    ASSERT_EQ(fixture::run_stydump_args("--midi out test.sty", folder).status, 0);
    for (std::size_t style = 0; style < styles.size(); ++style) {
        const std::string data = "id=\"sty-s" + std::to_string(style) + "\">{\"mix\":[";
        const std::size_t at = page.out.find(data);
        ASSERT_NE(at, std::string::npos) << style;
        std::string expected;
        for (int part = 0; part < parts; ++part) {
            const std::string midi = fixture::read_file(folder + "/out/test-U" + (style < 9 ? "0" : "") + std::to_string(style + 1) +
                                                        "-Var1-CV1-" + part_names[part] + ".mid");
            expected += fixture::concat(part == 0 ? "[" : ",[", std::to_string(first_control(midi, 7)), ",",
                                        std::to_string(first_control(midi, 10)), ",", part == 0 ? "1" : "0", ",-1]");
        }
        EXPECT_EQ(page.out.substr(at + data.size(), expected.size() + 1), expected + "]") << style;
    }
    std::filesystem::remove_all(folder);
}

// A file that is no style file is tested with the JSON mode's.
TEST(HtmlMode, TakesOneFile) {
    const struct {
        const char* args;
        const char* complaint;
    } cases[] = {
        {"--html", "stydump: no file given\nusage: stydump "},
        {"--html a.sty b.sty", "stydump: one file at a time, but for --check\nusage: stydump "},
    };
    for (const auto& c : cases) {
        const fixture::RunResult usage = fixture::run_stydump_args(c.args);
        EXPECT_EQ(usage.out, "") << c.args;
        EXPECT_EQ(usage.err.rfind(c.complaint, 0), 0u) << usage.err;
        EXPECT_EQ(usage.status, 2) << c.args;
    }
}

}  // namespace
}  // namespace sty
