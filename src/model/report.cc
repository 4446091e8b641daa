/*
 * Prints reports as lines on a stream and cuts long runs of one code. ReportLimiter decides from
 * two counters per code whether a report, a counting line or nothing goes to print_report, so
 * every count call must come before the first print.
 */
#include "model/report.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "format/inert_text.h"
#include "output/output.h"

namespace sty {

namespace {

// Whether the rule changes text: most sentences are the tools' own words
// and numbers, printed as they stand.
bool needs_inert_form(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // 0xC2 leads the UTF-8 form of U+0080 to U+00BF, which takes in the C1 controls.
        return byte < 0x20 || byte == 0x7F || byte == 0xC2;
    });
}

}  // namespace

OffsetText offset_text(std::int64_t offset) {
    OffsetText shown;
    // The cast shows a negative offset as its two's complement: -1 gives 16 F digits, which still
    // fit the array.
    std::snprintf(shown.text.data(), shown.text.size(), "0x%04llX", static_cast<unsigned long long>(offset));
    return shown;
}

void print_report(std::FILE* out, const char* file_name, std::int64_t offset, ReportCode code, const char* sentence) {
    const std::string_view text = sentence;
    const std::string inert = needs_inert_form(text) ? inert_text(text) : std::string();
    if (std::fprintf(out, "%s: %s: %s: %s\n", file_name, offset_text(offset).c_str(), report_code_text(code),
                     inert.empty() ? sentence : inert.c_str()) < 0) {
        note_failed_write(out);
    }
}

ReportLimiter::Shown ReportLimiter::shown(const Report& report, std::string& rest) {
    const auto code = static_cast<std::size_t>(report.code);
    // Counted on each call, so asking twice about one report moves the place on. With per_code_ 20
    // and a total of 25, places 0 to 19 print, place 20 says "5 more left out" and 21 to 24 print
    // nothing.
    const std::size_t place = shown_[code]++;
    if (all_ || place < per_code_) return Shown::itself;
    if (place > per_code_) return Shown::none;
    rest = std::to_string(total_[code] - per_code_) + " more left out (" + lister_ + " lists them)";
    return Shown::rest;
}

void ReportLimiter::print(std::FILE* out, const char* file_name, const Report& report) {
    std::string rest;
    switch (shown(report, rest)) {
        case Shown::itself: return print_report(out, file_name, report);
        case Shown::rest: return print_report(out, file_name, report.offset, report.code, rest.c_str());
        case Shown::none: return;
    }
}

std::string not_a_style_file_message(const char* name) {
    return inert_text(name) + " " + not_a_style_file_text;
}

void print_not_a_style_file(std::FILE* err, const char* name) {
    print_inert(err, name, std::strlen(name));
    std::fprintf(err, " %s\n", not_a_style_file_text);
}

}  // namespace sty
