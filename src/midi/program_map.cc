// The --programs map, read with Boost.JSON's basic_parser, whose callbacks
// hand over the text of each key and number where it stands in the map, so
// that a fault is reported at its line and column.
#include "midi/programs.h"

// The tool whose messages these are: stydump, or stybuild --midi, which
// reads the map the export was given.
#ifndef STY_PROGRAM_MAP_TOOL
#define STY_PROGRAM_MAP_TOOL "stydump"
#endif

#if STY_HAVE_BOOST_JSON

#include <boost/json/basic_parser_impl.hpp>
// A tool that builds Boost.JSON's compiled part in elsewhere (stybuild)
// takes it from there.
#if !STY_BOOST_JSON_ELSEWHERE
#include "json/boost_source.h"
#endif

#include <cerrno>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "format/inert_text.h"

namespace sty::midi {

namespace {

namespace json = boost::json;

// A map is a few lines; anything far larger is no map.
constexpr std::size_t largest_map = 1 << 20;
constexpr std::int64_t highest_program = 128;
constexpr std::int64_t highest_bank = 16383;

// The pieces one after another: a sentence about the map.
std::string sentence(std::initializer_list<std::string_view> pieces) {
    std::string text;
    for (const std::string_view piece : pieces) text.append(piece);
    return text;
}

// A key as a terminal may show it: printable ASCII as it stands, every other
// byte as \xNN.
std::string shown(std::string_view text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte <= 0x7E && c != '\\') {
            out += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        }
    }
    return out;
}

// What the parser meets, by depth: 1 the map, 2 an entry's object.
class MapHandler {
public:
    static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);
    static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);

    MapHandler(std::string_view text, ProgramMap& map) : text_(text), map_(map) {}

    // The fault, and where it lies; empty when there is none.
    std::string fault;
    std::size_t fault_at = 0;

    bool on_document_begin(json::error_code&) { return true; }
    bool on_document_end(json::error_code&) { return true; }
    bool on_array_begin(json::error_code& ec) { return ok(ec, malformed("an array")); }
    bool on_array_end(std::size_t, json::error_code&) { return true; }
    bool on_object_begin(json::error_code& ec) {
        ++depth_;
        entry_ = {};
        return ok(ec, depth_ <= 2 || malformed("an object"));
    }
    bool on_object_end(std::size_t, json::error_code& ec) {
        if (--depth_ != 1) return true;
        if (entry_.number == 0) {
            return ok(ec, fail(key_at_, sentence({"the entry of ", key_, " names no \"program\""})));
        }
        return store(entry_);
    }
    bool on_string_part(json::string_view, std::size_t, json::error_code&) { return true; }
    bool on_string(json::string_view s, std::size_t, json::error_code& ec) {
        return ok(ec, malformed("a string", s, 1));
    }
    bool on_key_part(json::string_view s, std::size_t, json::error_code&) {
        key_text_.append(s.data(), s.size());
        return true;
    }
    bool on_key(json::string_view s, std::size_t n, json::error_code& ec) { return ok(ec, key(s, n)); }
    bool on_number_part(json::string_view, json::error_code&) { return true; }
    bool on_int64(std::int64_t value, json::string_view s, json::error_code& ec) { return ok(ec, number(value, s)); }
    bool on_uint64(std::uint64_t, json::string_view s, json::error_code& ec) {
        return ok(ec, number(highest_bank + 1, s));
    }
    bool on_double(double, json::string_view s, json::error_code& ec) {
        return ok(ec, malformed("a fraction or a number past 64 bits", s, 0));
    }
    bool on_bool(bool, json::error_code& ec) { return ok(ec, malformed("true or false")); }
    bool on_null(json::error_code& ec) {
        if (depth_ != 1) return ok(ec, malformed("null"));
        Program none;
        none.none = true;
        return store(none);
    }
    bool on_comment_part(json::string_view, json::error_code&) { return true; }
    bool on_comment(json::string_view, json::error_code&) { return true; }

private:
    // A callback that finds a fault stops the parser with an error.
    static bool ok(json::error_code& ec, bool result) {
        if (!result) ec = json::error::syntax;
        return result;
    }

    bool key(json::string_view s, std::size_t n) {
        // A map read in one piece hands over each key whole, unless it holds
        // escapes; then it comes in pieces, and its place is where the
        // parser stopped.
        const std::size_t at = s.size() == n ? place(s, 1) : std::string::npos;
        key_text_.append(s.data(), s.size());
        const std::string key = std::move(key_text_);
        key_text_.clear();
        if (depth_ == 1) {
            key_ = key;
            key_at_ = at;
            if (!is_program_text(key)) {
                return fail(at, sentence({"\"", shown(key_),
                                          "\" is no program of the style file: A11 to D88, or Dr1 to Dr8"}));
            }
            if (map_.count(key_) != 0) return fail(at, key_ + " is mapped twice");
            return true;
        }
        field_ = key;
        if (field_ != "program" && field_ != "bank") {
            return fail(at, sentence({"the entry of ", key_, " has \"", shown(field_),
                                      "\": only \"program\" and \"bank\""}));
        }
        return true;
    }

    // Where in the map the text s starts, less before bytes (a quote); npos
    // when s lies elsewhere, as an unescaped copy does.
    std::size_t place(json::string_view s, std::size_t before) const {
        const std::less_equal<const char*> not_after;
        if (!not_after(text_.data(), s.data()) || !not_after(s.data(), text_.data() + text_.size())) {
            return std::string::npos;
        }
        return static_cast<std::size_t>(s.data() - text_.data()) - before;
    }

    bool fail(std::size_t at, std::string why) {
        fault = std::move(why);
        fault_at = at;
        return false;
    }

    // Where the parser stands is not known here; the caller then uses the
    // place at which it stopped.
    bool malformed(const char* what) {
        fault = std::string(what) + (depth_ == 0 ? " where the map's object belongs" : " where a program belongs");
        fault_at = std::string::npos;
        return false;
    }
    // before: how many bytes s starts behind the value's start (its quote).
    bool malformed(const char* what, json::string_view s, std::size_t before) {
        malformed(what);
        fault_at = place(s, before);
        return false;
    }

    bool number(std::int64_t value, json::string_view s) {
        const std::size_t at = place(s, 0);
        if (depth_ == 0) return malformed("a number", s, 0);
        const bool bank = depth_ == 2 && field_ == "bank";
        const std::int64_t lowest = bank ? 0 : 1;
        const std::int64_t highest = bank ? highest_bank : highest_program;
        if (value < lowest || value > highest) {
            return fail(at, sentence({"the ", bank ? "bank" : "program", " of ", key_, " is ",
                                      std::string_view(s.data(), s.size()), ", not one of ", std::to_string(lowest),
                                      " to ", std::to_string(highest)}));
        }
        if (bank) {
            entry_.bank = static_cast<int>(value);
        } else {
            entry_.number = static_cast<std::uint8_t>(value);
        }
        return depth_ == 2 || store(entry_);
    }

    // Programs count from 1 in the map and from 0 in a Program Change; the
    // entry holds the map's number until then.
    bool store(Program entry) {
        if (!entry.none) entry.number = static_cast<std::uint8_t>(entry.number - 1);
        map_[key_] = entry;
        entry_ = {};
        return true;
    }

    std::string_view text_;
    ProgramMap& map_;
    int depth_ = 0;
    std::string key_text_;  // the pieces of the key being read
    std::string key_;       // the entry's key
    std::size_t key_at_ = 0;
    std::string field_;
    Program entry_;
};

// "3:12": the line and column, both from 1, of a byte of text.
std::string line_and_column(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return std::to_string(line) + ":" + std::to_string(at - line_start + 1);
}

bool read_text(const char* path, std::string& text, std::FILE* err) {
    const std::string name = inert_text(path);
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        const int reason = errno;
        std::fprintf(err, STY_PROGRAM_MAP_TOOL ": %s: %s\n", name.c_str(), std::strerror(reason));
        return false;
    }
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stream)) > 0 && text.size() <= largest_map;) {
        text.append(buffer, n);
    }
    const bool failed = std::ferror(stream) != 0;
    const int reason = errno;
    std::fclose(stream);
    if (failed) {
        std::fprintf(err, STY_PROGRAM_MAP_TOOL ": %s: %s\n", name.c_str(), std::strerror(reason != 0 ? reason : EIO));
        return false;
    }
    if (text.size() > largest_map) {
        std::fprintf(err, STY_PROGRAM_MAP_TOOL ": %s: larger than a map of programs can be (1 MiB)\n", name.c_str());
        return false;
    }
    return true;
}

}  // namespace

bool read_program_map(const char* path, ProgramMap& map, std::FILE* err) {
    std::string text;
    if (!read_text(path, text, err)) return false;
    json::basic_parser<MapHandler> parser(json::parse_options{}, text, map);
    json::error_code error;
    const std::size_t stopped = parser.write_some(false, text.data(), text.size(), error);
    MapHandler& handler = parser.handler();
    if (!error && !parser.done()) error = json::error::incomplete;
    if (error) {
        const bool ours = !handler.fault.empty();
        const std::size_t at = ours && handler.fault_at != std::string::npos ? handler.fault_at : stopped;
        std::fprintf(err, STY_PROGRAM_MAP_TOOL ": %s:%s: %s\n", inert_text(path).c_str(), line_and_column(text, at).c_str(),
                     ours ? handler.fault.c_str() : error.message().c_str());
        map.clear();
        return false;
    }
    return true;
}

}  // namespace sty::midi

#else

namespace sty::midi {

bool read_program_map(const char* /*path*/, ProgramMap& /*map*/, std::FILE* err) {
    std::fputs(STY_PROGRAM_MAP_TOOL ": --programs needs Boost.JSON, which this build lacks\n", err);
    return false;
}

}  // namespace sty::midi

#endif
