// Building style files from their JSON documents: the identity, edits, the
// layout that follows added and removed events, repair and bad documents.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include <sty/dump.h>

#include "stybuild/build.h"
#include "stybuild/edits.h"
#include "model/model.h"
#include "corpus.h"
#include "documents.h"
#include "fixture.h"
#include "test_folder.h"
#include "json/json.h"
#include "memory_text.h"

namespace sty {
namespace {

using fixture::document_of;
using fixture::check_of;
using fixture::built;

using fixture::Bytes;
using nlohmann::json;

// Both streams that dump_stream takes are the same memory stream here, so what it writes to either
// ends up in one text, in the order written. The name is fixed, so two dumps cannot differ by it.
std::string dump_of(const Bytes& file) {
    std::FILE* in = fixture::stream_of(file);
    std::string text = fixture::memory_text([in](std::FILE* out) { dump_stream(in, "test.sty", out, out); });
    std::fclose(in);
    return text;
}

// Builds a document that is expected to be good, as an overload beside the two-argument
// fixture::built. The expectation is not fatal: the test goes on with whatever bytes came back, so
// one bad build may show as several failures.
Bytes built(const std::string& document) {
    std::string error;
    Bytes file = built(document, error);
    EXPECT_EQ(error, "");
    return file;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines in which two dumps differ, side by side.
std::vector<std::string> differing_lines(const std::string& a, const std::string& b) {
    // Lines are paired by number, with no attempt to realign them. An added line would put the
    // lines after it out of step, so a result of one entry is strong evidence: one line changed
    // and none moved.
    const std::vector<std::string> x = lines_of(a);
    const std::vector<std::string> y = lines_of(b);
    std::vector<std::string> differences;
    for (std::size_t i = 0; i < std::max(x.size(), y.size()); ++i) {
        const std::string left = i < x.size() ? x[i] : "(none)";
        const std::string right = i < y.size() ? y[i] : "(none)";
        if (left != right) differences.push_back(left + " | " + right);
    }
    return differences;
}

// The bell character counts only as a line of its own, with a newline on both sides; one inside a
// longer line is no mark.
bool has_marks(const std::string& dump) {
    return dump.find("?error") != std::string::npos || dump.find("\n\a\n") != std::string::npos ||
           dump.find("KORREKTUR") != std::string::npos;
}

TEST(Build, EveryFileOfTheCorpusComesBackByteForByte) {
    for (const auto& [name, file] : fixture::generated_corpus()) {
        const std::string document = document_of(file);
        // An empty text means that document_of gave no document for this file, so there is no
        // round trip to compare.
        if (document.empty()) continue;
        std::string error;
        EXPECT_EQ(built(document, error), file) << name << ": " << error;
    }
}

// A record in words, read the same way from a laid-out file and from a
// read document. A view's content is for reading and not read back, so
// only the values of structures that hold their own bytes are compared.
const char* holding_word(Holding holding) {
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // here when Holding gains one. The return after it serves values outside the four.
    switch (holding) {
        case Holding::decoded: return "decoded";
        case Holding::raw: return "raw";
        case Holding::view: return "view";
        case Holding::missing: return "missing";
    }
    return "?";
}

// The holdings whose values join a description. A view is described as "name 1 view" and nothing
// more, so its bytes cannot cause a mismatch.
bool holds_own(Holding holding) { return holding == Holding::decoded || holding == Holding::raw; }

// Taking a NameRecord lets the same words be made from a NameLayout and from a DocName. The
// int{byte} matters: streamed as it is, an 8-bit value prints as a character, so 65 would appear
// as A.
std::string described(const NameRecord& name) {
    std::ostringstream text;
    text << "name " << name.index << ' ' << holding_word(name.holding);
    if (holds_own(name.holding)) {
        for (const std::uint8_t byte : name.value.bytes) text << ' ' << int{byte};
    }
    return text.str();
}

std::string described(const EntryRecord& entry) {
    std::ostringstream text;
    text << "entry " << entry.index << ' ' << holding_word(entry.holding);
    if (holds_own(entry.holding)) {
        // With address bytes 0, 64 and 1, type 1 and length 1168, a decoded first entry reads
        // "entry 0 decoded 0,64,1 1 1168".
        const StyleTableEntryValue& v = entry.value;
        text << ' ' << int{v.ramadr[0]} << ',' << int{v.ramadr[1]} << ',' << int{v.ramadr[2]} << ' ' << int{v.type}
             << ' ' << v.len;
    }
    return text.str();
}

// Only the block's holding goes into the words. Its parameters and offsets are compared on their
// own at the end of the test below, where a mismatch is reported with the style's number.
std::string described(const StyleRecord& style) {
    std::ostringstream text;
    text << "style " << style.index << " block " << holding_word(style.block);
    return text.str();
}

// The holding is an argument because the two sides get it differently: a document's run carries it
// as a field, while run_holding works it out for a laid-out run from the layout and the style.
std::string described(const RunRecord& run, Holding holding) {
    std::ostringstream text;
    text << "run " << static_cast<int>(run.kind) << ' ' << run.index << " word " << run.word() << ' '
         << holding_word(holding);
    return text.str();
}

// Takes a corpus file along two paths, lay_out on its bytes and read_document on its JSON, and
// expects the same records from both. A round trip of bytes could hide two errors that cancel out;
// this looks at the state in between.
TEST(Build, ADocumentReadsAsTheRecordsItsFileIsLaidOutAs) {
    for (const auto& [name, file] : fixture::generated_corpus()) {
        FileLayout layout;
        if (!lay_out(FileBytes(std::span<const std::uint8_t>(file)), layout)) continue;
        const std::string text = document_of(file);
        std::FILE* in = fixture::stream_of(Bytes(text.begin(), text.end()));
        StyleDocument document;
        std::string error;
        ASSERT_TRUE(read_document(in, "doc.json", document, error)) << name << ": " << error;
        std::fclose(in);

        EXPECT_EQ(document.size, layout.size) << name;
        EXPECT_TRUE(document.header == layout.header) << name;
        // Both lists are filled in one order: names, entries, then each style followed directly by
        // its runs. They are compared position by position, so a change of order on one side has
        // to be made on the other too, and a run under the wrong style shows as a mismatch.
        std::vector<std::string> laid_out, read;
        for (const NameLayout& n : layout.names) laid_out.push_back(described(n));
        for (const EntryLayout& e : layout.entries) laid_out.push_back(described(e));
        for (const StyleLayout& style : layout.styles) {
            laid_out.push_back(described(style));
            for (const RunLayout& run : style_runs(layout, style)) {
                laid_out.push_back(described(run, run_holding(layout, style, run)));
            }
        }
        for (const DocName& n : document.names) read.push_back(described(n));
        for (const DocEntry& e : document.entries) read.push_back(described(e));
        for (const DocStyle& style : document.styles) {
            read.push_back(described(style));
            for (const DocRun& run : style.runs) read.push_back(described(run, run.holding));
        }
        EXPECT_EQ(read, laid_out) << name;

        // The loop below uses one index for both vectors, so a difference in size must end the
        // test here.
        ASSERT_EQ(document.styles.size(), layout.styles.size()) << name;
        for (std::size_t i = 0; i < layout.styles.size(); ++i) {
            if (layout.styles[i].block != Holding::decoded) continue;
            const StyleBlockValue block = style_block(layout, layout.styles[i]);
            EXPECT_EQ(document.styles[i].parameters(), block.parameters) << name << " style " << i;
            EXPECT_EQ(document.styles[i].offsets(), block.offsets) << name << " style " << i;
        }
    }
}

// One differing line proves two things: the value reached its place in the file, and no other line
// of the dump was disturbed. The edits keep the number of events, so nothing has to move.
TEST(Build, AChangedValueChangesItsLineAlone) {
    const Bytes demo = fixture::demo_file();
    const std::string original = dump_of(demo);
    // Each expected line is the old dump line and the new one, joined as differing_lines does it.
    // Values appear as the dump pads them: a length of 8 as 08, a volume of 64 as 064.
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        const char* line;
    } cases[] = {
        {"a tempo", [](json& d) { d["styles"][0]["tempo"] = 120; }, "TEMPO: 76 | TEMPO: 120"},
        {"a velocity", [](json& d) { d["styles"][0]["chord_sequences"][0]["events"][3]["velocity"] = 100; },
         "   1.48 F#2   V064  0.24 |    1.48 F#2   V100  0.24"},
        {"a pattern's length", [](json& d) { d["styles"][1]["pattern_settings"][7]["length"] = 8; },
         "Pattern07:   Tact=3/4  Length=03 | Pattern07:   Tact=3/4  Length=08"},
        {"a volume", [](json& d) { d["styles"][0]["sounds"][2]["volume"] = 64; },
         "BASS: instr=A52  volume=105 PAN=CNT | BASS: instr=A52  volume=064 PAN=CNT"},
        {"a note by its word alone",
         [](json& d) {
             // Without its number the event gives its pitch by word only, and that must be enough
             // to build from. The demo's first note is 36, which the dump writes as C2; C#2 is the
             // semitone above, 37. With the number left in, the event would state two pitches.
             json& event = d["styles"][0]["chord_sequences"][0]["events"][0];
             event.erase("note");
             event["note_text"] = "C#2";
         },
         "   1.00 C2    V110  0.48 |    1.00 C#2   V110  0.48"},
    };
    for (const auto& c : cases) {
        // Parsed anew for each case, so that an edit does not carry over into the next.
        json document = json::parse(document_of(demo));
        c.edit(document);
        EXPECT_EQ(differing_lines(original, dump_of(built(document.dump()))), std::vector<std::string>{c.line})
            << c.what;
    }
}

// A changed number of events moves everything behind it, so each case is judged on the whole file:
// no marks in the dump, no complaint from the check, the expected growth in the table, and a
// second style that differs only in where it lies.
TEST(Build, AddedAndRemovedEventsLayTheStyleOutAgain) {
    const Bytes demo = fixture::demo_file();
    const json original = json::parse(document_of(demo));
    // An event takes four bytes, which gives the growth: one added is +4, two removed are -8.
    // Dropping a whole run gives back its 40 bytes, and the copy that fills pattern 50 costs 20,
    // the room of five events.
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        int growth;  // of the first style, in bytes
    } cases[] = {
        {"an event added", [](json& d) {
             json& events = d["styles"][0]["chord_sequences"][0]["events"];
             events.insert(events.begin() + 2, events[0]);
         }, 4},
        {"two events removed", [](json& d) {
             json& events = d["styles"][0]["patterns"][0]["events"];
             events.erase(events.begin(), events.begin() + 2);
         }, -8},
        {"a run dropped", [](json& d) {
             // This is the second run in the array, which need not be the one with index 1: a run
             // carries its number in its own index field.
             json& runs = d["styles"][0]["chord_sequences"];
             runs.erase(runs.begin() + 1);
         }, -40},
        {"an empty run filled", [](json& d) {
             d["styles"][0]["patterns"].push_back({{"index", 50}, {"events", d["styles"][0]["patterns"][0]["events"]}});
         }, 20},
    };
    for (const auto& c : cases) {
        json document = original;
        c.edit(document);
        const Bytes file = built(document.dump());
        const std::string dump = dump_of(file);
        EXPECT_FALSE(has_marks(dump)) << c.what;
        EXPECT_EQ(check_of(file), "") << c.what;
        const json again = json::parse(document_of(file));
        // The length in the first entry and the start of the second style must change by the same
        // number, or the second style would be looked for at a place other than the first one's
        // end.
        EXPECT_EQ(again["table"][0]["len"], original["table"][0]["len"].get<int>() + c.growth) << c.what;
        // The second style moved with the first one's end, whole.
        EXPECT_EQ(again["styles"][1]["offset"], original["styles"][1]["offset"].get<int>() + c.growth) << c.what;
        json second = again["styles"][1];
        json second_before = original["styles"][1];
        // Offsets differ by the growth in a correct result, so they are taken out of both copies
        // for the style, its runs and its events; the block object goes whole. What remains is
        // content, such as tempo, sounds and events, and has to be identical.
        for (json* style : {&second, &second_before}) {
            (*style).erase("offset");
            (*style).erase("block");
            for (const char* runs : {"chord_sequences", "patterns"}) {
                for (json& run : (*style)[runs]) {
                    run.erase("offset");
                    for (json& event : run["events"]) event.erase("offset");
                }
            }
        }
        EXPECT_EQ(second, second_before) << c.what;
    }
}

// Growing the style by one event must shift three things together: the name list, the header field
// that points at it and the loose bytes at the end.
TEST(Build, BytesBehindTheStylesAndANameListThereMoveWithThem) {
    // The name list lies behind the one style, and four bytes follow it.
    Bytes block = fixture::empty_block();
    fixture::put_u8(block, 12, 19);
    const Bytes data = fixture::style_data(
        block, {fixture::events({fixture::note_event(0, 60, 100, 96), fixture::end_track_event(0)})});
    Bytes file = fixture::style_file({{"Moving", {0, 0, 0}, 0, data}});
    const std::size_t names_at = file.size();
    fixture::put_text(file, names_at, "Moving");
    // A name takes ten bytes and "Moving" fills six. A zero written at the tenth, names_at + 9,
    // makes room for the whole name, so the four bytes appended next lie behind it and not inside
    // it.
    fixture::put_u8(file, names_at + 9, 0);
    fixture::append(file, {0xDE, 0xAD, 0xBE, 0xEF});
    fixture::put_i32(file, 16, static_cast<std::int32_t>(names_at));
    // The file is put together by hand, so it has to pass the check before the edit; otherwise a
    // later complaint could not be laid to the builder.
    ASSERT_EQ(check_of(file), "");
    json document = json::parse(document_of(file));
    json& events = document["styles"][0]["chord_sequences"][0]["events"];
    events.insert(events.begin(), events[0]);
    const Bytes grown = built(document.dump());
    EXPECT_EQ(check_of(grown), "");
    EXPECT_EQ(grown.size(), file.size() + 4);
    // Counted from the end, the last four bytes are the loose ones and the ten before them the
    // name, which makes 14. This finds the name in both files although it lies four bytes further
    // on in the grown one.
    EXPECT_EQ(Bytes(grown.end() - 14, grown.end() - 4), Bytes(file.end() - 14, file.end() - 4));
    EXPECT_EQ(Bytes(grown.end() - 4, grown.end()), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_NE(dump_of(grown).find("    U1      Moving"), std::string::npos);
}

// A damaged style and a sound one share the file, to show that the refusal goes by style: the
// sound one may lose an event although the other cannot be laid out again.
TEST(Build, EventsOfADamagedStyleCannotChangeInNumber) {
    Bytes data = fixture::wrapping_block();
    data.resize(0x0500, 0);
    fixture::append(data, fixture::note_event(0, 60, 100, 96));
    Bytes block = fixture::empty_block();
    // The offset words start out as 0x0498, and the first is then set to 0x0490. The first run
    // thus spans eight bytes, the two events appended below, and the other runs begin where it
    // ends and are empty.
    std::vector<std::uint16_t> words(317, 0x0498);
    words[0] = 0x0490;
    fixture::set_offsets(block, words);
    fixture::append(block, fixture::events({fixture::note_event(0, 60, 100, 96), fixture::end_track_event(0)}));
    const Bytes file = fixture::style_file({{"Wrapped", {0, 0, 0}, 0, data}, {"Sound", {0, 0, 0}, 0, block}});
    json document = json::parse(document_of(file));
    json& sound = document["styles"][1]["chord_sequences"][0]["events"];
    sound.erase(sound.begin());
    // The sound second style lays out again behind the damaged first.
    std::string error;
    const Bytes shorter = built(document.dump(), error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(shorter.size(), file.size() - 4);
    EXPECT_EQ(json::parse(document_of(shorter))["styles"][1]["chord_sequences"][0]["events"].size(), 1u);
    document["styles"][0]["block"]["length"] = 1168;
    json& wrapped = document["styles"][0]["chord_sequences"];
    // By now sound holds the end event alone, so a single event is added to the damaged style.
    // That already asks for a new layout, which its offsets do not allow.
    wrapped.push_back({{"index", 3}, {"events", sound}});
    built(document.dump(), error);
    // The document is one line; the place is that of the style's object.
    EXPECT_EQ(error.substr(error.find(' ') + 1), "styles[0]: events were added or removed, but the style cannot be laid out again as its "
                     "offsets are out of order; stybuild --repair lays it out first");
}

// Views show what their bytes decode to and where those bytes are held, a
// raw run its events: all for reading. stybuild builds from the holders and
// the hex alone, and refuses a raw run's events that disagree with its hex.
TEST(Build, WhatViewsAndRawRunsShowIsForReading) {
    const Bytes run = fixture::events({fixture::note_event(0, 60, 50, 12), fixture::end_track_event(0)});
    // Only the first style gets data. The others bring no bytes of their own, so the second is
    // expected as a view whose block and first run name styles[0] as their holder.
    std::vector<fixture::StyleSpec> styles(3, {"Zero", {0, 0, 0}, 0, {}, 0});
    styles[0].data = fixture::style_data(fixture::empty_block(), {run});
    const Bytes file = fixture::style_file(styles);
    json document = json::parse(document_of(file));
    json& view = document["styles"][1];
    EXPECT_EQ(view["block"]["held_by"], "styles[0].block");
    EXPECT_EQ(view["tempo"], document["styles"][0]["tempo"]);
    json& view_run = view["chord_sequences"][0];
    EXPECT_EQ(view_run["held_by"], "styles[0].chord_sequences[0]");
    ASSERT_EQ(view_run["events"].size(), 2u);
    EXPECT_EQ(view_run["events"][0]["note"], 60);
    json& raw_run = document["styles"][0]["chord_sequences"][0];
    ASSERT_TRUE(raw_run.contains("hex"));
    EXPECT_EQ(raw_run["events"].size(), 2u);
    // A view's content changes nothing, in a document of either version.
    view["tempo"] = 200;
    view["sounds"][0]["volume"] = 1;
    view_run["events"][0]["note"] = 10;
    view["block"]["held_by"] = "header";
    // The view's tempo, a volume, a note and even its named holder have been changed, yet the file
    // must come out byte for byte as it was. Reading any of them back would give the bytes of
    // styles[0] two sources.
    EXPECT_EQ(built(document.dump()), file);
    document["version"] = 1;
    EXPECT_EQ(built(document.dump()), file);
    // The hex still says 60. Unlike a view's content, a raw run's events are compared with its
    // hex, so the contradiction is refused and neither side wins unnoticed.
    raw_run["events"][0]["note"] = 61;
    std::string error;
    built(document.dump(), error);
    EXPECT_NE(error.find("styles[0].chord_sequences[0]: events that disagree with the run's hex"), std::string::npos)
        << error;
}

// Every name has a text: each byte is the code point of its number.
TEST(Build, NamesOfAnyBytesAreTextsOfTheirCodePoints) {
    // The byte E9 becomes the character U+00E9, which is two bytes of UTF-8 in the JSON text but
    // one in the file. The second name is given an explicit length of 3, as a plain literal would
    // end at the zero and lose the B.
    const Bytes file = fixture::style_file({{"Caf\xE9", {0, 0, 0}, 0, fixture::empty_block()},
                                            {std::string("A\0B", 3), {0, 0, 0}, 0, fixture::empty_block()}});
    json document = json::parse(document_of(file));
    EXPECT_EQ(document["names"][0]["name"], "Caf\u00e9");
    EXPECT_FALSE(document["names"][0].contains("hex"));
    EXPECT_EQ(document["styles"][0]["name"], "Caf\u00e9");
    // Bytes after the first zero that are not all zero keep their hex,
    // which builds the name.
    EXPECT_EQ(document["names"][1]["name"], "A");
    // Ten bytes as twenty digits: 41 for A, the zero, 42 for B and seven more zeros. The text
    // stops at the first zero, so building from it would lose the B.
    EXPECT_EQ(document["names"][1]["hex"], "41004200000000000000");
    EXPECT_EQ(built(document.dump()), file);
    // A style's name agrees with the name list's, which decides.
    document["names"][0]["name"] = "\u00ffx";
    document["styles"][0]["name"] = "\u00ffx";
    const Bytes renamed = built(document.dump());
    EXPECT_EQ(json::parse(document_of(renamed))["names"][0]["name"], "\u00ffx");
    document["names"][0]["name"] = "\u017baba";
    std::string error;
    built(document.dump(), error);
    EXPECT_NE(error.find("names[0].name: a name of more than 10 characters, or with a character past U+00FF or a zero; use hex"),
              std::string::npos)
        << error;
}

// The file passes through its document and the builder before the repair, so damage has to survive
// that way to be mended here. The result must have a sound structure; what the check still lists
// may only concern values.
TEST(Repair, EveryFileOfTheCorpusComesOutWithoutAStructuralProblem) {
    for (const auto& [name, file] : fixture::generated_corpus()) {
        const std::string document = document_of(file);
        if (document.empty()) continue;
        std::vector<Change> changes;
        const Bytes repaired = repaired_file(built(document), changes);
        const std::string dump = dump_of(repaired);
        EXPECT_FALSE(has_marks(dump)) << name;
        std::istringstream problems(check_of(repaired));
        for (std::string line; std::getline(problems, line);) {
            // Takes the code out of a check line. In "test.sty: 0x0500: tact: ..." the offset
            // starts at 10, the next ": " stands at 16 and the code begins at 18; it runs up to
            // the ": " after it.
            const std::size_t code = line.find(": ", line.find(": 0x") + 2) + 2;
            const std::string text = line.substr(code, line.find(": ", code) - code);
            // These codes concern values in fields, such as a volume above 127, which a repair
            // leaves alone. Another code would mean that structural damage is left.
            EXPECT_TRUE(text == "author" || text == "volume" || text == "pan" || text == "program" ||
                        text == "tact" || text == "key")
                << name << ": " << line;
        }
        // A repair repairs all there is: a second one changes nothing.
        std::vector<Change> again;
        EXPECT_EQ(repaired_file(repaired, again), repaired) << name;
        EXPECT_TRUE(again.empty()) << name << ": " << (again.empty() ? "" : again[0].sentence);
    }
}

// stybuild --repair of a damaged file's document with a style left out of
// styles[]: the file it builds is the repair of the original file with the
// style deleted, from the bytes the document holds; where the repair of the
// others would read bytes of the deleted style, which the document does
// not hold, it refuses, and makes no byte up.
TEST(Repair, DeletesAStyleOfADamagedFileInTheSamePass) {
    std::size_t deleted = 0;
    std::size_t refused = 0;
    for (const auto& [name, file] : fixture::generated_corpus()) {
        const std::string text = document_of(file);
        if (text.empty()) continue;
        const json whole = json::parse(text);
        // The first style and the last, where the others lie behind or before it.
        const std::size_t count = whole["styles"].size();
        // Visits position 0 and then the last one, passing over the styles between. With five
        // styles, at is 0, then 4, then 5, which ends the loop. Without styles the body is not
        // entered, so count - 1 is not computed from zero.
        for (std::size_t at = 0; at < count; at = at + 1 < count - 1 ? count - 1 : count) {
            json edited = whole;
            edited["styles"].erase(at);
            const int index = whole["styles"][at]["index"].get<int>();
            const std::string edited_text = edited.dump();
            std::FILE* in = fixture::stream_of(Bytes(edited_text.begin(), edited_text.end()));
            StyleDocument document;
            std::string error;
            ASSERT_TRUE(read_document(in, "doc.json", document, error)) << name << ": " << error;
            std::fclose(in);
            if (!edits_wait_for_repair(document)) continue;  // a sound file, deleted from before the repair
            std::vector<std::uint8_t> out;
            std::vector<Change> changes;
            // The document is moved in and must not be used after this call; only out, changes and
            // error are looked at from here on.
            if (!repair_and_edit(std::move(document), out, changes, error)) {
                // Two reasons for refusing are accepted, both about something the edited document
                // does not provide: bytes of the style left out, or a table entry of its own.
                // Another message is a failure.
                EXPECT_TRUE(error.find("reads bytes of a style that styles[] leaves out") != std::string::npos ||
                            error.find("whose entry table[] does not give as an entry of its own") != std::string::npos)
                    << name << " without style " << index << ": " << error;
                ++refused;
                continue;
            }
            // The styles to delete are given as flags by index. Index 3 makes four flags, the last
            // one true, so the vector ends at the one style that goes.
            std::vector<bool> flags(static_cast<std::size_t>(index) + 1, false);
            flags.back() = true;
            std::vector<Change> expected_changes;
            std::vector<int> kept;
            // The expected bytes come from the original file and not from the document, so the two
            // routes are compared by their results. The lists of changes must agree as well, in
            // order, sentence and offset.
            EXPECT_EQ(out, repaired_file(file, flags, expected_changes, kept)) << name << " without style " << index;
            ASSERT_EQ(changes.size(), expected_changes.size()) << name << " without style " << index;
            for (std::size_t c = 0; c < changes.size(); ++c) {
                EXPECT_EQ(changes[c].sentence, expected_changes[c].sentence) << name;
                EXPECT_EQ(changes[c].offset, expected_changes[c].offset) << name;
            }
            // Searched from position 0, rfind can match only at the start of the sentence. Without
            // this check both routes could agree while neither reported the deletion.
            EXPECT_NE(std::find_if(changes.begin(), changes.end(),
                                   [&](const Change& c) { return c.sentence.rfind("deleted " + style_label(index), 0) == 0; }),
                      changes.end())
                << name;
            ++deleted;
        }
    }
    // These floors keep the test from passing when hardly a file reached one of the two outcomes.
    EXPECT_GT(deleted, 100u);
    EXPECT_GT(refused, 0u);
}

TEST(Repair, ASoundFileStaysAsItIsAndValuesAreNotGuessedAt) {
    Bytes demo = fixture::demo_file();
    std::vector<Change> changes;
    EXPECT_EQ(repaired_file(demo, changes), demo);
    EXPECT_TRUE(changes.empty());
    // A volume of 200 stays 200, and stays listed.
    fixture::put_u8(demo, fixture::first_style_start(2) + 38 + 2, 200);
    // Cutting off 100 bytes gives the repair real work, so the volume is shown to survive a repair
    // that does change the file.
    Bytes cut = fixture::truncated(demo, demo.size() - 100);
    const Bytes repaired = repaired_file(cut, changes);
    EXPECT_FALSE(changes.empty());
    EXPECT_EQ(repaired[fixture::first_style_start(2) + 38 + 2], 200);
    EXPECT_NE(check_of(repaired).find(": volume: the volume of DRUM in style U1 is 200, above 127"),
              std::string::npos);
}

// The dump reads entry i of the table at the table's offset plus 6 * i as a
// 16-bit value; entries from 10,923 on lie over earlier ones, and go.
TEST(Repair, ATableLongerThanTheDumpReachesIsCutWithItsNames) {
    // A 16-bit value stays below 65536. 6 * 10922 is 65532 and fits, 6 * 10923 is 65538 and does
    // not, so the entries 0 to 10922 remain, 10,923 in number. Of 11,000 styles that leaves 77 to
    // drop.
    std::vector<fixture::StyleSpec> styles(11000);
    for (std::size_t i = 0; i < styles.size(); ++i) {
        styles[i] = {fixture::concat("S", std::to_string(i)), {0, 64, 1}, 1, fixture::empty_block()};
    }
    std::vector<Change> changes;
    const Bytes repaired = repaired_file(fixture::style_file(styles), changes);
    std::vector<std::string> dropped;
    for (const Change& change : changes) {
        if (change.sentence.rfind("dropped style", 0) == 0) dropped.push_back(change.sentence);
    }
    ASSERT_EQ(dropped.size(), 11000u - 10923u);
    // Labels count from 1 and indexes from 0, so the first entry to go, index 10923, is called
    // U10924.
    EXPECT_EQ(dropped[0], "dropped style U10924 with its name: the dump reads its table entry over the entries "
                          "before it");
    EXPECT_EQ(dropped.back().substr(0, 20), "dropped style U11000");
    // The size is accounted for to the byte by what stands before the first style and the blocks
    // that stay, so the entries, names and blocks of the dropped styles must be gone.
    EXPECT_EQ(repaired.size(), fixture::first_style_start(10923) + 10923 * StyleBlock::size);
    std::istringstream problems(check_of(repaired));
    for (std::string line; std::getline(problems, line);) {
        EXPECT_NE(line.find(": tact: "), std::string::npos) << line;
    }
    std::vector<Change> again;
    EXPECT_EQ(repaired_file(repaired, again), repaired);
    EXPECT_TRUE(again.empty());
}

// The tool, run on documents in a folder.
class Stybuild : public ::testing::Test {
protected:
    // The folder is removed first in case an earlier run was stopped before TearDown: a leftover
    // out.sty would fail the tests that expect no such file.
    void SetUp() override {
        folder_ = fixture::test_folder("stybuild");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void write(const std::string& name, const std::string& text) {
        fixture::write_file(folder_ + "/" + name, Bytes(text.begin(), text.end()));
    }
    std::string read(const std::string& name) const { return fixture::read_file(folder_ + "/" + name); }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder_ + "/" + name); }
    static std::string read_demo() {
        const Bytes demo = fixture::demo_file();
        return {demo.begin(), demo.end()};
    }

    // Set in SetUp and used in two ways: as the prefix of the paths that a test opens itself, and
    // as the folder handed to the commands, whose arguments name files relative to it.
    std::string folder_;
};

TEST_F(Stybuild, BuildsFromAPathOrStandardInput) {
    const Bytes demo = fixture::demo_file();
    write("demo.json", document_of(demo));
    const fixture::RunResult to_file = fixture::run_stybuild_args("-o out.sty demo.json", folder_);
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(to_file.err, "");
    EXPECT_EQ(read("out.sty"), std::string(demo.begin(), demo.end()));
    // A lone - stands for standard input, and without -o the built file goes to standard output.
    const fixture::RunResult piped = fixture::run_stybuild_args("- < demo.json", folder_);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out, std::string(demo.begin(), demo.end()));
    struct stat info {};
    ASSERT_EQ(stat((folder_ + "/out.sty").c_str(), &info), 0);
    // The group and other permissions must be those of a file newly created with 0644. A process
    // learns its mask only by setting one, so umask(022) returns the mask in force and leaves 022
    // in its place. With an old mask of 027 the expected bits are 044 & ~027, or 040.
    EXPECT_EQ(info.st_mode & 0077, 0644 & 0077 & ~static_cast<unsigned>(umask(022)));
}

TEST_F(Stybuild, RepairListsItsChangesAsCheckDoes) {
    // 1300 is 0x0514. The run at 0x0500 starts before the cut and reaches past it, so it is
    // emptied; the second style's block at 0x05F4, or 1524, starts behind the cut, so that style
    // is dropped. One cut yields both kinds of change.
    write("cut.json", document_of(fixture::truncated(fixture::demo_file(), 1300)));
    const fixture::RunResult result = fixture::run_stybuild_args("--repair -o fixed.sty cut.json", folder_);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.err.find("test.sty: 0x0500: run-past-end: emptied Var1 CV1 BASS of style U1: it reaches past "
                              "the end of the file\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("test.sty: 0x05F4: block-cut: dropped style U2: the file does not hold its parameter "
                              "block whole\n"),
              std::string::npos);
    const fixture::RunResult check = fixture::run_stydump_args("--check fixed.sty", folder_);
    EXPECT_EQ(check.out, "");
    EXPECT_EQ(check.status, 0);
}

// A run that --repair empties is named where --check names the run: at its
// first byte, also past the end of the file (a wrapped or cut run). Only a
// run that would start before the file is named at its offset word, in
// both.
TEST(Repair, NamesARunAtTheOffsetWhereCheckNamesIt) {
    std::size_t compared = 0;
    for (const auto& [name, file] : fixture::generated_corpus()) {
        std::vector<Change> changes;
        repaired_file(file, changes);
        const std::string check = check_of(file);
        for (const Change& change : changes) {
            if (change.sentence.rfind("emptied ", 0) != 0) continue;
            // 8 is the length of "emptied ". Out of "emptied Var1 CV1 BASS of style U1: it reaches
            // past" this takes "Var1 CV1 BASS of style U1", ending at the first comma or colon.
            const std::size_t end = change.sentence.find_first_of(",:");
            const std::string run = change.sentence.substr(8, end - 8);
            // A check line at the same offset that names the same run.
            const std::string at = std::string("test.sty: ") + offset_text(change.offset).c_str() + ": ";
            bool named = false;
            // Several check lines can carry one offset, so the search goes on until one of them
            // names the run. A hit counts only at the start of a line. If the last line has no
            // newline, line_end is npos and substr stops at the end of the text.
            for (std::size_t line = check.find(at); line != std::string::npos && !named; line = check.find(at, line + 1)) {
                const std::size_t line_end = check.find('\n', line);
                named = (line == 0 || check[line - 1] == '\n') &&
                        check.substr(line, line_end - line).find(run) != std::string::npos;
            }
            EXPECT_TRUE(named) << name << ": " << change.sentence << " at " << at << "\n" << check;
            ++compared;
        }
    }
    EXPECT_GT(compared, 10u);
}

TEST_F(Stybuild, ABadDocumentGetsOneLineAndNoFile) {
    const std::string good = document_of(fixture::demo_file());
    // Works on the text, since a parsed object can hold neither a duplicate key nor a document cut
    // short. The first occurrence of from is replaced, and there must be one: given npos as its
    // position, replace throws out_of_range.
    const auto replaced = [&good](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Apart from the document cut short, the edits leave valid JSON, so the complaint is about the
    // content. For the wrap-around point the new text ends in a spare key "x", which takes over
    // the old value.
    const struct {
        const char* what;
        std::string document;
        const char* message;  // in the line after "stybuild: doc.json:LINE:COLUMN: "
    } cases[] = {
        {"cut short", good.substr(0, good.find("\"styles\"")), ": not JSON: incomplete JSON"},
        {"a wrong type", replaced("\"tempo\": 76", "\"tempo\": \"76\""), "styles[0].tempo: a string, where a number from 30 to 285 belongs"},
        {"a missing field", replaced("\"tempo\": 76, ", ""), "styles[0]: the field \"tempo\" is missing"},
        {"a duplicate key", replaced("\"tempo\": 76", "\"tempo\": 76, \"tempo\": 77"), "styles[0].tempo: the key \"tempo\" stands twice in one object"},
        {"a note of 128", replaced("\"note\": 36,", "\"note\": 128,"), "styles[0].chord_sequences[0].events[0].note: 128, where a number from 0 to 127 belongs"},
        {"an odd velocity", replaced("\"velocity\": 110", "\"velocity\": 111"), "styles[0].chord_sequences[0].events[0].velocity: 111, where an even number from 0 to 126 belongs: a velocity is twice a stored value"},
        {"a tick of 512", replaced("\"tick\": 48,", "\"tick\": 512,"), "styles[0].chord_sequences[0].events[3].tick: 512, where a number from 0 to 511 belongs"},
        {"hex of odd length", replaced("\"reserved\": \"000000000000000000000000\"", "\"reserved\": \"000\""), "header.reserved: hex of odd length, 3 digits"},
        {"another version", replaced("\"version\": 3", "\"version\": 4"), "version: version 4, not 1, 2 or 3"},
        {"an unknown field", replaced("\"tempo\": 76", "\"tempo\": 76, \"swing\": 3"), "styles[0].swing: the field \"swing\" does not belong here"},
        // The tension byte has no BASS switch, as the table of fields says.
        {"a BASS tension switch", replaced("\"tension\": {", "\"tension\": {\"BASS\": true, "), "styles[0].tension.BASS: the field \"BASS\" does not belong here"},
        {"a wrap-around point of 0", replaced("\"wrap_around\": {\"BASS\": ", "\"wrap_around\": {\"BASS\": 0, \"x\": "), "styles[0].wrap_around.BASS: 0, where a number from 1 to 256 belongs"},
        {"a pattern index of 400", replaced("\"patterns\": [\n        {\"index\": 0", "\"patterns\": [\n        {\"index\": 400"), "styles[0].patterns[0].index: 400, where a number from 0 to 99 belongs"},
    };
    // A file already under the output name has to survive each failed build, which rules out
    // opening the output before the document is known to be good.
    write("out.sty", "before");
    for (const auto& c : cases) {
        write("doc.json", c.document);
        const fixture::RunResult result = fixture::run_stybuild_args("-o out.sty doc.json", folder_);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_EQ(result.out, "") << c.what;
        const std::string prefix = "stybuild: doc.json:";
        ASSERT_EQ(result.err.compare(0, prefix.size(), prefix), 0) << c.what << ": " << result.err;
        // The line and column, then the place and what is wrong.
        const std::size_t place = result.err.find(": ", prefix.size()) + 2;
        // The search starts behind the line and column: place is found by the first ": " after the
        // prefix, and the colon between the two numbers has no blank after it.
        EXPECT_NE(result.err.find(c.message, place), std::string::npos) << c.what << ": " << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.what;
        EXPECT_EQ(read("out.sty"), "before") << c.what;
        // The two files are doc.json and out.sty.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_), std::filesystem::directory_iterator()), 2)
            << c.what << ": a temporary file was left";
    }
}

// Documents whose numbers ask for a file far larger than any style file, or
// place a style nowhere: one line, status 1, no file, with --repair too.
TEST_F(Stybuild, ADocumentAskingForTooMuchEndsWithOneLine) {
    const json demo = json::parse(document_of(fixture::demo_file()));
    // 2147483647 is the largest signed 32-bit number, and 268435456 bytes are 256 MiB, the longest
    // file that is built. Taken at their word, the far numbers would ask for about 2 GiB.
    const struct {
        const char* what;
        std::function<void(json&)> edit;
        const char* message;
    } cases[] = {
        {"a negative table offset and a shorter run",
         [](json& d) {
             // The offset is half of the case. Removing an event makes the first style need a new
             // layout, and that is refused because the style has no place in the file.
             d["header"]["style_table_offset"] = -100000;
             json& events = d["styles"][0]["patterns"][0]["events"];
             events.erase(events.begin());
         },
         "styles[0]: events were added or removed, but the style cannot be laid out again as it lies at no place "
         "in the file\n"},
        {"a far name list", [](json& d) { d["header"]["name_list_offset"] = 2147483647; },
         "header.name_list_offset: names[0] would lie at 2147483647; stybuild builds no file longer than "
         "268435456 bytes\n"},
        {"a far size", [](json& d) { d["size"] = 2147483647; },
         "size: 2147483647, where a number from 0 to 268435456 belongs\n"},
    };
    for (const auto& c : cases) {
        json document = demo;
        c.edit(document);
        write("doc.json", document.dump());
        // Run plain and with --repair, since a repair must not be a way around the limits or
        // change the message.
        for (const char* repair : {"", "--repair "}) {
            const fixture::RunResult result =
                fixture::run_stybuild_args(std::string(repair) + "-o out.sty doc.json", folder_);
            EXPECT_EQ(result.status, 1) << c.what << repair;
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.what << ": " << result.err;
            EXPECT_NE(result.err.find(c.message), std::string::npos) << c.what << ": " << result.err;
            EXPECT_FALSE(exists("out.sty")) << c.what;
        }
    }
}

TEST_F(Stybuild, AFolderIsNoDocument) {
    std::filesystem::create_directories(folder_ + "/folder");
    // Opening a folder for reading can succeed, with the error coming only from the read. Given as
    // standard input the folder has no name, so the message can say only "-".
    for (const auto& [args, name] : {std::pair{"-o out.sty folder", "folder"}, std::pair{"-o out.sty - < folder", "-"}}) {
        const fixture::RunResult result = fixture::run_stybuild_args(args, folder_);
        EXPECT_EQ(result.status, 1) << args;
        EXPECT_EQ(result.err, std::string(name) + ": Is a directory\n") << args;
        EXPECT_FALSE(exists("out.sty")) << args;
    }
}

// A message stands at the value's first character where the parser shows
// it (a number, a string without escapes), else at the value's key.
TEST_F(Stybuild, AMessageStandsAtItsValueOrElseAtItsKey) {
    const std::string good = document_of(fixture::demo_file());
    const auto place_of = [](const std::string& text, std::size_t at) {
        const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n')) + 1;
        const std::size_t start = text.rfind('\n', at - 1);
        return std::to_string(line) + ":" + std::to_string(at - (start == std::string::npos ? 0 : start + 1) + 1);
    };
    // The value is the last two characters of this text, so key + tempo.size() - 2 is its place,
    // both for the replacement and for the expected column. The key's own place is its opening
    // quote.
    const std::string tempo = "\"tempo\": 76";
    const struct {
        const char* what;
        const char* value;     // in place of the tempo's
        bool at_value;         // or at the key
        const char* message;
    } cases[] = {
        {"a number", "300", true, "styles[0].tempo: 300, where a number from 30 to 285 belongs"},
        {"a string", "\"120\"", true, "styles[0].tempo: a string, where a number from 30 to 285 belongs"},
        {"a string with an escape", "\"\\u0031\"", false, "styles[0].tempo: a string, where a number from 30 to 285 belongs"},
        {"true", "true", false, "styles[0].tempo: true or false, where a number from 30 to 285 belongs"},
        {"an object", "{}", false, "styles[0].tempo: an object, where a number from 30 to 285 belongs"},
    };
    for (const auto& c : cases) {
        std::string text = good;
        const std::size_t key = text.find(tempo);
        text.replace(key + tempo.size() - 2, 2, c.value);
        write("doc.json", text);
        const fixture::RunResult result = fixture::run_stybuild_args("-o out.sty doc.json", folder_);
        const std::string at = place_of(text, c.at_value ? key + tempo.size() - 2 : key);
        EXPECT_EQ(result.err, "stybuild: doc.json:" + at + ": " + c.message + "\n") << c.what;
        EXPECT_EQ(result.status, 1) << c.what;
    }
    for (const auto& [text, message] : {std::pair{"", "1:1: the document: it is empty, or only blanks"},
                                        std::pair{"\n  \n ", "3:2: the document: it is empty, or only blanks"},
                                        std::pair{"  x", "1:3: the document: not JSON: syntax error"},
                                        }) {
        write("doc.json", text);
        EXPECT_EQ(fixture::run_stybuild_args("-o out.sty doc.json", folder_).err,
                  std::string("stybuild: doc.json:") + message + "\n");
    }
    write("doc.json", good + " x");
    EXPECT_EQ(fixture::run_stybuild_args("-o out.sty doc.json", folder_).err,
              "stybuild: doc.json:" + place_of(good + " x", good.size() + 1) + ": the document: not JSON: extra data\n");
}

// Blanks and nesting around the document are not held: a quarter of a GiB
// of blanks before it builds the file in a few MiB.
TEST_F(Stybuild, BlanksAndNestingTakeNoMemory) {
    write("demo.json", document_of(fixture::demo_file()));
    // tr turns zeros into blanks; the four backslashes are two for the shell's double quotes,
    // which leave one for tr to read \000. time runs the tool and writes its peak resident memory
    // in KiB to the file rss.
    const fixture::RunResult blanks = fixture::run_shell(
        "{ head -c 268435456 /dev/zero | tr \"\\\\000\" \" \"; cat demo.json; } | /usr/bin/time -f %M -o rss " +
            fixture::stybuild_path() + " -o out.sty -",
        folder_);
    EXPECT_EQ(blanks.status, 0) << blanks.err;
    EXPECT_EQ(read("out.sty"), read_demo());
    // The limit is 96 MiB, well under the 256 MiB of blanks, so a tool that kept them in memory
    // would fail here.
    EXPECT_LT(std::stol(read("rss")), 96 * 1024) << "KiB";
    // The brackets balance, so this is valid JSON, 100,000 arrays deep, and is refused only for
    // being no object. A reader that recursed once per level could run out of stack before it got
    // to say so.
    write("deep.json", std::string(100000, '[') + std::string(100000, ']'));
    const fixture::RunResult deep = fixture::run_stybuild_args("-o out2.sty deep.json", folder_);
    EXPECT_EQ(deep.err, "stybuild: deep.json:1:1: the document: it is no object\n");
    write("deep.json", "{\"problems\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
    const fixture::RunResult problems = fixture::run_stybuild_args("-o out2.sty deep.json", folder_);
    EXPECT_EQ(problems.status, 1);
    EXPECT_NE(problems.err.find(": not JSON: too deep\n"), std::string::npos) << problems.err;
}

// Memory that runs out past the limits ends with a line, not an abort.
TEST_F(Stybuild, MemoryThatRunsOutEndsWithALine) {
#if defined(__SANITIZE_ADDRESS__)
    // GCC announces AddressSanitizer by this macro, Clang through __has_feature. The latter has an
    // #if of its own, as a preprocessor without it could not parse the call even behind a
    // defined(). GTEST_SKIP returns, so the rest of the test does not run.
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
#endif
    // A gap at the far end of the longest file built.
    json document = json::parse(document_of(fixture::demo_file()));
    // The gap's one byte is the last that a file of this size can have, so the document keeps
    // within the limits and is not refused for its numbers.
    document["size"] = largest_built_file;
    document["gaps"].push_back({{"offset", largest_built_file - 1}, {"hex", "00"}});
    write("big.json", document.dump());
    // ulimit -v counts KiB: 131072 are 128 MiB of address space, too little for a file of the
    // greatest length. The limit is set in the shell started for this command and does not touch
    // the test's own process.
    const fixture::RunResult result =
        fixture::run_shell("ulimit -v 131072; " + fixture::stybuild_path() + " -o out.sty big.json", folder_);
    EXPECT_EQ(result.err, "stybuild: out of memory\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_FALSE(exists("out.sty"));
}

// A read error is no end of the input: a folder read as a stream.
TEST(Build, AReadErrorIsNamed) {
    // On Linux a folder can be opened for reading, and then the read fails. It gives no bytes,
    // just as the end of input does, so a reader that did not tell the two apart would report an
    // empty document.
    std::FILE* folder = std::fopen(::testing::TempDir().c_str(), "rb");
    ASSERT_NE(folder, nullptr);
    StyleDocument document;
    std::string error;
    EXPECT_FALSE(read_document(folder, "folder", document, error));
    EXPECT_EQ(error, "folder: Is a directory");
    std::fclose(folder);
}

TEST_F(Stybuild, CommandLine) {
    const fixture::RunResult help = fixture::run_stybuild_args("--help", folder_);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: stybuild [-o OUT] [--repair] [--base ORIGINAL] JSON\n", 0), 0u);
    EXPECT_EQ(fixture::run_stybuild_args("--version", folder_).out, "stybuild 1.0.0\n");
    // No document, an option without its value, an unknown option and two documents are errors in
    // the call: they give status 2 and the usage, where a fault in a document or a file gives 1.
    for (const char* args : {"", "-o", "--frobnicate doc.json", "a.json b.json", "--base"}) {
        const fixture::RunResult result = fixture::run_stybuild_args(args, folder_);
        EXPECT_EQ(result.status, 2) << args;
        EXPECT_NE(result.err.find("usage: stybuild"), std::string::npos) << args;
    }
    const fixture::RunResult missing = fixture::run_stybuild_args("-o out.sty missing.json", folder_);
    EXPECT_EQ(missing.err, "missing.json: No such file or directory\n");
    EXPECT_EQ(missing.status, 1);
}

}  // namespace
}  // namespace sty
