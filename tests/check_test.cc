// The problems of damaged files, and the --check and --json modes of the tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include <sty/dump.h>
#include <sty/record/record.h>

#include "corpus.h"
#include "expected.h"
#include "fixture.h"
#include "test_folder.h"
#include "format/printed.h"
#include "json/json.h"
#include "memory_text.h"
#include "model/report.h"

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
