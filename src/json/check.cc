#include "json/check.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "format/inert_text.h"
#include "output/output.h"

namespace sty {

namespace {

// A problem belongs to the styles whose data, table entry or name hold its
// offset; one that belongs to no style is the container's and is kept.
// The styles' spans are swept once in file order into the stretches of
// offsets whose problems are kept, so that a table of thousands of styles
// costs its spans sorted, and each problem a search.
class KeptOffsets {
public:
    KeptOffsets(const FileLayout& layout, const std::vector<bool>& chosen) {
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
        long chosen_open = 0;
        long others_open = 0;
        for (std::size_t next = 0; next < edges.size();) {
            const std::int64_t at = edges[next].at;
            for (; next < edges.size() && edges[next].at == at; ++next) {
                (edges[next].chosen ? chosen_open : others_open) += edges[next].step;
            }
            stretches_.push_back({at, chosen_open > 0 || others_open == 0});
        }
    }

    bool operator()(std::int64_t offset) const {
        const auto after = std::upper_bound(stretches_.begin(), stretches_.end(), offset,
                                            [](std::int64_t at, const Stretch& s) { return at < s.from; });
        return after == stretches_.begin() || std::prev(after)->kept;
    }

private:
    struct Stretch {
        std::int64_t from;  // up to the next one's
        bool kept;
    };
    std::vector<Stretch> stretches_;
};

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
    ProblemSelection selection;
    if (choice.chosen != nullptr) selection.keep = KeptOffsets(layout, *choice.chosen);
    // The lines form prints of each code the first reports_per_code and, at
    // the next one, the line that counts the rest: no other is made.
    const bool listed = choice.form == CheckForm::lines;
    if (listed && !choice.all) selection.per_code = reports_per_code + 1;
    ReportLimiter limiter(choice.all, "--all");
    std::vector<Problem> first;
    const bool printed_now = listed && choice.all;
    const std::size_t unmet = choice.unmet.empty() ? 0 : 1;
    const auto print_unmet = [&] {
        if (unmet == 0) return;
        std::string wishes;
        for (const std::string& wish : choice.unmet) wishes += (wishes.empty() ? "" : ", ") + wish;
        const std::string sentence = "no style " + wishes + " in the file; its styles: " + choice.styles;
        print_report(out, file_name, 0, ReportCode::no_such_style, sentence.c_str());
    };
    if (printed_now) print_unmet();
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
    if (!printed_now) {
        print_unmet();
        for (const Problem& problem : first) limiter.print(out, file_name, problem);
    }
    if (unknown > 0) print_report(out, file_name, size_unknown_report(layout.size));
    return count;
}

}  // namespace sty
