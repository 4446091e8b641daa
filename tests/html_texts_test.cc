// The page's texts are the dump's: every field value and event line that the
// page's data holds is read back from the page and matched, by the file
// offset of its bytes, against the lines of stydump FILE for the same file.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <sty/record/record.h>

#include "corpus.h"
#include "fixture.h"
#include "html/html.h"

namespace sty {
namespace {

using fixture::Bytes;
using nlohmann::json;

// The data of the script element with id in the page, read as JSON.
json script_data(const std::string& page, const std::string& id) {
    const std::string start = "<script type=\"application/json\" id=\"" + id + "\">";
    const std::size_t at = page.find(start);
    if (at == std::string::npos) return json();
    const std::size_t from = at + start.size();
    return json::parse(page.substr(from, page.find("</script>", from) - from));
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The dump's lines that belong to bytes of the file: each event line by the
// offset of its record, each table entry line by its style's index, and
// the line after the heading "STYLE DATA Un:" at its place below it, by
// the style's index.
struct DumpLines {
    std::map<std::int64_t, std::string> events;
    std::map<int, std::string> entries;
    std::map<int, std::vector<std::string>> blocks;
};

bool is_hex_word(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

DumpLines dump_lines(const std::string& dump) {
    DumpLines found;
    const std::vector<std::string> lines = lines_of(dump);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        // "04D0: U1 CHORDSEQ 00: ..." or "0528: U1 PATTERN 03:", then its events up to a blank line.
        const std::size_t colon = line.find(": U");
        if (colon != std::string::npos && is_hex_word(line.substr(0, colon)) &&
            (line.find(" CHORDSEQ ") != std::string::npos || line.find(" PATTERN ") != std::string::npos)) {
            const std::int64_t offset = std::stoll(line.substr(0, colon), nullptr, 16);
            for (std::size_t k = 0; i + 1 + k < lines.size() && !lines[i + 1 + k].empty() &&
                                    lines[i + 1 + k] != "\a";
                 ++k) {
                found.events[offset + static_cast<std::int64_t>(SeqEvent::size * k)] = lines[i + 1 + k];
            }
            continue;
        }
        if (line.rfind("STYLE U", 0) == 0 && line.find(": RAMADR=") != std::string::npos) {
            found.entries[std::stoi(line.substr(7)) - 1] = line;
        } else if (line.rfind("STYLE DATA U", 0) == 0) {
            found.blocks[std::stoi(line.substr(12)) - 1] =
                std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i),
                                         lines.begin() + static_cast<std::ptrdiff_t>(std::min(i + 13, lines.size())));
        }
    }
    return found;
}

// The blanks of a note line split it into its values: position, note,
// V and velocity, duration.
std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// What the check of one file matched, so that a test can tell that it
// matched anything at all.
struct Matched {
    std::size_t notes = 0, marks = 0, entries = 0, blocks = 0;
};

void expect_page_texts_are_the_dumps(const std::string& name, const Bytes& file, const std::string& naming,
                                     Matched& matched) {
    const fixture::RunResult page = fixture::run_stydump_args_on(file, naming + "--html test.sty");
    const fixture::RunResult dump = fixture::run_stydump_args_on(file, naming + "test.sty");
    if (page.status != 0 || page.out.empty()) return;
    const DumpLines lines = dump_lines(dump.out);
    const json map = script_data(page.out, "sty-map");
    const auto shown = [](const std::string& line) { return shown_text(line); };

    // Each table entry's line; an entry the dump has no line for shows none.
    const json& entries = map["entries"];
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto line = lines.entries.find(static_cast<int>(i));
        if (line == lines.entries.end()) {
            EXPECT_EQ(entries[i], "") << name << ": entry " << i;
            continue;
        }
        EXPECT_EQ(entries[i], shown(line->second)) << name << ": entry " << i;
        ++matched.entries;
    }
    // A block's tempo line, its time signature's and each part's sound:
    // lines 2, 3 and 7 to 12 below its heading.
    for (const json& style : map["styles"]) {
        if (!style.contains("lines")) continue;
        const auto block = lines.blocks.find(style["index"].get<int>());
        ASSERT_NE(block, lines.blocks.end()) << name << ": style " << style["index"];
        ASSERT_EQ(block->second.size(), 13u) << name;
        const std::vector<std::string>& dumped = block->second;
        std::vector<std::string> expected = {shown(dumped[2]), shown(dumped[3])};
        for (std::size_t k = 7; k < 13; ++k) expected.push_back(shown(dumped[k]));
        EXPECT_EQ(style["lines"].get<std::vector<std::string>>(), expected) << name << ": style " << style["index"];
        // The overview's tempo and time signature are the values of those lines.
        const std::string row = fixture::concat("<a href=\"#style-", std::to_string(style["index"].get<int>()), "\"");
        const std::size_t at = page.out.find(row);
        ASSERT_NE(at, std::string::npos) << name;
        const std::string between = "</td><td>";
        const std::size_t tempo = page.out.find(between, page.out.find("class=\"name\"", at)) + between.size();
        const std::size_t tact = page.out.find(between, tempo) + between.size();
        EXPECT_EQ(fixture::concat("TEMPO: ", page.out.substr(tempo, tact - between.size() - tempo)), dumped[2]) << name;
        EXPECT_EQ(fixture::concat("TACT: ", page.out.substr(tact, page.out.find("</td>", tact) - tact), "   "),
                  dumped[3].substr(0, dumped[3].find("RESOLUTION"))) << name;
        ++matched.blocks;
    }
    // Each run's events in file order: a note's values, the line of any
    // other event.
    const json& ranges = map["ranges"];
    for (std::size_t s = 0; s < map["styles"].size(); ++s) {
        const json data = script_data(page.out, fixture::concat("sty-s", std::to_string(map["styles"][s]["index"].get<int>())));
        if (data.contains("held_by")) continue;
        std::vector<json> runs(data["patterns"].begin(), data["patterns"].end());
        for (const json& variation : data["variations"]) runs.insert(runs.end(), variation[2].begin(), variation[2].end());
        for (const json& run : runs) {
            if (!run.contains("notes") || run["range"].get<int>() < 0) continue;
            const json& range = ranges[run["range"].get<std::size_t>()];
            const std::int64_t offset = range[0].get<std::int64_t>();
            const std::int64_t end = offset + range[1].get<std::int64_t>();
            std::size_t note = 0, mark = 0;
            for (std::int64_t at = offset; at + static_cast<std::int64_t>(SeqEvent::size) <= end; at += SeqEvent::size) {
                const auto line = lines.events.find(at);
                if (line == lines.events.end()) break;
                const bool is_note = (file[static_cast<std::size_t>(at) + SeqEvent::kind_byte] & SeqEvent::note_flag) != 0;
                if (!is_note) {
                    ASSERT_LT(mark, run["marks"].size()) << name << " at " << at;
                    EXPECT_EQ(run["marks"][mark++][1], shown(line->second)) << name << " at " << at;
                    continue;
                }
                const json& n = run["notes"];
                ASSERT_LT(6 * note + 5, n.size()) << name << " at " << at;
                const std::vector<std::string> words = words_of(line->second);
                const std::vector<std::string> values = {
                    map["positions"][n[6 * note + 2].get<std::size_t>()], map["notes"][n[6 * note + 3].get<std::size_t>()],
                    fixture::concat("V", map["velocities"][n[6 * note + 4].get<std::size_t>()].get<std::string>()),
                    map["durations"][n[6 * note + 5].get<std::size_t>()]};
                EXPECT_EQ(values, words) << name << " at " << at << ": " << line->second;
                ++note;
            }
            EXPECT_EQ(6 * note, run["notes"].size()) << name << " at " << offset;
            EXPECT_EQ(mark, run["marks"].size()) << name << " at " << offset;
            matched.notes += note;
            matched.marks += mark;
        }
    }
}

TEST(HtmlTexts, EveryValueAndEventLineOfThePageIsTheDumps) {
    // The demo in both namings, the seeds, and every twentieth file of the
    // corpus, cut and damaged ones among them.
    std::vector<fixture::NamedFile> files = fixture::seed_files();
    const std::vector<fixture::NamedFile> corpus = fixture::generated_corpus();
    for (std::size_t i = 0; i < corpus.size(); i += 20) files.push_back(corpus[i]);
    Matched all;
    for (const auto& [name, file] : files) {
        for (const std::string naming : {"", "--english "}) {
            if (!naming.empty() && name != "demo.sty") continue;
            expect_page_texts_are_the_dumps(name + " " + naming, file, naming, all);
        }
    }
    EXPECT_GT(all.notes, 100u);
    EXPECT_GT(all.marks, 20u);
    EXPECT_GT(all.entries, 10u);
    EXPECT_GT(all.blocks, 10u);
}

}  // namespace
}  // namespace sty
