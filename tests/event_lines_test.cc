// stybuild reads an event that stands in the line stydump writes at once,
// and any other event token by token: the two readings must take the same
// events and refuse the same faults, with the same messages and places.
// Each case edits one event line of the demo's document in place; the
// same document with a blank before the closing brace of every event line
// (which moves no field) has no event in the writer's form.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "documents.h"
#include "fixture.h"

namespace sty {
namespace {

using fixture::Bytes;
using fixture::built;
using fixture::document_of;

// The document with a blank before the brace that closes each event line.
std::string with_no_plain_event(std::string text) {
    std::string out;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::string_view line = std::string_view(text).substr(begin, end - begin);
        const std::size_t brace = line.rfind('}');
        if (line.find("{\"offset\": ") != std::string_view::npos && line.find("\"type\": ") != std::string_view::npos &&
            brace != std::string_view::npos) {
            // Appended piece by piece: g++ -O3 takes an insert for an
            // overlapping copy.
            out.append(line.substr(0, brace));
            out += ' ';
            out.append(line.substr(brace));
        } else {
            out.append(line);
        }
        if (end < text.size()) out += '\n';
        begin = end + 1;
    }
    return out;
}

struct LineEdit {
    const char* what;
    const char* from;  // its first occurrence is replaced
    const char* to;
    const char* header = "";  // put in place of the version's line, when given
};

constexpr const char* english = "  \"version\": 3, \"notation\": \"english\",";
constexpr const char* version_2 = "  \"version\": 2,";

constexpr LineEdit line_edits[] = {
    {"nothing", "", ""},
    {"a note and its name", "\"note\": 49, \"note_text\": \"C#3\"", "\"note\": 50, \"note_text\": \"D3\""},
    {"a note against its name", "\"note\": 49, \"note_text\": \"C#3\"", "\"note\": 50, \"note_text\": \"C#3\""},
    {"a note in H", "\"note\": 49, \"note_text\": \"C#3\"", "\"note\": 59, \"note_text\": \"H3\""},
    {"a note in B", "\"note\": 49, \"note_text\": \"C#3\"", "\"note\": 59, \"note_text\": \"B3\""},
    {"a note in H, in English", "\"note\": 49, \"note_text\": \"C#3\"", "\"note\": 59, \"note_text\": \"H3\"", english},
    {"a note in B, in English", "\"note\": 49, \"note_text\": \"C#3\"", "\"note\": 59, \"note_text\": \"B3\"", english},
    {"a note in H, of version 2", "\"note\": 49, \"note_text\": \"C#3\"", "\"note\": 59, \"note_text\": \"H3\"", version_2},
    {"a note in B, of version 2", "\"note\": 49, \"note_text\": \"C#3\"", "\"note\": 59, \"note_text\": \"B3\"", version_2},
    {"an English document", "", "", english},
    {"a note in H beside its number, in English", "\"note\": 49, \"note_text\": \"C#3\"",
     "\"note\": 59, \"note_text\": \"H3\"", english},
    {"an odd velocity", "\"velocity\": 96", "\"velocity\": 97"},
    {"a velocity too high", "\"velocity\": 96", "\"velocity\": 128"},
    {"a position past 9 bits", "\"tick\": 280, \"tick_text\": \"3.88\"", "\"tick\": 512, \"tick_text\": \"6.32\""},
    {"a negative position", "\"tick\": 280", "\"tick\": -1"},
    {"minus zero", "\"tick\": 280, \"tick_text\": \"3.88\"", "\"tick\": -0, \"tick_text\": \"1.00\""},
    {"a number of 19 digits", "\"tick\": 280", "\"tick\": 1234567890123456789"},
    {"a number of 8 digits", "\"tick\": 280", "\"tick\": 12345678"},
    {"a leading zero", "\"velocity\": 96", "\"velocity\": 096"},
    {"a fraction", "\"velocity\": 96", "\"velocity\": 96.0"},
    {"a position's word against it", "\"tick\": 280, \"tick_text\": \"3.88\"", "\"tick\": 280, \"tick_text\": \"3.89\""},
    {"a word with an escape", "\"tick_text\": \"3.88\"", "\"tick_text\": \"\\u0033.88\""},
    {"a tie of 254", "\"duration\": 510, \"duration_text\": \"TIE\"", "\"duration\": 254, \"duration_text\": \"TIE\""},
    {"a tie against a length", "\"duration\": 510, \"duration_text\": \"TIE\"", "\"duration\": 500, \"duration_text\": \"TIE\""},
    {"a word alone", "\"duration\": 510, \"duration_text\": \"TIE\"", "\"duration_text\": \"0.12\""},
    {"a word given as null", "\"velocity\": 96", "\"velocity\": null"},
    {"a type no event has", "\"type\": \"note\"", "\"type\": \"nota\""},
    {"a type with a character past ASCII", "\"type\": \"note\"", "\"type\": \"n\xC3\xB6te\""},
    {"an empty type", "\"type\": \"note\"", "\"type\": \"\""},
    {"a missing field", ", \"velocity\": 96", ""},
    {"a key no field has", "\"velocity\": 96", "\"velocity\": 96, \"colour\": 1"},
    {"a key twice", "\"velocity\": 96", "\"velocity\": 96, \"velocity\": 96"},
    {"fields in another order", "\"velocity\": 96, \"duration\": 510", "\"duration\": 510, \"velocity\": 96"},
    {"another blank", "\"velocity\": 96", "\"velocity\":  96"},
    {"an offset as a string", "{\"offset\": 1236", "{\"offset\": \"1236\""},
    {"a view's holder in an event", "\"velocity\": 96", "\"velocity\": 96, \"held_by\": 1"},
    {"a measure's flag", "\"pattern_flag\": true", "\"pattern_flag\": false"},
    {"a measure's flag as a number", "\"pattern_flag\": true", "\"pattern_flag\": 1"},
    {"a measure without its flag", ", \"pattern_flag\": true", ""},
    {"a measure's time signature against its word", "\"tact\": 19, \"tact_text\": \"4/4\", \"pattern\"",
     "\"tact\": 18, \"tact_text\": \"4/4\", \"pattern\""},
    {"a measure's time signature", "\"tact\": 19, \"tact_text\": \"4/4\", \"pattern\"",
     "\"tact\": 18, \"tact_text\": \"3/4\", \"pattern\""},
    {"spare bits", "\"controller\": 7, \"value\": 100", "\"controller\": 7, \"value\": 100, \"spare\": 3"},
    {"spare bits out of range", "\"controller\": 7, \"value\": 100", "\"controller\": 7, \"value\": 100, \"spare\": 8"},
    {"a bend shown only for reading", "\"value\": 9216", "\"value\": 1"},
    {"a program and its name", "\"program\": 33, \"program_text\": \"A52\"", "\"program\": 0, \"program_text\": \"A11\""},
    {"a program against its name", "\"program\": 33, \"program_text\": \"A52\"", "\"program\": 0, \"program_text\": \"A52\""},
    {"an event of the type other", "{\"offset\": 1276, \"type\": \"end\", \"value\": 0}",
     "{\"offset\": 1276, \"type\": \"other\", \"hex\": \"0000F000\"}"},
    {"an end's value", "{\"offset\": 1276, \"type\": \"end\", \"value\": 0}", "{\"offset\": 1276, \"type\": \"end\", \"value\": 5}"},
    {"an object inside", "\"velocity\": 96", "\"velocity\": {}"},
    {"a line cut short", "\"velocity\": 96, \"duration\": 510, \"duration_text\": \"TIE\"}", "\"velocity\": 96"},
};

TEST(EventLineReading, AnEventInTheWritersLineIsReadAsTokenByToken) {
    const std::string document = document_of(fixture::demo_file());
    for (const LineEdit& edit : line_edits) {
        std::string text = document;
        if (*edit.header != '\0') {
            // An English document writes the names in H with B, a letter
            // for a letter; then the case's own edit.
            if (edit.header == english) {
                for (std::size_t at = 0; (at = text.find("_text\": \"H", at)) != std::string::npos; ++at) {
                    text[at + 9] = 'B';
                }
            }
            const std::string version = "  \"version\": 3,";
            const std::size_t at = text.find(version);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, version.size(), edit.header);
        }
        if (*edit.from != '\0') {
            const std::size_t at = text.find(edit.from);
            ASSERT_NE(at, std::string::npos) << edit.what;
            text.replace(at, std::string(edit.from).size(), edit.to);
        }
        std::string plain_error;
        std::string token_error;
        const Bytes plain = built(text, plain_error);
        const Bytes tokens = built(with_no_plain_event(text), token_error);
        EXPECT_EQ(plain_error, token_error) << edit.what;
        EXPECT_EQ(plain, tokens) << edit.what;
        if (*edit.from == '\0' && *edit.header == '\0') {
            EXPECT_EQ(plain, fixture::demo_file());
        }
    }
}

// Events near the end of the parser's blocks are read whichever way they
// fall: the demo's document grown by blanks before its events, so that
// every event line in turn crosses a block's end.
TEST(EventLineReading, EventsAcrossTheBlocksEndsGiveTheFile) {
    const std::string document = document_of(fixture::demo_file());
    const std::size_t first = document.find("\"events\": [");
    ASSERT_NE(first, std::string::npos);
    for (std::size_t pad = 65536 - 400; pad < 65536 + 8; pad += 37) {
        std::string text = document;
        text.insert(first, std::string(pad > first ? pad - first : 0, ' '));
        std::string error;
        EXPECT_EQ(built(text, error), fixture::demo_file()) << pad;
        EXPECT_EQ(error, "") << pad;
    }
}

}  // namespace
}  // namespace sty
