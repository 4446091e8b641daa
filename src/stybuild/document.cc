// The document read through Boost.JSON's streaming parser, fed in blocks,
// straight into the document's structure: no tree of the whole text is held,
// nor blanks, nor more of a string than its field keeps. This file holds the
// parser's handler and the entry point; document_reader.h the reader.
#include <cerrno>
#include <cstring>

#include <boost/json/basic_parser_impl.hpp>

#include "stybuild/document_reader.h"
#include "stybuild/parser_handler.h"

namespace sty {

namespace {

using document_reading::DocumentReader;
using document_reading::Input;
using document_reading::max_depth;

// The parser's calls, handed to the reader; a false return ends the parse.
// Only the test whether the reader passes over the rest of an event read at
// once goes inline; the rest stays out of line, so that the parser inlines
// its own loops over blanks and strings as it does with a handler that does
// nothing.
class Handler : public ParserHandlerBase {
public:
    explicit Handler(DocumentReader* reader) : r_(reader) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    [[gnu::noinline]] bool on_array_begin(error_code& ec) { return ok(r_->array_begins(), ec); }
    [[gnu::noinline]] bool on_array_end(std::size_t, error_code& ec) { return ok(r_->array_ends(), ec); }
    bool on_object_begin(error_code& ec) { return r_->event_begins() || object_begin(ec); }
    bool on_object_end(std::size_t, error_code& ec) { return passing_over_ ? plain_event_ends() : object_end(ec); }
    [[gnu::noinline]] bool on_string_part(string_view s, std::size_t, error_code& ec) { return ok(r_->string_part(view(s)), ec); }
    bool on_string(string_view s, std::size_t, error_code& ec) { return passing_over_ || string(s, ec); }
    [[gnu::noinline]] bool on_key_part(string_view s, std::size_t, error_code& ec) { return ok(r_->key_part(view(s)), ec); }
    bool on_key(string_view s, std::size_t, error_code& ec) { return passing_over_ || key(s, ec); }
    [[gnu::noinline]] bool on_number_part(string_view s, error_code& ec) { return ok(r_->number_part(view(s)), ec); }
    bool on_int64(std::int64_t i, string_view s, error_code& ec) { return passing_over_ || int64(i, s, ec); }
    [[gnu::noinline]] bool on_uint64(std::uint64_t u, string_view s, error_code& ec) { return scalar(r_->unsigned_number(u, view(s)), ec); }
    [[gnu::noinline]] bool on_double(double, string_view s, error_code& ec) { return ok(r_->fraction(view(s)), ec); }
    bool on_bool(bool b, error_code& ec) { return passing_over_ || boolean(b, ec); }
    [[gnu::noinline]] bool on_null(error_code& ec) { return ok(r_->null(), ec); }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

private:
    // The calls of a value the reader reads token by token, out of line:
    // the parser's loops stay as small as with a handler that does nothing,
    // as nearly every event is read at once, its tokens passed over.
    [[gnu::noinline]] bool object_begin(error_code& ec) { return ok(r_->object_begins(), ec); }
    [[gnu::noinline]] bool object_end(error_code& ec) { return ok(r_->object_ends(), ec); }
    [[gnu::noinline]] bool string(string_view s, error_code& ec) { return scalar(r_->string(view(s)), ec); }
    // The first key of an event may begin its line, read at once.
    [[gnu::noinline]] bool key(string_view s, error_code& ec) {
        if (r_->event_pending() && r_->read_plain_event(s.data())) {
            passing_over_ = true;
            return true;
        }
        return ok(r_->key(view(s)), ec);
    }
    bool plain_event_ends() {
        passing_over_ = false;
        r_->plain_event_ends();
        return true;
    }
    [[gnu::noinline]] bool int64(std::int64_t i, string_view s, error_code& ec) { return scalar(r_->signed_number(i, view(s)), ec); }
    [[gnu::noinline]] bool boolean(bool b, error_code& ec) { return scalar(r_->boolean(b), ec); }
    static std::string_view view(string_view s) { return {s.data(), s.size()}; }
    static bool ok(bool good, error_code& ec) {
        if (!good) ec = boost::json::error::exception;
        return good;
    }
    bool scalar(bool good, error_code& ec) {
        r_->value_ended();
        return ok(good, ec);
    }
    DocumentReader* r_;
    // The parser's calls are passed over: those of the rest of an event
    // read at once, which has been made.
    bool passing_over_ = false;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The byte-order marks a text may begin with; JSON allows none.
struct ByteOrderMark {
    std::string_view bytes;
    std::string_view encoding;
};
constexpr ByteOrderMark byte_order_marks[] = {
    {"\xEF\xBB\xBF", "UTF-8"}, {"\xFF\xFE", "UTF-16"}, {"\xFE\xFF", "UTF-16"}};

// The encoding whose byte-order mark the text begins with, or nothing.
std::string_view byte_order_mark_of(std::string_view text) {
    for (const ByteOrderMark& mark : byte_order_marks) {
        if (text.substr(0, mark.bytes.size()) == mark.bytes) return mark.encoding;
    }
    return {};
}

}  // namespace

bool read_document(std::FILE* stream, const char* name, StyleDocument& document, std::string& error,
                   bool events_at_once) {
    document = StyleDocument{};
    Input input(stream);
    DocumentReader reader(input, name, document, events_at_once);
    boost::json::parse_options options;
    options.max_depth = max_depth + 1;
    boost::json::basic_parser<Handler> parser(options, &reader);
    boost::json::error_code ec;
    // The parser's own faults, where it stopped; the reader's, as it said.
    const auto fault = [&](std::size_t at, bool at_end) {
        if (!reader.failed()) reader.parser_fault(ec.message(), input.place_at(at), at_end);
        error = reader.error();
        return false;
    };
    for (bool first = true;; first = false) {
        reader.pin_places();
        if (!input.refill()) break;
        if (const std::string_view encoding = byte_order_mark_of({input.data(), input.size()});
            first && !encoding.empty()) {
            reader.byte_order_mark(encoding);
            error = reader.error();
            return false;
        }
        std::size_t at = 0;
        if (!parser.done()) {
            at = parser.write_some(true, input.data(), input.size(), ec);
            if (ec) return fault(at, false);
        }
        // Only blanks may follow the document.
        if (parser.done()) {
            while (at < input.size() && is_blank(input.data()[at])) ++at;
            if (at < input.size()) {
                ec = boost::json::error::extra_data;
                return fault(at, false);
            }
        }
    }
    if (input.read_error()) {
        error = std::string(name) + ": " + std::strerror(errno != 0 ? errno : EIO);
        return false;
    }
    if (!parser.done()) {
        parser.write_some(false, nullptr, 0, ec);
        if (ec) return fault(input.size(), true);
    }
    return true;
}

}  // namespace sty
