// Expected dump texts, written out from the dump's line rules for the tests.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sty::expected {

// The attribute has the compiler check the arguments against the pattern as for printf. It stands
// on a separate declaration because GCC does not take it in this place on a definition.
inline std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char* pattern, ...) {
    // vsnprintf cuts a result after 511 characters, so longer texts have to be joined from several
    // calls.
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Four variations of six CVs and six shorter elements of two make 4 * 6 + 6 * 2 = 36 labels.
// Element names are padded to eight characters so that the CV column lines up.
inline const char* const cv_labels[36] = {
    "Var1    CV1", "Var1    CV2", "Var1    CV3", "Var1    CV4", "Var1    CV5", "Var1    CV6",
    "Var2    CV1", "Var2    CV2", "Var2    CV3", "Var2    CV4", "Var2    CV5", "Var2    CV6",
    "Var3    CV1", "Var3    CV2", "Var3    CV3", "Var3    CV4", "Var3    CV5", "Var3    CV6",
    "Var4    CV1", "Var4    CV2", "Var4    CV3", "Var4    CV4", "Var4    CV5", "Var4    CV6",
    "Intro1  CV1", "Intro1  CV2", "Intro2  CV1", "Intro2  CV2", "Ending1 CV1", "Ending1 CV2",
    "Ending2 CV1", "Ending2 CV2", "Fill1   CV1", "Fill1   CV2", "Fill2   CV1", "Fill2   CV2"};

// The offset table labels its lines with the element name and the CV alone:
// "Var1 CV1" for "Var1    CV1".
inline std::string track_line_label(int v) {
    const std::string label = cv_labels[v];
    // The last four characters bring their own blank, so one blank is left whatever the padding:
    // "Ending1 CV2" stays as it is. This needs a one-digit CV number.
    return label.substr(0, label.find(' ')) + label.substr(label.size() - 4);
}

// The same ten elements in the order of cv_labels, set flush right to 11 characters.
inline const char* const element_labels[10] = {
    "VARIATION 1", "VARIATION 2", "VARIATION 3", "VARIATION 4", "    INTRO 1",
    "    INTRO 2", "   ENDING 1", "   ENDING 2", "     FILL 1", "     FILL 2"};

inline const char* const parts[6] = {"DRUM", "PERC", "BASS", "ACC1", "ACC2", "ACC3"};

// The title and the directories of a file made by fixture::style_file with
// the given names and table lines.
inline std::string directories(const std::vector<std::string>& names,
                               const std::vector<std::string>& table_lines) {
    std::string text = "\nKORG STY file test.sty\n\n";
    text += format("%zu STYLE NAMES: \n", names.size());
    for (std::size_t i = 0; i < names.size() && i < 4; ++i) {
        text += format("  %4s  %10s", format("U%zu", i + 1).c_str(), names[i].c_str());
    }
    text += "\n";
    // Four names fill a row, which ends with a line break of its own; three names get just the
    // closing one.
    if (names.size() >= 4) text += "\n";
    text += format("%zu STYLE TABLE: \n", table_lines.size());
    // Table lines go in as given, so each must bring its own line end.
    for (const std::string& line : table_lines) text += line;
    return text + "\n";
}

// The 161 parameter lines of an all-zero block.
inline std::string zero_parameters(int style_number) {
    // The count of 161 is 7 heading lines, 6 parts, the CHORDVAR line, 36 chord variations, a
    // blank line, 10 elements and 100 patterns. A zero byte does not always print as 0: the tempo
    // shows 30 and the wrap points 01.
    std::string text = format("STYLE DATA U%d:           \n", style_number);
    text +=
        "USER CREATED STYLE\n"
        "TEMPO: 30\n"
        "TACT: ?/?   RESOLUTION: High\n"
        "NOTE RETRIGGER: BASS=OFF ACC1=OFF ACC2=OFF ACC3=OFF\n"
        "TENSION: ACC1=OFF ACC2=OFF ACC3=OFF\n"
        "WRAP AROUND POINTS:  BASS=01  ACC1=01 ACC2=01 ACC3=01\n";
    for (const char* part : parts) text += format("%s: instr=A11  volume=000 PAN=L15\n", part);
    text += "CHORDVAR PARAMS:\n";
    for (const char* label : cv_labels) text += format("  %s Length=00 Key=C\n", label);
    text += "\n";
    for (const char* label : element_labels) {
        text += format("%s:  ", label);
        for (int k = 0; k < 20; ++k) text += "1 ";
        text += "\n";
    }
    for (int n = 0; n < 100; ++n) text += format("Pattern%02d:   Tact=?/?  Length=00\n", n);
    return text;
}

// The offset table lines: every word smaller than the word before it in
// print order is marked.
inline std::string offset_table(const std::vector<std::uint16_t>& words) {
    // Needs 317 words: 36 * 6 = 216 track offsets, 100 pattern offsets and the end offset.
    std::string text = "track offsets:\n";
    std::uint16_t previous = 0;
    std::size_t w = 0;
    // Takes the next word and moves on. The word before it is kept across both loops, so the first
    // pattern offset is compared with the last track offset. After 0500, a 04F0 prints as "
    // 04F0?error", and a second 04F0 is unmarked because equal words are in order.
    const auto word = [&]() {
        std::string group = format(" %04X", words[w]);
        if (words[w] < previous) group += "?error";
        previous = words[w++];
        return group;
    };
    for (int v = 0; v < 36; ++v) {
        text += track_line_label(v) + ": ";
        for (int p = 0; p < 6; ++p) text += word();
        text += "\n";
    }
    text += "pattern offsets:\n";
    for (int p = 0; p < 100; ++p) {
        if (p % 10 == 0) text += format("Pattern %d: ", p);
        text += word();
        if (p % 10 == 9) text += "\n";
    }
    // Written without word(), which would put a second blank after the label.
    text += format("end offset: %04X", words[316]);
    if (words[316] < words[315]) text += "?error";
    return text + "\n";
}

inline std::string uniform_offset_table(std::uint16_t word) {
    return offset_table(std::vector<std::uint16_t>(317, word));
}

}  // namespace sty::expected
