#include "json/check.h"

#include <algorithm>
#include <utility>

#include "format/inert_text.h"
#include "output/output.h"

namespace sty {

namespace {

// A problem belongs to the styles whose data, table entry or name hold its
// offset; one that belongs to no style is the container's and is kept.
// The problems are kept or left out in one sweep over the styles' spans in
// file order, so that a table of thousands of styles costs no more than
// its problems and spans sorted.
std::vector<bool> kept_problems(const FileLayout& layout, const std::vector<bool>& chosen) {
    struct Edge {
        std::int64_t at;
        int step;  // +1 where a span begins, -1 where it ends
        bool chosen;
    };
    std::vector<Edge> edges;
    const auto add = [&edges](const Span& span, bool is_chosen) {
        if (span.length <= 0) return;
        edges.push_back({span.offset, +1, is_chosen});
        edges.push_back({span.end(), -1, is_chosen});
    };
    for (const StyleLayout& style : layout.styles) {
        const auto i = static_cast<std::size_t>(style.index);
        const bool is_chosen = i < chosen.size() && chosen[i];
        if (style.start >= 0) add({style.start, style.len}, is_chosen);
        if (i < layout.entries.size()) add(layout.entries[i].span, is_chosen);
        if (i < layout.names.size()) add(layout.names[i].span, is_chosen);
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });

    std::vector<std::pair<std::int64_t, std::size_t>> offsets;
    for_each_problem(layout, [&offsets](const Problem& problem) { offsets.emplace_back(problem.offset, offsets.size()); });
    std::sort(offsets.begin(), offsets.end());

    std::vector<bool> kept(offsets.size(), true);
    std::size_t next = 0;
    long chosen_open = 0;
    long others_open = 0;
    for (const auto& [offset, index] : offsets) {
        for (; next < edges.size() && edges[next].at <= offset; ++next) {
            (edges[next].chosen ? chosen_open : others_open) += edges[next].step;
        }
        kept[index] = chosen_open > 0 || others_open == 0;
    }
    return kept;
}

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

}  // namespace

std::size_t print_check(const FileLayout& layout, const char* file_name, std::FILE* out,
                        const CheckChoice& choice) {
    // The file's name is data of the check: inert on a terminal, as it is
    // on a pipe, so that a script that reads the names can open the files.
    const std::string shown_name = text_for(out, file_name);
    file_name = shown_name.c_str();
    const std::vector<bool> kept =
        choice.chosen != nullptr ? kept_problems(layout, *choice.chosen) : std::vector<bool>(problem_count(layout), true);
    ReportLimiter limiter(choice.all, "--all");
    std::size_t values = 0;
    std::size_t total = 0;
    std::size_t at = 0;
    for_each_problem(layout, [&](const Problem& problem) {
        if (!kept[at++]) return;
        limiter.count(problem.code);
        if (is_value_problem(problem.code)) ++values;
        ++total;
    });
    const std::size_t unmet = choice.unmet.empty() ? 0 : 1;
    const std::size_t unknown = choice.size_known ? 0 : 1;
    const std::size_t count = total + unmet + unknown;

    switch (choice.form) {
        case CheckForm::files:
            if (count > 0 && std::fprintf(out, "%s\n", file_name) < 0) note_failed_write(out);
            return count;
        case CheckForm::summary: {
            if (count == 0) {
                if (std::fprintf(out, "%s: sound\n", file_name) < 0) note_failed_write(out);
                return 0;
            }
            const std::size_t structural = count - values;
            if (std::fprintf(out, "%s: %zu %s (%zu structural, %zu %s)\n", file_name, count,
                             plural(count, "problem", "problems"), structural, values,
                             plural(values, "value", "values")) < 0) {
                note_failed_write(out);
            }
            return count;
        }
        case CheckForm::lines: break;
    }

    if (unmet > 0) {
        std::string wishes;
        for (const std::string& wish : choice.unmet) wishes += (wishes.empty() ? "" : ", ") + wish;
        const std::string sentence = "no style " + wishes + " in the file; its styles: " + choice.styles;
        print_report(out, file_name, 0, ReportCode::no_such_style, sentence.c_str());
    }
    at = 0;
    for_each_problem(layout, [&](const Problem& problem) {
        if (kept[at++]) limiter.print(out, file_name, problem);
    });
    if (unknown > 0) print_report(out, file_name, size_unknown_report(layout.size));
    return count;
}

}  // namespace sty
