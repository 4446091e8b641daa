#include "json/check.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "format/inert_text.h"
#include "output/output.h"

namespace sty {

namespace {

// Input of unknown size holds what was read of it, at most size bytes.
Report size_unknown_report(std::int64_t size) {
    return {size, ReportCode::size_unknown,
            size > static_cast<std::int64_t>(StyleFileHeader::size)
                ? "the size of the input is not known: it was read as far as a style file can reach"
                : "the size of the input is not known: it was read as far as its header, which has no magic"};
}

const char* plural(std::size_t count, const char* one, const char* more) {
    return count == 1 ? one : more;
}

// The line of the files form or the summary form of a file with count
// problems, values of them about values.
void print_count(const char* file_name, std::FILE* out, CheckForm form, std::size_t count, std::size_t values) {
    int written = 0;
    if (form == CheckForm::files) {
        if (count > 0) written = std::fprintf(out, "%s\n", file_name);
    } else if (count == 0) {
        written = std::fprintf(out, "%s: sound\n", file_name);
    } else {
        written = std::fprintf(out, "%s: %zu %s (%zu structural, %zu %s)\n", file_name, count,
                               plural(count, "problem", "problems"), count - values, values,
                               plural(values, "value", "values"));
    }
    if (written < 0) note_failed_write(out);
}

// A file that lacks a style wished for gets the line that says so and
// nothing else: the problems of the styles it has are not those asked
// about. It counts as one problem.
std::size_t print_unmet_wishes(const char* file_name, std::FILE* out, const CheckChoice& choice) {
    if (choice.form != CheckForm::lines) {
        print_count(file_name, out, choice.form, 1, 0);
        return 1;
    }
    std::string wishes;
    for (const std::string& wish : choice.unmet) wishes += (wishes.empty() ? "" : ", ") + wish;
    const std::string sentence = "no style " + wishes + " in the file; its styles: " + choice.styles;
    print_report(out, file_name, 0, ReportCode::no_such_style, sentence.c_str());
    return 1;
}

}  // namespace

std::size_t print_check(const FileLayout& layout, const char* file_name, std::FILE* out,
                        const CheckChoice& choice) {
    // The file's name is data of the check: inert on a terminal, as it is
    // on a pipe, so that a script that reads the names can open the files.
    const std::string shown_name = text_for(out, file_name);
    file_name = shown_name.c_str();
    if (!choice.unmet.empty()) return print_unmet_wishes(file_name, out, choice);
    // Of the chosen styles, their problems by name and by bytes, and the
    // file's own (see ProblemSelection).
    ProblemSelection selection;
    selection.styles = choice.chosen;
    // The lines form prints of each code the first reports_per_code and, at
    // the next one, the line that counts the rest: no other is made.
    const bool listed = choice.form == CheckForm::lines;
    if (listed && !choice.all) selection.per_code = reports_per_code + 1;
    ReportLimiter limiter(choice.all, "--all");
    std::vector<Problem> first;
    const bool printed_now = listed && choice.all;
    std::function<void(const Problem&)> visit;
    if (printed_now) {
        visit = [&](const Problem& problem) { print_report(out, file_name, problem); };
    } else if (listed) {
        visit = [&first](const Problem& problem) { first.push_back(problem); };
    }
    const ProblemCounts counts = visit_problems(layout, selection, visit);
    std::size_t values = 0;
    std::size_t total = 0;
    for (std::size_t c = 0; c < counts.size(); ++c) {
        const auto code = static_cast<ReportCode>(c);
        limiter.count(code, counts[c]);
        if (is_value_problem(code)) values += counts[c];
        total += counts[c];
    }
    const std::size_t unknown = choice.size_known ? 0 : 1;
    const std::size_t count = total + unknown;
    if (!listed) {
        print_count(file_name, out, choice.form, count, values);
        return count;
    }
    if (!printed_now) {
        for (const Problem& problem : first) limiter.print(out, file_name, problem);
    }
    if (unknown > 0) print_report(out, file_name, size_unknown_report(layout.size));
    return count;
}

}  // namespace sty
