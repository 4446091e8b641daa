// The problems of style files for people who triage a collection: every
// problem a line, one summary line per file, or the names of the files
// with problems; optionally only the problems of some styles.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "model/model.h"

namespace sty {

enum class CheckForm : std::uint8_t {
    lines,    // "FILE: 0xOFFSET: code: sentence" per problem
    summary,  // "FILE: 12 problems (3 structural, 9 values)" or "FILE: sound"
    files,    // "FILE" for a file with problems, nothing for a sound one
};

struct CheckChoice {
    CheckForm form = CheckForm::lines;
    // In the lines form, more than reports_per_code problems of one code
    // in one file are cut to the first ones and a line that counts the rest.
    bool all = false;  // every problem, none cut
    // One flag per 0-based style index: only the problems of these styles,
    // those that name their structures or touch their bytes, and the
    // file's own, of the header and the directories as a whole (see
    // ProblemSelection::styles). Null: every style.
    const std::vector<bool>* chosen = nullptr;
    // Wishes that named no style of the file: the file gets one line that
    // says so and nothing else.
    std::vector<std::string> unmet;
    std::string styles;  // the file's styles, for that line
    // False for input whose size is not known (a pipe, a device): it holds
    // only what was read of it, as far as a style file can reach, and is
    // listed as such, after its problems, as one more.
    bool size_known = true;
};

// Prints the problems of a laid out file on out in the form chosen and
// returns how many there are (unmet wishes: one, and no other).
std::size_t print_check(const FileLayout& layout, const char* file_name, std::FILE* out,
                        const CheckChoice& choice);

}  // namespace sty
