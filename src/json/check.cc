#include "json/check.h"

#include <array>

namespace sty {

namespace {

// The code of the line about wishes that named no style of the file.
constexpr const char* no_such_style_code = "no-such-style";

// A count for every value a code can take.
constexpr std::size_t code_count = std::size_t{1} << (8 * sizeof(ProblemCode));

void print_line(std::FILE* out, const char* file_name, std::int64_t offset, const char* code, const char* text) {
    std::fprintf(out, "%s: 0x%04llX: %s: %s\n", file_name, static_cast<unsigned long long>(offset), code, text);
}

bool within(const Span& span, std::int64_t offset) {
    return offset >= span.offset && offset < span.end();
}

// A problem belongs to the styles whose data, table entry or name hold its
// offset; one that belongs to no style is the container's.
class StyleFilter {
public:
    StyleFilter(const FileLayout& layout, const std::vector<bool>* chosen) : layout_(layout), chosen_(chosen) {}

    bool keeps(const Problem& problem) const {
        if (chosen_ == nullptr) return true;
        bool belongs = false;
        for (const StyleLayout& style : layout_.styles) {
            if (!holds(style, problem.offset)) continue;
            if (chosen(style.index)) return true;
            belongs = true;
        }
        return !belongs;
    }

private:
    bool chosen(int index) const {
        return static_cast<std::size_t>(index) < chosen_->size() && (*chosen_)[static_cast<std::size_t>(index)];
    }
    bool holds(const StyleLayout& style, std::int64_t offset) const {
        const auto i = static_cast<std::size_t>(style.index);
        if (style.start >= 0 && within({style.start, style.len}, offset)) return true;
        if (i < layout_.entries.size() && within(layout_.entries[i].span, offset)) return true;
        return i < layout_.names.size() && within(layout_.names[i].span, offset);
    }

    const FileLayout& layout_;
    const std::vector<bool>* chosen_;
};

const char* plural(std::size_t count, const char* one, const char* more) {
    return count == 1 ? one : more;
}

}  // namespace

std::size_t print_check(const FileLayout& layout, const char* file_name, std::FILE* out,
                        const CheckChoice& choice) {
    const StyleFilter filter(layout, choice.chosen);
    std::array<std::size_t, code_count> per_code{};
    std::size_t values = 0;
    std::size_t total = 0;
    for_each_problem(layout, [&](const Problem& problem) {
        if (!filter.keeps(problem)) return;
        ++per_code[static_cast<std::size_t>(problem.code)];
        if (is_value_problem(problem.code)) ++values;
        ++total;
    });
    const std::size_t unmet = choice.unmet.empty() ? 0 : 1;
    const std::size_t count = total + unmet;

    switch (choice.form) {
        case CheckForm::files:
            if (count > 0) std::fprintf(out, "%s\n", file_name);
            return count;
        case CheckForm::summary: {
            if (count == 0) {
                std::fprintf(out, "%s: sound\n", file_name);
                return 0;
            }
            const std::size_t structural = count - values;
            std::fprintf(out, "%s: %zu %s (%zu structural, %zu %s)\n", file_name, count,
                         plural(count, "problem", "problems"), structural, values, plural(values, "value", "values"));
            return count;
        }
        case CheckForm::lines: break;
    }

    if (unmet > 0) {
        std::string wishes;
        for (const std::string& wish : choice.unmet) wishes += (wishes.empty() ? "" : ", ") + wish;
        const std::string sentence = "no style " + wishes + " in the file; its styles: " + choice.styles;
        print_line(out, file_name, 0, no_such_style_code, sentence.c_str());
    }
    std::array<std::size_t, code_count> shown{};
    for_each_problem(layout, [&](const Problem& problem) {
        if (!filter.keeps(problem)) return;
        const auto code = static_cast<std::size_t>(problem.code);
        const std::size_t place = shown[code]++;
        if (choice.all || place < problems_per_code) {
            print_line(out, file_name, problem.offset, problem_code_text(problem.code), problem.sentence.c_str());
        } else if (place == problems_per_code) {
            const std::string sentence =
                std::to_string(per_code[code] - problems_per_code) + " more left out (--all lists them)";
            print_line(out, file_name, problem.offset, problem_code_text(problem.code), sentence.c_str());
        }
    });
    return count;
}

}  // namespace sty
