// The problems of damaged files, and the --check and --json modes of the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <sty/dump.h>
#include <sty/record/record.h>

#include "corpus.h"
#include "expected.h"
#include "fixture.h"
#include "test_folder.h"
#include "format/printed.h"
#include "json/check.h"
#include "json/json.h"
#include "memory_text.h"
#include "model/model.h"
#include "model/report.h"
#include "model/selection.h"

namespace sty {
namespace {

using fixture::Bytes;

// The codes that --check gives for a file, in any order.
std::set<std::string> codes_of(const Bytes& file) {
    const fixture::RunResult result = fixture::run_stydump_args_on(file, "--check test.sty");
    std::set<std::string> codes;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t code = line.find(": ", line.find(": 0x") + 2) + 2;
        codes.insert(line.substr(code, line.find(": ", code) - code));
    }
    return codes;
}

Bytes one_style(Bytes data, int len = -1) {
    return fixture::style_file({{"One", {0, 0, 0}, 0, std::move(data), len}});
}

// A block whose patterns and style tact have signatures, so that only the
// damage of each case shows.
Bytes quiet_block() {
    Bytes block = fixture::empty_block();
    fixture::put_u8(block, 12, 19);
    return block;
}

TEST(Problems, EachDamageHasItsCode) {
    Bytes wrapped = fixture::wrapping_block();
    fixture::put_u8(wrapped, 12, 19);
    wrapped.resize(0x0500 + 8, 0x11);
    Bytes odd = quiet_block();
    std::vector<std::uint16_t> words(317, 0x049A);
    words[0] = 0x0490;
    words[1] = 0x0496;
    fixture::set_offsets(odd, words);
    odd.resize(0x049A, 0);
    Bytes in_block = quiet_block();
    fixture::set_offset(in_block, 0, 0x0400);
    Bytes loud = quiet_block();
    fixture::set_track_sound(loud, 2, 0x0340, 200, 40);
    fixture::put_u8(loud, 10, 7);
    fixture::set_chordvar(loud, 0, 30, 4);
    fixture::put_u8(loud, 12, 0);
    Bytes names_only = fixture::header(32, 30, 62, 12);
    fixture::put_text(names_only, 32, "OneTwoThre");
    const struct {
        const char* what;
        Bytes file;
        std::set<std::string> codes;
    } cases[] = {
        {"a sound style", one_style(quiet_block()), {}},
        {"a wrapped run", one_style(wrapped), {"offset-order", "run-past-style", "run-past-end"}},
        {"runs of 6 and 4 bytes", one_style(odd), {"run-length"}},
        {"a run inside the block", one_style(in_block), {"run-in-block", "overlap"}},
        {"bytes left at the end", one_style(fixture::truncated(quiet_block(), 1168), 1173),
         {"style-end", "style-past-end"}},
        {"a block cut short", one_style(fixture::truncated(quiet_block(), 1000), 1168),
         {"block-cut", "style-end", "style-past-end"}},
        {"len 0", one_style(quiet_block(), 0), {"style-end"}},
        {"odd values", one_style(loud), {"volume", "pan", "program", "author", "key", "tact"}},
        {"names without a table", names_only, {"name-count", "names-past-end", "table-cut"}},
        {"negative directories", fixture::header(-100, 25, -6, -7), {"negative-position", "name-list-size",
                                                                     "name-count", "table-size"}},
    };
    for (const auto& c : cases) EXPECT_EQ(codes_of(c.file), c.codes) << c.what;
}

// A count of one takes the singular ("1 byte", "1 style", "1 entry"), and
// labels are plain words.
TEST(Problems, SentencesCountOneInTheSingularAndLabelInPlainWords) {
    // Run 0 of one byte or of three, the style's data ending with it and
    // the file going on, so that its last event is read past them.
    const auto short_run = [](std::uint16_t length) {
        Bytes block = quiet_block();
        std::vector<std::uint16_t> words(317, static_cast<std::uint16_t>(0x0490 + length));
        words[0] = 0x0490;
        fixture::set_offsets(block, words);
        block.resize(0x0490 + 4, 0);
        return one_style(block, 0x0490 + length);
    };
    Bytes odd_key = quiet_block();
    fixture::set_chordvar(odd_key, 7, 30, 4);
    Bytes one_name = fixture::header(32, 10, 42, 12);
    fixture::put_text(one_name, 32, "One");
    const struct {
        const char* what;
        Bytes file;
        std::vector<std::string> sentences;
    } cases[] = {
        {"a run of 1 byte", short_run(1),
         {"Var1 CV1 DRUM of style U1 is 1 byte long, no multiple of 4", "style U1 reads 3 bytes past the end"}},
        {"a run of 3 bytes", short_run(3),
         {"Var1 CV1 DRUM of style U1 is 3 bytes long", "style U1 reads 1 byte past the end"}},
        {"a key of 30", one_style(odd_key), {"the key byte 30 of Var2 CV2 in style U1 is past the 24 keys"}},
        {"a file of 1 byte", Bytes{0x4B}, {"the file holds 1 byte, fewer than the 32 of a header"}},
        {"1 name, 2 entries", one_name, {"the name list counts 1 style, the style table 2",
                                         "the style table ends with the file after 0 of its 2 entries"}},
    };
    for (const auto& c : cases) {
        const std::string out = fixture::run_stydump_args_on(c.file, "--check test.sty").out;
        for (const std::string& sentence : c.sentences) EXPECT_NE(out.find(sentence), std::string::npos) << c.what << "\n" << out;
    }
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// What a stream function writes of a file.
template <typename Write>
std::string written(const Bytes& file, Write write) {
    std::FILE* in = fixture::stream_of(file);
    std::string text = fixture::memory_text([&](std::FILE* out) { write(in, out); });
    std::fclose(in);
    return text;
}

TEST(Problems, EveryMarkOfTheDumpIsAProblem) {
    // Each "?error" of the dump is an offset-order problem and each
    // correction line a style-end problem; each closing BEL line is a
    // run-length problem (which also names the runs the file cuts before
    // their BEL). Positions that come out negative make the dump read from
    // elsewhere, so those files only count the problem itself.
    for (const auto& [name, file] : fixture::generated_corpus()) {
        const std::string dump = written(file, [](std::FILE* in, std::FILE* out) {
            dump_stream(in, "t.sty", out, out);
        });
        const std::string check = written(file, [](std::FILE* in, std::FILE* out) { check_stream(in, "t", out); });
        if (check.find(": negative-position: ") != std::string::npos) continue;
        EXPECT_EQ(count_of(check, ": offset-order: "), count_of(dump, "?error")) << name;
        EXPECT_EQ(count_of(check, ": style-end: "), count_of(dump, "KORREKTUR")) << name;
        const std::size_t styles = std::min(dump.find("STYLE DATA"), dump.size());
        EXPECT_GE(count_of(check, ": run-length: "), count_of(dump.substr(styles), "\n\a\n")) << name;
    }
}

TEST(CheckMode, ALineAProblemAndAStatusForTheCollection) {
    const std::string dir = fixture::test_folder("check");
    std::filesystem::create_directories(dir);
    fixture::write_file(dir + "/good.sty", fixture::demo_file());
    fixture::write_file(dir + "/cut.sty", fixture::truncated(fixture::demo_file(), 1300));
    fixture::write_file(dir + "/none.sty", Bytes{'K', 'O', 'R'});

    const fixture::RunResult good = fixture::run_stydump_args("--check good.sty", dir);
    EXPECT_EQ(good.out, "");
    EXPECT_EQ(good.status, 0);

    const fixture::RunResult all = fixture::run_stydump_args("--check good.sty cut.sty none.sty missing.sty", dir);
    EXPECT_EQ(all.out.find("good.sty"), std::string::npos);
    EXPECT_NE(all.out.find("cut.sty: 0x05E0: style-end: the dump of style U1 stops 20 bytes before the end of its data\n"), std::string::npos) << all.out;
    EXPECT_NE(all.out.find("none.sty: 0x0000: header-cut: the file holds 3 bytes, fewer than the 32 of a header\n"),
              std::string::npos);
    EXPECT_EQ(all.err, "missing.sty: No such file or directory\n");
    EXPECT_EQ(all.status, 1);

    EXPECT_EQ(fixture::run_stydump_args("--check", dir).status, 2);
    std::filesystem::remove_all(dir);
}

// The corpus file of that name.
Bytes corpus_file(const std::string& wanted) {
    for (auto& [name, file] : fixture::generated_corpus()) {
        if (name == wanted) return file;
    }
    ADD_FAILURE() << wanted << " is no longer in the corpus";
    return {};
}

// A damaged corpus file of two styles: run Fill1 CV1 ACC1 of U1 wraps to
// 57344 bytes and starts past the end of the file; Fill1 CV1 BASS of U1
// runs over U2's bytes, which U2 holds; U2's last pattern wraps too.
TEST(CheckStyle, AStyleHasTheProblemsThatNameItOrTouchItsBytes) {
    const std::string dir = fixture::test_folder("check-style");
    std::filesystem::create_directories(dir);
    fixture::write_file(dir + "/f.sty", corpus_file("demo-flip-3.sty"));
    const std::string bass = "f.sty: 0x05B8: run-past-style: Fill1 CV1 BASS of style U1 reaches 8132 bytes past the end "
                             "of the style's data";
    const std::string bass_end = "f.sty: 0x05B8: run-past-end: Fill1 CV1 BASS of style U1 reaches past the end of the file";
    const std::string bass_over = "f.sty: 0x05B8: overlap: Fill1 CV1 BASS of style U1 covers bytes that another structure holds";
    const std::string into_u2 = "; it reaches into the bytes of style U2\n";
    const std::string u2 =
        "f.sty: 0x0A82: offset-order: offset 0504 (the end offset) of style U2 is smaller than the one before it, 4504: "
        "the run before it wraps to 49152 bytes\n"
        "f.sty: 0x0AF8: run-past-style: Pattern 98 of style U2 reaches 16384 bytes past the end of the style's data\n"
        "f.sty: 0x0AF8: run-past-end: Pattern 98 of style U2 reaches past the end of the file\n"
        "f.sty: 0x0AF8: style-end: the dump of style U2 reads 16384 bytes past the end of its data\n";
    const std::string u2_far =
        "f.sty: 0x4AF8: run-past-style: Pattern 99 of style U2 reaches 49152 bytes past the end of the style's data\n"
        "f.sty: 0x4AF8: run-past-end: Pattern 99 of style U2 reaches past the end of the file\n";
    const std::string acc1 =
        "f.sty: 0x25B8: run-past-style: Fill1 CV1 ACC1 of style U1 reaches 57344 bytes past the end of the style's data\n"
        "f.sty: 0x25B8: run-past-end: Fill1 CV1 ACC1 of style U1 reaches past the end of the file\n";
    const std::string u1_order =
        "f.sty: 0x03DE: offset-order: offset 0578 (Fill1 CV1 ACC2) of style U1 is smaller than the one before it, "
        "2578: the run before it wraps to 57344 bytes\n";
    const struct {
        const char* args;
        std::string out;
    } cases[] = {
        // U1's run over U2's bytes is U2's too, and says why; U1's wrapped
        // run, which lies past the file and touches no byte of U2, is not.
        {"--check --style 2 f.sty", bass + into_u2 + bass_end + into_u2 + bass_over + into_u2 + u2 + u2_far},
        // U2's runs past the end of the file touch none of U1's bytes.
        {"--check --style 1 f.sty", u1_order + bass + "\n" + bass_end + "\n" + bass_over + "\n" + acc1},
        {"--check --style 1 --style 2 f.sty", fixture::run_stydump_args("--check f.sty", dir).out},
        {"--check --summary --style 2 f.sty", "f.sty: 9 problems (9 structural, 0 values)\n"},
        {"--check --files --style 1 f.sty", "f.sty\n"},
    };
    for (const auto& c : cases) {
        const fixture::RunResult result = fixture::run_stydump_args(c.args, dir);
        EXPECT_EQ(result.out, c.out) << c.args;
        EXPECT_EQ(result.err, "") << c.args;
        EXPECT_EQ(result.status, 1) << c.args;
    }
    std::filesystem::remove_all(dir);
}

// What --check --all --style N prints of a laid out file, in memory.
std::string checked_style(const FileLayout& layout, int place, const char* file_name = "t") {
    StyleSelection selection;
    CheckChoice choice;
    choice.all = true;
    choice.unmet = select_styles(layout, {std::to_string(place)}, selection);
    choice.chosen = &selection.chosen;
    return fixture::memory_text([&](std::FILE* out) { print_check(layout, file_name, out, choice); });
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The codes of the header's and the directories' problems, which every
// choice of styles lists.
bool is_the_files_own(const std::string& line) {
    for (const char* code : {": header-cut: ", ": not-a-style-file: ", ": name-list-size: ", ": name-count: ",
                             ": table-size: ", ": table-cut: ", ": names-past-end: ", ": negative-position: ",
                             ": overlap: name "}) {
        if (line.find(code) != std::string::npos) return true;
    }
    return false;
}

// Whether a sentence names style place (1-based) as its subject.
bool names_style(const std::string& line, int place) {
    const std::string number = std::to_string(place);
    for (const std::string& name : {"style U" + number, "entry " + number + " of", "name " + number + " "}) {
        for (std::size_t at = line.find(name); at != std::string::npos; at = line.find(name, at + 1)) {
            const std::size_t after = at + name.size();
            if (after == line.size() || !std::isdigit(static_cast<unsigned char>(line[after]))) return true;
        }
    }
    return false;
}

// Over the whole corpus: each style's list is made of lines of the whole
// list, each of them naming the style or saying whose bytes it touches,
// and together the styles' lists leave out no problem of the file.
TEST(CheckStyle, TheStylesListsTogetherAreTheWholeList) {
    std::size_t touched = 0;
    for (const auto& [name, file] : fixture::generated_corpus()) {
        FileLayout layout;
        if (!lay_out(FileBytes(std::span<const std::uint8_t>(file)), layout) || layout.entries.empty()) continue;
        CheckChoice every;
        every.all = true;
        const std::vector<std::string> whole =
            lines_of(fixture::memory_text([&](std::FILE* out) { print_check(layout, "t", out, every); }));
        const std::set<std::string> whole_set(whole.begin(), whole.end());
        std::set<std::string> together;
        for (int place = 1; place <= static_cast<int>(layout.entries.size()); ++place) {
            const std::string suffix = "; it ";
            for (std::string line : lines_of(checked_style(layout, place))) {
                const std::size_t why = line.rfind(suffix);
                if (why != std::string::npos) {
                    const std::string whose = line.substr(why);
                    EXPECT_TRUE(whose == "; it reaches into the bytes of style U" + std::to_string(place) ||
                                whose == "; it lies in the bytes of style U" + std::to_string(place))
                        << name << " U" << place << ": " << line;
                    line.erase(why);
                    EXPECT_FALSE(names_style(line, place)) << name << " U" << place << ": " << line;
                    ++touched;
                } else {
                    EXPECT_TRUE(names_style(line, place) || is_the_files_own(line)) << name << " U" << place << ": " << line;
                }
                EXPECT_EQ(whole_set.count(line), 1u) << name << " U" << place << ": " << line;
                together.insert(line);
            }
        }
        EXPECT_EQ(together, whole_set) << name;
    }
    // The corpus holds such problems: the test is not empty.
    EXPECT_GT(touched, 100u);
}

TEST(CheckStyle, AFileThatLacksTheStyleGetsThatLineAlone) {
    const std::string dir = fixture::test_folder("check-lacks");
    std::filesystem::create_directories(dir);
    fixture::write_file(dir + "/damaged.sty", corpus_file("demo-flip-3.sty"));
    fixture::write_file(dir + "/none.sty", Bytes{'K', 'O', 'R'});
    fixture::write_file(dir + "/three.sty", corpus_file("small3.sty"));
    const Bytes nine = corpus_file("small9.sty");
    fixture::write_file(dir + "/nine.sty", nine);
    const std::string files = " damaged.sty none.sty three.sty nine.sty";
    // The file that is no style file has no styles: its header's problem,
    // and nothing of the wishes of the file before it.
    const std::string lacking =
        "damaged.sty: 0x0000: no-such-style: no style 9 in the file; its styles: U1 PopBallad?, U2 JaZzWaltz\n"
        "none.sty: 0x0000: header-cut: the file holds 3 bytes, fewer than the 32 of a header\n"
        "three.sty: 0x0000: no-such-style: no style 9 in the file; its styles: U1 Small0, U2 Small1, U3 Small2\n";
    FileLayout layout;
    ASSERT_TRUE(lay_out(FileBytes(std::span<const std::uint8_t>(nine)), layout));
    const std::string nine_lines = checked_style(layout, 9, "nine.sty");
    ASSERT_NE(nine_lines, "");
    const struct {
        const char* form;
        std::string out;
    } cases[] = {
        {"--check --all", lacking + nine_lines},
        {"--check --summary",
         "damaged.sty: 1 problem (1 structural, 0 values)\nnone.sty: 1 problem (1 structural, 0 values)\n"
         "three.sty: 1 problem (1 structural, 0 values)\nnine.sty: " +
             std::to_string(lines_of(nine_lines).size()) + " problems (0 structural, " +
             std::to_string(lines_of(nine_lines).size()) + " values)\n"},
        {"--check --files", "damaged.sty\nnone.sty\nthree.sty\nnine.sty\n"},
    };
    for (const auto& c : cases) {
        const fixture::RunResult result = fixture::run_stydump_args(std::string(c.form) + " --style 9" + files, dir);
        EXPECT_EQ(result.out, c.out) << c.form;
        EXPECT_EQ(result.err, "") << c.form;
        EXPECT_EQ(result.status, 1) << c.form;
    }
    std::filesystem::remove_all(dir);
}

// The JSON document and the HTML page alike.
TEST(JsonMode, NoDocumentForAFileThatIsNoStyleFile) {
    const Bytes lowercase = {'k', 'o', 'r', 'g'};
    for (const std::string mode : {"--json ", "--html "}) {
        const fixture::RunResult result = fixture::run_stydump_args_on(fixture::truncated(lowercase, 4), mode + "test.sty");
        EXPECT_EQ(result.out, "") << mode;
        EXPECT_EQ(result.err, "test.sty is not a KORG sty file\n") << mode;
        EXPECT_EQ(result.status, 1) << mode;
        const fixture::RunResult missing = fixture::run_stydump_args(mode + "missing.sty");
        EXPECT_EQ(missing.out, "") << mode;
        EXPECT_EQ(missing.err, "missing.sty: No such file or directory\n") << mode;
        EXPECT_EQ(missing.status, 1) << mode;
        const fixture::RunResult full = fixture::run_stydump_args(mode + "'" DEMO_PATH "'", ".", "/dev/full");
        EXPECT_EQ(full.err, "stydump: write error: No space left on device\n") << mode;
        EXPECT_EQ(full.status, 1) << mode;
    }
}

TEST(JsonMode, EveryEventFitsTheRoomOfItsLine) {
    // Every word A with the widest words B, and every word B under each kind,
    // at the largest position a file can have; the room's own bytes after the
    // line stay as they were.
    std::size_t longest = 0;
    const auto check = [&longest](unsigned a, unsigned b) {
        char room[event_json_room + 1];
        room[event_json_room] = '\x5A';
        const std::uint8_t event[4] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                                       static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(b >> 8)};
        const char* end = write_event_json(room, INT32_MAX, decode_event(event), NoteNaming::german);
        const std::size_t length = static_cast<std::size_t>(end - room);
        longest = std::max(longest, length);
        return length <= event_json_room && room[event_json_room] == '\x5A';
    };
    for (unsigned a = 0; a <= 0xFFFF; ++a) {
        for (unsigned b : {0x0000u, 0xFFFFu, 0x01FFu, 0x8000u, 0x7FFFu, 0x00FFu, 0xFF00u, 0x1464u}) {
            ASSERT_TRUE(check(a, b)) << a << " " << b;
        }
    }
    for (unsigned b = 0; b <= 0xFFFF; ++b) {
        for (unsigned a = 0x0FFF; a <= 0xFFFF; a += 0x1000) ASSERT_TRUE(check(a, b)) << a << " " << b;
    }
    EXPECT_EQ(longest, 164u);
}

TEST(JsonMode, NamesThatScriptsRelyOn) {
    const fixture::RunResult result = fixture::run_stydump_args_on(fixture::demo_file(), "--json test.sty");
    EXPECT_EQ(result.status, 0);
    // The shape the manual promises: styles with tempo, runs with index and
    // events, notes with tick, note, velocity and duration.
    for (const char* text : {"\n  \"styles\": [\n", "\"tempo\": 76,", "\"tempo\": 152,", "\"chord_sequences\": [\n",
                             "\"patterns\": [\n        {\"index\": 0, \"label\": \"Pattern 00\"",
                             "\"type\": \"note\", \"tick\": 0, \"tick_text\": \"1.00\", \"note\": 36, \"note_text\": "
                             "\"C2\", \"velocity\": 110, \"duration\": 48, \"duration_text\": \"0.48\"}",
                             "\"type\": \"measure\", \"measure\": 1, \"tact\": 19, \"tact_text\": \"4/4\"",
                             "\"problems\": []\n}\n"}) {
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    }
}

// Scripts tell reports apart by their codes alone.
TEST(Reports, EveryCodeHasATextOfItsOwn) {
    std::set<std::string> texts;
    for (const ReportCodeInfo& info : report_codes) {
        const std::string text = info.text;
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find_first_not_of("abcdefghijklmnopqrstuvwxyz-"), std::string::npos) << text;
        EXPECT_TRUE(texts.insert(text).second) << text;
    }
}

// Of each code the first 20, then one line at the 21st that counts the
// rest; the other codes go on as they were, and offsets keep 4 digits at least.
TEST(Reports, TheLimiterPrintsTheFirstOfEachCodeThenCountsTheRest) {
    std::vector<Report> reports;
    for (int i = 0; i < 23; ++i) reports.push_back({16 * i, ReportCode::tact, "tact " + std::to_string(i)});
    reports.insert(reports.begin() + 21, {0x12345, ReportCode::key, "a key"});
    for (const bool all : {false, true}) {
        ReportLimiter limiter(all, "--all");
        for (const Report& report : reports) limiter.count(report.code);
        const std::string text = fixture::memory_text([&](std::FILE* out) {
            for (const Report& report : reports) limiter.print(out, "f.sty", report);
        });
        std::string expected;
        for (int i = 0; i < (all ? 23 : 20); ++i) {
            expected += printed("f.sty: 0x%04X: tact: tact %d\n", 16 * i, i);
            if (i == 20) expected += "f.sty: 0x12345: key: a key\n";
        }
        if (!all) expected += "f.sty: 0x0140: tact: 3 more left out (--all lists them)\nf.sty: 0x12345: key: a key\n";
        EXPECT_EQ(text, expected) << all;
    }
    // The longest offset a report can show.
    EXPECT_STREQ(offset_text(-1).c_str(), "0xFFFFFFFFFFFFFFFF");
}

}  // namespace
}  // namespace sty
