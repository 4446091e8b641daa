// stybuild reading the "_text" words back: a field given by its word alone,
// a word held to the number beside it, and the notation of note and key
// names, on the demo's document.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include <sty/dump.h>

#include "stybuild/build.h"
#include "stybuild/document_reader.h"
#include "documents.h"
#include "fixture.h"
#include "json/json.h"
#include "memory_text.h"

namespace sty {
namespace {

using fixture::document_of;
using fixture::check_of;
using fixture::built;

using fixture::Bytes;
using nlohmann::json;

// The demo's document in English names: only H differs, which English
// writes B.
// A word whose H is written B; the letter is put in place, since g++ -O3
// takes "B" added before a temporary for an overlapping copy.
std::string english_word(std::string word) {
    // Only the first letter can be the H of a name, so H1 becomes B1 and C#2 stays as it is. The
    // test for an empty word must come first, since front() on an empty string is undefined.
    if (!word.empty() && word.front() == 'H') word.front() = 'B';
    return word;
}

// Works on its own copy and changes words only, never the numbers beside them. The notation key
// and the words have to change together: an H in a document that says English is refused, as the
// refusals below check.
json as_english(json document) {
    document["notation"] = "english";
    for (json& style : document["styles"]) {
        for (json& cv : style["chord_variations"]) cv["key_text"] = english_word(cv["key_text"].get<std::string>());
        for (const char* runs : {"chord_sequences", "patterns"}) {
            for (json& run : style[runs]) {
                for (json& event : run["events"]) {
                    // Events other than notes have no such key. Without this test, operator[]
                    // would insert a null under it and get<std::string>() would throw.
                    if (!event.contains("note_text")) continue;
                    event["note_text"] = english_word(event["note_text"].get<std::string>());
                }
            }
        }
    }
    return document;
}

// Written and parsed once, on the first call, then shared by the tests. It is const, so a test
// that edits the document has to take a copy.
const json& demo_document() {
    static const json document = json::parse(document_of(fixture::demo_file()));
    return document;
}

// One edit of the demo's document: in the object that the pointer names, the number is taken away
// and the word is put in its place.
struct WordEdit {
    const char* what;
    const char* object;  // a JSON pointer
    const char* number;
    const char* word_key;
    const char* word;
    bool as_null;                  // the number null, else removed
    // A negative value means that no number is compared; the rebuilt file must then equal the demo
    // byte for byte, so the word in such a row has to be the one the demo already has.
    std::int64_t expected;         // the number the rebuilt file's document shows
};

// The numbers follow from the words. C4 is note 60, so C#2 is 37 and H1 is 35. With 96 ticks to a
// beat, the position 1.12 is tick 12, because positions count beats from 1, while the duration
// 1.00 is 96, because durations count them from 0. The time signature 4/4 is code 19 and 3/4 the
// one before it, 18.
constexpr WordEdit word_edits[] = {
    {"a style's time signature", "/styles/0", "tact", "tact_text", "3/4", false, 18},
    {"a style's author", "/styles/0", "author", "author_text", "CARD STYLE", true, 2},
    {"a style's resolution", "/styles/1", "low_resolution", "resolution_text", "Low", true, 1},
    {"a sound's program", "/styles/0/sounds/2", "instr", "instr_text", "A11", true, 0},
    {"a sound's pan", "/styles/0/sounds/3", "pan", "pan_text", "R15", false, 30},
    {"a sound's centred pan", "/styles/0/sounds/3", "pan", "pan_text", "CNT", false, 15},
    {"a chord variation's key", "/styles/0/chord_variations/1", "key", "key_text", "F#m", false, 13},
    {"a pattern's time signature", "/styles/1/pattern_settings/7", "tact", "tact_text", "4/4", true, 19},
    {"a note", "/styles/0/chord_sequences/0/events/0", "note", "note_text", "C#2", false, 37},
    {"a note in H", "/styles/0/chord_sequences/0/events/0", "note", "note_text", "H1", true, 35},
    {"a tick", "/styles/0/chord_sequences/0/events/0", "tick", "tick_text", "1.12", false, 12},
    {"a duration", "/styles/0/chord_sequences/0/events/0", "duration", "duration_text", "1.00", true, 96},
    {"a measure's time signature", "/styles/0/patterns/0/events/0", "tact", "tact_text", "3/4", false, 18},
    {"a table entry's address, as it is", "/table/0", "ramadr", "ramadr_text", "400100", false, -1},
};

// Each word alone gives its field: the rebuilt file's document shows the
// number and its word, and --check finds nothing new.
TEST(WordsRead, AFieldGivenByItsWordAloneIsReadAsItsCanonicalValue) {
    // The demo's own check output is the baseline, so findings it may already have do not count
    // against an edit.
    const std::string clean_check = check_of(fixture::demo_file());
    for (const WordEdit& edit : word_edits) {
        json document = demo_document();
        // A reference into the copy: the changes to object below are changes to the document that
        // is built.
        json& object = document[json::json_pointer(edit.object)];
        // A row whose number is missing from the demo would test nothing, since erasing an absent
        // key does nothing.
        ASSERT_TRUE(object.contains(edit.number)) << edit.what;
        // A number may be left out in two ways, as null or with its key gone, and the reader has
        // to turn to the word in both.
        if (edit.as_null) {
            object[edit.number] = nullptr;
        } else {
            object.erase(edit.number);
        }
        object[edit.word_key] = edit.word;
        std::string error;
        const Bytes file = built(document.dump(), error);
        ASSERT_EQ(error, "") << edit.what;
        EXPECT_EQ(check_of(file), clean_check) << edit.what;
        const json rebuilt = json::parse(document_of(file))[json::json_pointer(edit.object)];
        EXPECT_EQ(rebuilt[edit.word_key], edit.word) << edit.what;
        if (edit.expected >= 0) {
            // low_resolution is written as true or false, and the JSON library throws when a
            // boolean is asked for as this integer type. Read as bool first, true is compared as
            // 1.
            EXPECT_EQ(rebuilt[edit.number].is_boolean() ? rebuilt[edit.number].get<bool>() : rebuilt[edit.number].get<std::int64_t>(),
                      edit.expected)
                << edit.what;
        } else {
            EXPECT_EQ(file, fixture::demo_file()) << edit.what;
        }
    }
}

// Spacing and key order are the editor's: a word before its number's null,
// on lines and tabs of its own.
TEST(WordsRead, ADocumentEditedByHandIsReadWhateverItsSpacingAndKeyOrder) {
    // The edits are made in the text itself, because parsing and dumping again would give the
    // library's own spacing and key order instead of an editor's.
    std::string text = document_of(fixture::demo_file());
    // Replaces the first occurrence only, which has to be the one in the first style, since the
    // checks below look there. The old text must match the writer's spacing exactly.
    const auto replace = [&text](const std::string& from, const std::string& to) {
        const std::size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    };
    replace("\"tact\": 19, \"tact_text\": \"4/4\"", "\"tact_text\" :\n\t \"3/4\"");
    // The null comes after the word here, so the reader cannot settle the field when it meets the
    // word. D2 is two semitones above C2, hence 36 + 2 = 38 below.
    replace("\"note\": 36, \"note_text\": \"C2\"", "\"note_text\":\"D2\" ,\n  \"note\" : null");
    replace("\"instr\": 33, \"instr_text\": \"A52\"", "\"instr_text\"\t:\t\"A11\"");
    std::string error;
    const Bytes file = built(text, error);
    ASSERT_EQ(error, "");
    const json rebuilt = json::parse(document_of(file));
    EXPECT_EQ(rebuilt["styles"][0]["tact"], 18);
    EXPECT_EQ(rebuilt["styles"][0]["chord_sequences"][0]["events"][0]["note"], 38);
    EXPECT_EQ(rebuilt["styles"][0]["sounds"][2]["instr_text"], "A11");
    EXPECT_EQ(check_of(file), check_of(fixture::demo_file()));
}

// One edit that the build has to refuse, with the path and the beginning of the message that must
// come back.
struct Refusal {
    const char* what;
    std::function<void(json&)> edit;
    const char* path;
    // Compared as a prefix, so a row may stop before the end of a long message.
    const char* message;
};

// Each refusal names the word's path and place and what the word could be,
// and builds nothing.
TEST(WordsRead, AWordThatDisagreesOrNamesNoSingleValueIsRefused) {
    // The return type is spelled out because a lambda would otherwise return a copy, and the edits
    // would be lost with it.
    const auto style = [](json& d) -> json& { return d["styles"][0]; };
    const auto note = [](json& d) -> json& { return d["styles"][0]["chord_sequences"][0]["events"][0]; };
    // Two kinds of row: the word stands beside a number it contradicts, or it stands alone and
    // gives no single valid number. TIE is an example of both, since it means 254 or 510: it
    // contradicts 48, and alone it leaves the choice open. C11 can be read, but as 12 * (11 + 1) =
    // 144 it is beyond the highest note, 127.
    const Refusal refusals[] = {
        {"a word against its number", [&](json& d) { style(d)["tact_text"] = "3/4"; }, "styles[0].tact_text",
         "\"3/4\" is tact 18, but tact is 19 (4/4): to change it by its word, remove \"tact\" "
         "(jq 'del(.styles[0].tact)')"},
        {"a program against its number", [&](json& d) { style(d)["sounds"][2]["instr_text"] = "A11"; },
         "styles[0].sounds[2].instr_text", "\"A11\" is instr 0, but instr is 33 (A52)"},
        {"TIE against a duration", [&](json& d) { note(d)["duration_text"] = "TIE"; },
         "styles[0].chord_sequences[0].events[0].duration_text", "\"TIE\" is duration 254 or 510, but duration is 48"},
        {"TIE alone", [&](json& d) { note(d).erase("duration"); note(d)["duration_text"] = "TIE"; },
         "styles[0].chord_sequences[0].events[0].duration_text",
         "\"TIE\" names no single duration: it could be duration 254 or 510"},
        {"?/? alone", [&](json& d) { style(d)["tact"] = nullptr; style(d)["tact_text"] = "?/?"; },
         "styles[0].tact_text", "\"?/?\" names no single tact: it could be any tact that names no time signature"},
        {"??? alone", [&](json& d) { style(d)["sounds"][0].erase("pan"); style(d)["sounds"][0]["pan_text"] = "???"; },
         "styles[0].sounds[0].pan_text", "\"???\" names no single pan: it could be any negative pan"},
        {"no word of its field", [&](json& d) { style(d).erase("tact"); style(d)["tact_text"] = "3/5"; },
         "styles[0].tact_text", "\"3/5\" is no word of tact: a time signature such as 3/4"},
        {"a position past a beat's ticks", [&](json& d) { note(d)["tick_text"] = "1.99"; },
         "styles[0].chord_sequences[0].events[0].tick_text", "\"1.99\" is no word of tick: a position such as"},
        {"a note out of the field's range", [&](json& d) { note(d).erase("note"); note(d)["note_text"] = "C11"; },
         "styles[0].chord_sequences[0].events[0].note_text", "\"C11\" is note 144, outside 0 to 127"},
        {"null and no word", [&](json& d) { style(d)["tempo"] = 100; style(d)["tact"] = nullptr; style(d).erase("tact_text"); },
         "styles[0].tact", "null, and no \"tact_text\" gives its value"},
        {"B in a German document", [&](json& d) { note(d).erase("note"); note(d)["note_text"] = "B1"; },
         "styles[0].chord_sequences[0].events[0].note_text",
         "\"B1\" is no German note name: German names never include B (B-flat is A#, B is H)"},
        {"B beside its number in a German document", [&](json& d) { note(d)["note"] = 35; note(d)["note_text"] = "B1"; },
         "styles[0].chord_sequences[0].events[0].note_text", "\"B1\" is no German note name"},
        {"H in an English document",
         [&](json& d) { d = as_english(d); note(d)["note"] = 35; note(d)["note_text"] = "H1"; },
         "styles[0].chord_sequences[0].events[0].note_text", "\"H1\" is no English note name"},
        {"B alone in a version 2 document",
         [&](json& d) { d = as_english(d); d.erase("notation"); d["version"] = 2; note(d).erase("note"); note(d)["note_text"] = "B1"; },
         "styles[0].chord_sequences[0].events[0].note_text",
         "\"B1\" names a note in English only (German writes B as H), and a document of version 1 or 2 does not say"},
        {"a number where a word belongs", [&](json& d) { style(d)["sounds"][1]["pan_text"] = 5; },
         "styles[0].sounds[1].pan_text", "a number, where a pan from L15 through CNT to R15"},
        {"a notation in a version 2 document", [&](json& d) { d["version"] = 2; d["notation"] = "english"; },
         "notation", "a notation in a version 2 document: version 3 says its notation"},
    };
    for (const Refusal& refusal : refusals) {
        json document = demo_document();
        refusal.edit(document);
        std::string error;
        const Bytes file = built(document.dump(), error);
        EXPECT_TRUE(file.empty()) << refusal.what;
        // The line and column depend on how dump() lays the text out, so any digits are accepted.
        // The dot matches no line break, so the whole error has to be a single line.
        const std::regex place("doc\\.json:[0-9]+:[0-9]+: (.*)");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(error, match, place)) << refusal.what << ": " << error;
        // rfind with position 0 can only match at the start, which makes this a test for a prefix.
        EXPECT_EQ(match[1].str().rfind(std::string(refusal.path) + ": " + refusal.message, 0), 0u)
            << refusal.what << ": " << error;
    }
}

// Unchanged documents give their file: German and English ones, of version
// 3 and of version 2 (which says no notation), with the words of both
// notations beside their numbers.
TEST(WordsRead, UnchangedDocumentsOfEveryVersionAndNotationGiveTheirFile) {
    json english = as_english(demo_document());
    json english_2 = english;
    // as_english put this key in, and a version 2 document that has one is refused. The B words
    // stay, and are accepted here because their numbers stand beside them; alone they would be
    // refused.
    english_2.erase("notation");
    english_2["version"] = 2;
    json german_2 = demo_document();
    german_2["version"] = 2;
    for (const json& document : {demo_document(), english, english_2, german_2}) {
        std::string error;
        EXPECT_EQ(built(document.dump(), error), fixture::demo_file()) << error;
    }
}

// stybuild's refusal leaves OUT as it was, with status 1.
TEST(WordsRead, ARefusedWordLeavesTheOutputUntouched) {
    const std::string folder = ::testing::TempDir() + "/words_read";
    std::filesystem::create_directories(folder);
    json document = demo_document();
    // The number 19 stays beside the new word, and this disagreement is what makes the build fail.
    document["styles"][0]["tact_text"] = "3/4";
    const std::string text = document.dump();
    fixture::write_file(folder + "/doc.json", Bytes(text.begin(), text.end()));
    // The output exists beforehand with contents of its own, so that emptying, replacing or
    // deleting it would show.
    fixture::write_file(folder + "/out.sty", Bytes{'k', 'e', 'p', 't'});
    const fixture::RunResult result = fixture::run_stybuild_args("-o out.sty doc.json", folder);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("doc.json:"), std::string::npos) << result.err;
    EXPECT_EQ(fixture::read_file(folder + "/out.sty"), "kept");
}

}  // namespace
}  // namespace sty

// The reader holds the most frequent words to their numbers without
// writing them: for every tick and note, its own text fits and texts one
// character off do not, as the formatter says.
TEST(WordsRead, WordsComparedWithoutWritingAgreeWithTheFormatter) {
    using sty::document_reading::note_word_is;
    using sty::document_reading::tick_word_is;
    // Gives the empty text, the word with a 0 after or before it, the word without its last
    // character, and the word with each character in turn moved on by one. From 1.12 the last
    // group is 2.12, 1/12, 1.22 and 1.13; a 9 turns into 0, so that it stays a digit.
    const auto near_misses = [](std::string word) {
        std::vector<std::string> misses = {"", word + "0", "0" + word, word.substr(0, word.size() - 1)};
        for (std::size_t i = 0; i < word.size(); ++i) {
            std::string changed = word;
            changed[i] = static_cast<char>(changed[i] == '9' ? '0' : changed[i] + 1);
            misses.push_back(changed);
        }
        return misses;
    };
    // The counter is an int because a 16-bit one would wrap to 0 after 65535 and the loop would
    // not end.
    for (int t = 0; t <= 65535; ++t) {
        for (const bool position : {true, false}) {
            const std::string word = position ? sty::field_text::position(t, sty::NoteNaming::german)
                                              : sty::field_text::duration(t, sty::NoteNaming::german);
            ASSERT_TRUE(tick_word_is(static_cast<std::uint16_t>(t), word, position)) << word;
            // Every value is tested with its own word, but only a sample with the near misses, to
            // limit the work. A step of 97 is one more than the 96 ticks of a beat, so the sample
            // passes through each tick within a beat. 254 and 510, the two durations written TIE,
            // are not multiples of 97 and are added by name.
            if (t % 97 != 0 && t != 254 && t != 510) continue;
            for (const std::string& miss : near_misses(word)) {
                ASSERT_EQ(tick_word_is(static_cast<std::uint16_t>(t), miss, position), miss == word) << t << " " << miss;
            }
        }
    }
    for (int n = 0; n < sty::document_reading::note_words_count; ++n) {
        const std::string word = sty::field_text::note(n, sty::NoteNaming::german);
        // A German name with H is answered with false even for its own note: 60 fits C4, but 59
        // does not fit H3. A false from note_word_is therefore does not by itself mean that word
        // and number disagree.
        EXPECT_EQ(note_word_is(n, word), word.front() != 'H') << word;
        // A near miss can be the name of another note, as D4 is for C4, and must still not be
        // taken for this one.
        for (const std::string& miss : near_misses(word)) EXPECT_FALSE(note_word_is(n, miss) && miss != word) << miss;
    }
}
