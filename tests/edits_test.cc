// Edits of a document that cannot go wrong silently: styles deleted and
// added with their table entries and names, labels held to the identities
// of what they label, disagreements refused with the field's path, and
// values out of range built and named.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include <sty/dump.h>
#include <sty/record/units.h>

#include "stybuild/build.h"
#include "corpus.h"
#include "test_folder.h"
#include "documents.h"
#include "fixture.h"
#include "json/json.h"
#include "memory_text.h"

namespace sty {
namespace {

using fixture::check_of;

using fixture::Bytes;
using nlohmann::json;

std::string document_text(const Bytes& file) {
    std::FILE* in = fixture::stream_of(file);
    std::string text = fixture::memory_text([in](std::FILE* out) { write_json(in, "test.sty", out); });
    std::fclose(in);
    return text;
}

json document_of(const Bytes& file) { return json::parse(document_text(file)); }

std::string dump_of(const Bytes& file) {
    std::FILE* in = fixture::stream_of(file);
    std::string text = fixture::memory_text([in](std::FILE* out) { dump_stream(in, "test.sty", out, out); });
    std::fclose(in);
    return text;
}

bool has_marks(const std::string& dump) {
    return dump.find("?error") != std::string::npos || dump.find("\n\a\n") != std::string::npos ||
           dump.find("KORREKTUR") != std::string::npos;
}

// Builds the file a document describes; the error, if any, in error.
// The document's text as this JSON library writes it, its keys sorted, so
// that "version" comes after the labels; or with "version" first, as
// stydump writes it.
enum class KeyOrder { sorted, version_first };

std::string text_of(const json& document, KeyOrder order) {
    if (order == KeyOrder::sorted || !document.contains("version")) return document.dump();
    json rest = document;
    rest.erase("version");
    const std::string tail = rest.dump();
    const std::string rest_fields = tail == "{}" ? std::string("}") : fixture::concat(",", tail.substr(1));
    return fixture::concat("{\"version\":", document["version"].dump(), rest_fields);
}

Bytes built(const json& document, std::string& error, KeyOrder order = KeyOrder::sorted) {
    return fixture::built(text_of(document, order), error);
}

Bytes built(const json& document) {
    std::string error;
    Bytes file = built(document, error);
    EXPECT_EQ(error, "");
    return file;
}

// The labels a version 2 document writes: plain words, and a chord
// sequence's element, cv and part beside its label. (Made here from a
// version 1 document until the writer writes version 2.)
json as_version_2(json document) {
    document["version"] = 2;
    for (json& style : document["styles"]) {
        if (style.contains("chord_variations")) {
            for (json& cv : style["chord_variations"]) {
                const ChordVariationPlace place = chord_variation_place(cv["index"].get<int>());
                cv["label"] = std::string(element_names[static_cast<std::size_t>(place.element)]) + " CV" +
                              std::to_string(place.number + 1);
            }
            for (std::size_t i = 0; i < style["element_tables"].size(); ++i) {
                style["element_tables"][i]["element"] = element_names[i];
            }
        }
        for (json& run : style["chord_sequences"]) {
            const int index = run["index"].get<int>();
            const ChordVariationPlace place = chord_variation_place(chord_sequence_variation(index));
            run["element"] = element_names[static_cast<std::size_t>(place.element)];
            run["cv"] = place.number + 1;
            run["part"] = part_name(chord_sequence_part(index));
        }
    }
    return document;
}

// A style copied out of a document to be added to another: without its
// index, with its name and table fields beside it. (The writer of version 2
// puts them on the style itself.)
json copied_style(const json& document, int index) {
    json style = document["styles"][static_cast<std::size_t>(index)];
    style.erase("index");
    style["name"] = document["names"][static_cast<std::size_t>(index)]["name"];
    style["ramadr"] = document["table"][static_cast<std::size_t>(index)]["ramadr"];
    style["type"] = document["table"][static_cast<std::size_t>(index)]["type"];
    return style;
}

// Three small sound styles, each with a note of its own and a tempo of its
// own, and files made of any of them in any order.
fixture::StyleSpec small_style(int which) {
    Bytes block = fixture::empty_block();
    fixture::put_u8(block, 12, static_cast<std::uint8_t>(40 + which));
    const auto note = static_cast<std::uint8_t>(60 + which);
    Bytes data = fixture::style_data(
        block, {fixture::events({fixture::note_event(0, note, 50, 96), fixture::end_track_event(0)})});
    const std::string names[] = {"First", "Second", "Third"};
    return {names[which], {static_cast<std::uint8_t>(which), 0x40, 0x01}, static_cast<std::uint8_t>(which), data};
}

Bytes file_of(const std::vector<int>& styles) {
    std::vector<fixture::StyleSpec> specs;
    for (const int which : styles) specs.push_back(small_style(which));
    return fixture::style_file(specs);
}

TEST(StyleEdits, AStyleLeftOutIsDeletedWithItsEntryAndName) {
    const Bytes file = file_of({0, 1, 2});
    ASSERT_EQ(check_of(file), "");
    const json original = document_of(file);
    for (const bool listed : {true, false}) {
        json document = original;
        document["styles"].erase(1);
        if (!listed) {
            document["table"].erase(1);
            document["names"].erase(1);
        }
        EXPECT_EQ(built(document), file_of({0, 2})) << "entry and name listed: " << listed;
    }
    // Every style, one after the other.
    json none = original;
    none["styles"] = json::array();
    EXPECT_EQ(built(none), file_of({}));
}

TEST(StyleEdits, AStyleDeletedFromTheDemoLeavesASoundFile) {
    // The edit that used to keep the file's size with a zeroed block.
    const Bytes demo = fixture::demo_file();
    json document = document_of(demo);
    document["styles"].erase(1);
    const Bytes file = built(document);
    EXPECT_EQ(file.size(), demo.size() - 1284 - 10 - 6);
    EXPECT_EQ(check_of(file), "");
    EXPECT_FALSE(has_marks(dump_of(file)));
    EXPECT_EQ(Bytes(file.begin() + 48, file.end()), Bytes(demo.begin() + 64, demo.begin() + 64 + 1460));
}

TEST(StyleEdits, BytesElsewhereMoveWithWhatTheyLayBeside) {
    // The name list lies behind the styles, four bytes behind it.
    Bytes file = file_of({0, 1});
    const std::size_t names_at = file.size();
    fixture::put_text(file, names_at, "First");
    fixture::put_text(file, names_at + 10, "Second");
    fixture::put_u8(file, names_at + 19, 0);
    fixture::append(file, {0xDE, 0xAD, 0xBE, 0xEF});
    fixture::put_i32(file, 16, static_cast<std::int32_t>(names_at));
    ASSERT_EQ(check_of(file), "");
    json document = document_of(file);
    const std::size_t first_length = document["styles"][0]["length"].get<std::size_t>();
    document["styles"].erase(0);
    const Bytes smaller = built(document);
    EXPECT_EQ(check_of(smaller), "");
    ASSERT_EQ(smaller.size(), file.size() - first_length - 10 - 6);
    EXPECT_EQ(Bytes(smaller.end() - 14, smaller.end()), Bytes(file.end() - 14, file.end()));
    EXPECT_NE(dump_of(smaller).find("    U1      Second"), std::string::npos);
    // And a style added behind the last one comes before those bytes.
    document["styles"].push_back(copied_style(document_of(file), 0));
    const Bytes again = built(document);
    EXPECT_EQ(check_of(again), "");
    EXPECT_EQ(again.size(), file.size());
    EXPECT_EQ(Bytes(again.end() - 4, again.end()), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_NE(dump_of(again).find("    U1      Second    U2       First"), std::string::npos) << dump_of(again);
}

TEST(StyleEdits, AStyleWithoutAnIndexIsAddedWhereItStands) {
    const json from = document_of(file_of({2}));
    const json into = document_of(file_of({0, 1}));
    const struct {
        std::size_t at;
        std::vector<int> result;
    } cases[] = {{0, {2, 0, 1}}, {1, {0, 2, 1}}, {2, {0, 1, 2}}};
    for (const auto& c : cases) {
        json document = into;
        document["styles"].insert(document["styles"].begin() + static_cast<std::ptrdiff_t>(c.at), copied_style(from, 0));
        EXPECT_EQ(built(document), file_of(c.result)) << "added at " << c.at;
    }
    // A name past ASCII: each character the byte of its code point.
    json accented = into;
    accented["styles"].push_back(copied_style(from, 0));
    accented["styles"][2]["name"] = "Caf\u00e9";
    const Bytes with_accent = built(accented);
    ASSERT_GE(with_accent.size(), 62u);
    EXPECT_EQ(Bytes(with_accent.begin() + 52, with_accent.begin() + 62),
              (Bytes{'C', 'a', 'f', 0xE9, 0, 0, 0, 0, 0, 0}));
    accented["styles"][2]["name"] = "Caf\u0101";
    std::string error;
    EXPECT_EQ(built(accented, error), Bytes());
    EXPECT_NE(error.find("styles[2].name: a name of more than 10 characters, or with a character past U+00FF"),
              std::string::npos) << error;
    // Into a file of no styles, whose lists lie empty at one place.
    json empty = document_of(file_of({}));
    empty["styles"].push_back(copied_style(from, 0));
    EXPECT_EQ(built(empty), file_of({2}));
    // One deleted and one added in its place, in the same document.
    json swapped = into;
    swapped["styles"][1] = copied_style(from, 0);
    EXPECT_EQ(built(swapped), file_of({0, 2}));
    // From the demo into itself: a sound file of three styles.
    const json demo = document_of(fixture::demo_file());
    json grown = demo;
    grown["styles"].push_back(copied_style(demo, 0));
    const Bytes file = built(grown);
    EXPECT_EQ(check_of(file), "");
    EXPECT_FALSE(has_marks(dump_of(file)));
}

TEST(StyleEdits, ADisagreementTheRulesDoNotExplainIsRefusedWithItsPath) {
    const json demo = document_of(fixture::demo_file());
    const json v2 = as_version_2(demo);
    const json damaged = document_of(fixture::truncated(fixture::demo_file(), 2000));
    const struct {
        const char* what;
        json document;
        std::function<void(json&)> edit;
        const char* message;
    } cases[] = {
        {"sounds reordered", v2,
         [](json& d) { std::swap(d["styles"][0]["sounds"][0], d["styles"][0]["sounds"][2]); },
         "styles[0].sounds[0].part: \"DRUM\" belongs here: a part sound's part must agree with its place in sounds[]"},
        {"a part", v2, [](json& d) { d["styles"][0]["chord_sequences"][0]["part"] = "BASS"; },
         "styles[0].chord_sequences[0].part: the part of chord sequence 0 is \"DRUM\": a run's part must agree with "
         "its index"},
        {"an element of a run", v2, [](json& d) { d["styles"][0]["chord_sequences"][0]["element"] = "Var2"; },
         "styles[0].chord_sequences[0].element: the element of chord sequence 0 is \"Var1\""},
        {"a cv", v2, [](json& d) { d["styles"][0]["chord_sequences"][0]["cv"] = 2; },
         "styles[0].chord_sequences[0].cv: chord sequence 0 plays CV 1 of its element"},
        {"a run's label", v2, [](json& d) { d["styles"][0]["chord_sequences"][0]["label"] = "Var1 CV1 BASS"; },
         "styles[0].chord_sequences[0].label: the label of chord sequence 0 is \"Var1 CV1 DRUM\""},
        {"a pattern's label", v2, [](json& d) { d["styles"][0]["patterns"][0]["label"] = "Pattern 01"; },
         "styles[0].patterns[0].label: the label of pattern 0 is \"Pattern 00\""},
        {"a pattern's part", v2, [](json& d) { d["styles"][0]["patterns"][0]["part"] = "DRUM"; },
         "styles[0].patterns[0].part: a pattern has no part"},
        {"an element table", v2, [](json& d) { d["styles"][0]["element_tables"][1]["element"] = "Var1"; },
         "styles[0].element_tables[1].element: \"Var2\" belongs here"},
        {"a chord variation", v2, [](json& d) { d["styles"][0]["chord_variations"][0]["label"] = "Var1 CV2"; },
         "styles[0].chord_variations[0].label: \"Var1 CV1\" belongs here"},
        {"styles out of order", demo, [](json& d) { std::swap(d["styles"][0], d["styles"][1]); },
         "styles[1].index: style 0 after style 1: styles go in table order"},
        {"a style the table lacks", demo, [](json& d) { d["styles"][1]["index"] = 5; },
         "styles[1].index: style 5, where the table holds 2 styles; add a style by leaving out its index"},
        {"a kept style without its entry", demo, [](json& d) { d["table"].erase(1); },
         "styles[1].index: style 1 has no entry in table[]"},
        {"a style's name against names[]", demo, [](json& d) { d["styles"][0]["name"] = "Other"; },
         "styles[0].name: it disagrees with names[0], which decides"},
        {"a style's type against table[]", demo, [](json& d) { d["styles"][0]["type"] = 5; },
         "styles[0].type: it disagrees with table[0], which decides"},
        {"an added style without its name", demo,
         [](json& d) {
             json style = copied_style(d, 0);
             style.erase("name");
             d["styles"].push_back(style);
         },
         "styles[2]: a style added without an index brings its \"name\", which is missing"},
        {"a deletion from a damaged file", damaged, [](json& d) { d["styles"].erase(0); },
         "styles: a style left out of styles[] is deleted only from a sound file"},
    };
    for (const auto& c : cases) {
        json document = c.document;
        c.edit(document);
        // A label is held to its place whether the version is read before
        // it or after it.
        for (const KeyOrder order : {KeyOrder::sorted, KeyOrder::version_first}) {
            std::string error;
            EXPECT_EQ(built(document, error, order), Bytes()) << c.what;
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(StyleEdits, ALabelKeyOutsideAnyListIsNoLabel) {
    // A fuzzer's find: the key of a label in the root object.
    std::string error;
    EXPECT_EQ(built(json{{"part", "ACC1"}, {"version", 2}}, error), Bytes());
    EXPECT_NE(error.find("the field \"format\" is missing"), std::string::npos) << error;
}

TEST(StyleEdits, LabelsOfVersion2ThatAgreeAndOfVersion1StayAids) {
    for (const auto& [name, file] : fixture::generated_corpus()) {
        const std::string text = document_text(file);
        if (text.empty()) continue;
        std::string error;
        EXPECT_EQ(built(as_version_2(json::parse(text)), error), file) << name << ": " << error;
    }
    // A version 1 document's labels are the dump's columns, and are not read.
    json document = document_of(fixture::demo_file());
    document["version"] = 1;
    std::swap(document["styles"][0]["sounds"][0]["part"], document["styles"][0]["sounds"][2]["part"]);
    document["styles"][0]["chord_sequences"][0]["label"] = "anything";
    EXPECT_EQ(built(document), fixture::demo_file());
}

// The tool, on the edits as a user makes them: stydump --json, jq, stybuild.
class EditsByJq : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fixture::test_folder("edits");
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        fixture::write_file(folder_ + "/demo.sty", fixture::demo_file());
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // The program stands in double quotes: a $ in it is escaped.
    fixture::RunResult run(const std::string& jq_program, const std::string& jq_options = "",
                           const std::string& build_options = "") {
        return fixture::run_shell(fixture::stydump_path() + " --json demo.sty | jq " + jq_options + " \"" + jq_program +
                                      "\" | " + fixture::stybuild_path() + " " + build_options + " -o out.sty -",
                                  folder_);
    }
    Bytes out() const {
        const std::string text = fixture::read_file(folder_ + "/out.sty");
        return {text.begin(), text.end()};
    }
    std::string folder_;
};

TEST_F(EditsByJq, DeletedAndCopiedStylesBuildSoundFiles) {
    fixture::RunResult result = run("del(.styles[1])");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(check_of(out()), "");
    EXPECT_EQ(out().size(), fixture::demo_file().size() - 1284 - 10 - 6);
    // Removing the entry and the name as well, with or without --repair.
    for (const char* repair : {"", "--repair"}) {
        result = run("del(.styles[1], .table[1], .names[1])", "", repair);
        EXPECT_EQ(result.status, 0) << repair;
        EXPECT_EQ(result.err, "") << repair;
        EXPECT_EQ(check_of(out()), "") << repair;
        EXPECT_EQ(document_of(out())["names"].size(), 1u) << repair;
    }
    // A style copied from another file's document (here the demo's own).
    ASSERT_EQ(fixture::run_shell(fixture::stydump_path() + " --json demo.sty > other.json", folder_).status, 0);
    result = run(".styles += [\\$other[0] | .styles[0] + {name: .names[0].name, ramadr: .table[0].ramadr, type: "
                 ".table[0].type} | del(.index)]",
                 "--slurpfile other other.json");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(check_of(out()), "");
    EXPECT_EQ(document_of(out())["names"][2]["name"], "PopBallad");
}

// A damaged file's styles are deleted and added in the pass that repairs
// it, by the document's own indices: the message that refuses the edit
// without --repair leads to it.
TEST_F(EditsByJq, ARepairDeletesAndAddsStylesOfADamagedFileInOnePass) {
    // The demo cut inside its first style's runs: the repair empties them
    // and drops the second style, whose block the file no longer holds.
    const Bytes demo = fixture::demo_file();
    fixture::write_file(folder_ + "/demo.sty", fixture::truncated(demo, 1300));
    ASSERT_EQ(fixture::run_shell(fixture::stydump_path() + " --json demo.sty > cut.json", folder_).status, 0);
    fixture::write_file(folder_ + "/whole.sty", demo);
    ASSERT_EQ(fixture::run_shell(fixture::stydump_path() + " --json whole.sty > other.json", folder_).status, 0);
    const std::string add_jazz_waltz =
        ".styles = [\\$other[0] | .styles[1] + {name: .names[1].name, ramadr: .table[1].ramadr, type: "
        ".table[1].type} | del(.index)] + .styles";
    // Without --repair: refused, pointing to it; OUT is not made.
    fixture::RunResult result = run("del(.styles[1])");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("; stybuild --repair mends the file and deletes the style in the same pass\n"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(std::filesystem::exists(folder_ + "/out.sty"));
    // Deleting style 1, which the repair would drop anyway, and style 0,
    // the damaged one, each with its name and entry.
    result = run("del(.styles[1])", "", "--repair");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("demo.sty: 0x003A: moved: deleted style U2 with its name and table entry: the "
                              "document's styles[] leaves it out\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(": run-past-end: emptied Var1 CV1 BASS of style U1"), std::string::npos);
    EXPECT_EQ(result.err.find("dropped style U2"), std::string::npos) << result.err;
    EXPECT_EQ(check_of(out()), "");
    EXPECT_EQ(document_of(out())["names"].size(), 1u);
    result = run("del(.styles[0])", "", "--repair");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find("deleted style U1 with its name and table entry"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("emptied"), std::string::npos) << result.err;
    EXPECT_EQ(document_of(out())["names"].size(), 0u);
    // A style added in front of the damaged ones: it stays first, the
    // repaired U1 behind it, and the addition is listed at its entry.
    result = run(add_jazz_waltz, "--slurpfile other other.json", "--repair");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.err.find(": moved: added styles[0] of the document as style U1 with its name and table "
                              "entry, at this offset of the built file\n"),
              std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("dropped style U2"), std::string::npos) << result.err;
    EXPECT_EQ(check_of(out()), "");
    const json built = document_of(out());
    ASSERT_EQ(built["names"].size(), 2u);
    EXPECT_EQ(built["names"][0]["name"], "JazzWaltz");
    EXPECT_EQ(built["names"][1]["name"], "PopBallad");
    // The added style is the whole file's, at its length.
    EXPECT_EQ(built["styles"][0]["length"], json::parse(fixture::read_file(folder_ + "/other.json"))["styles"][1]["length"]);
}

TEST_F(EditsByJq, ValuesOutOfRangeBuildAndAreListedAsCheckListsThem) {
    const fixture::RunResult result =
        // A number changed leaves its word behind, which would say otherwise.
        run(".styles[0].sounds[0].volume = 200 | .styles[0].sounds[1] |= (.pan = 99 | del(.pan_text)) | "
            ".styles[0].chord_variations[0] |= (.key = 30 | del(.key_text)) | "
            ".styles[0] |= (.author = 9 | del(.author_text))");
    EXPECT_EQ(result.status, 0);
    // Each line is --check's for the built file, with the path in the
    // document that the value came from.
    const std::string check = check_of(out(), "out.sty");
    EXPECT_EQ(check,
              "out.sty: 0x004A: author: the author code 9 of style U1 names no author\n"
              "out.sty: 0x0068: volume: the volume of DRUM in style U1 is 200, above 127\n"
              "out.sty: 0x006D: pan: the pan value 99 of PERC in style U1 names no position\n"
              "out.sty: 0x007E: key: the key byte 30 of Var1 CV1 in style U1 is past the 24 keys\n");
    EXPECT_EQ(result.err,
              "out.sty: 0x004A: author: the author code 9 of style U1 names no author (styles[0].author)\n"
              "out.sty: 0x0068: volume: the volume of DRUM in style U1 is 200, above 127 (styles[0].sounds[0].volume)\n"
              "out.sty: 0x006D: pan: the pan value 99 of PERC in style U1 names no position (styles[0].sounds[1].pan)\n"
              "out.sty: 0x007E: key: the key byte 30 of Var1 CV1 in style U1 is past the 24 keys "
              "(styles[0].chord_variations[0].key)\n");
}

// The path is where the value stands in the document that was read: after
// a deletion, the second style of the file is the first of styles[]; a
// measure's signature is named by its run and event; --repair keeps the
// paths of the styles it keeps; and with --base, a value of a style the
// partial document gives names its place there, one of the original's
// own none.
TEST_F(EditsByJq, ValuesOutOfRangeNameWhereTheyStandInTheDocument) {
    const std::string program =
        "del(.styles[0]) | .styles[0].sounds[2].volume = 200 | .styles[0].pattern_settings[0].tact = 99 | "
        "del(.styles[0].pattern_settings[0].tact_text) | .styles[0].patterns[0].events[0].tact = 30 | "
        "del(.styles[0].patterns[0].events[0].tact_text)";
    const std::vector<std::string> paths = {"styles[0].sounds[2].volume", "styles[0].pattern_settings[0].tact",
                                            "styles[0].patterns[0].events[0].tact"};
    // Each line of err is that of --check for the built file, with a path.
    const auto expect_paths = [this](const fixture::RunResult& result, const std::vector<std::string>& expected) {
        EXPECT_EQ(result.status, 0) << result.err;
        std::istringstream check(check_of(out(), "out.sty"));
        std::istringstream err(result.err);
        std::string check_line, err_line;
        std::size_t at = 0;
        while (std::getline(check, check_line)) {
            ASSERT_TRUE(std::getline(err, err_line)) << result.err;
            ASSERT_LT(at, expected.size()) << result.err;
            EXPECT_EQ(err_line, expected[at].empty() ? check_line : check_line + " (" + expected[at] + ")");
            ++at;
        }
        EXPECT_EQ(at, expected.size()) << result.err;
        EXPECT_FALSE(std::getline(err, err_line)) << result.err;
    };
    expect_paths(run(program), paths);
    expect_paths(run(program, "", "--repair"), paths);

    // The original with an author out of range in its first style; the
    // partial document of its second raises a volume.
    ASSERT_EQ(run(".styles[0].author = 9 | del(.styles[0].author_text)").status, 0);
    std::filesystem::rename(folder_ + "/out.sty", folder_ + "/base.sty");
    const fixture::RunResult based = fixture::run_shell(
        fixture::stydump_path() + " --json --style 2 base.sty | jq \".styles[0].sounds[2].volume = 200\" | " +
            fixture::stybuild_path() + " --base base.sty -o out.sty -",
        folder_);
    expect_paths(based, {"", "styles[0].sounds[2].volume"});
}

TEST_F(EditsByJq, ManyValuesOfOneCodeAreCutAsCheckCutsThem) {
    const fixture::RunResult result = run(".styles[0].chord_variations |= map(.key = 30 | del(.key_text))");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 21) << result.err;
    EXPECT_NE(result.err.find(": key: 16 more left out (stydump --check --all lists them)\n"), std::string::npos)
        << result.err;
}

// A code cut among others, in two styles: each line stands where --check
// puts it on the built file, the line that counts the rest of the keys
// before the signatures that follow, and each line kept names its path.
TEST_F(EditsByJq, ValuesCutAmongOthersStandWhereCheckPutsThem) {
    const fixture::RunResult result =
        run("(.styles[0, 1].chord_variations) |= map(.key = 30 | del(.key_text)) | "
            "(.styles[0, 1].pattern_settings) |= map(.tact = 99 | del(.tact_text))");
    ASSERT_EQ(result.status, 0) << result.err;
    // --check cuts as the listing does; its lines have no paths.
    const fixture::RunResult checked = fixture::run_shell(fixture::stydump_path() + " --check out.sty", folder_);
    std::istringstream check(checked.out);
    std::istringstream err(result.err);
    std::string check_line, err_line;
    std::size_t lines = 0, rests = 0;
    const std::string check_rest = " more left out (--all lists them)";
    while (std::getline(check, check_line)) {
        ASSERT_TRUE(std::getline(err, err_line)) << result.err;
        if (const std::size_t rest = check_line.find(check_rest); rest != std::string::npos) {
            ++rests;
            EXPECT_EQ(err_line, check_line.substr(0, rest) + " more left out (stydump --check --all lists them)");
        } else {
            EXPECT_EQ(err_line.substr(0, check_line.size() + 2), check_line + " (") << err_line;
        }
        ++lines;
    }
    EXPECT_FALSE(std::getline(err, err_line)) << result.err;
    // 20 of the 72 keys, the line of the other 52, and 4 signatures.
    EXPECT_EQ(rests, 1u) << result.err;
    EXPECT_EQ(lines, 25u) << result.err;
}

}  // namespace
}  // namespace sty
