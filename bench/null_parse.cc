// The JSON parser that stybuild reads its documents with, fed the same
// blocks, with a handler that does nothing: what reading a document costs
// before stybuild's own work, for the benchmark's ratio.
//   null_parse FILE
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <boost/json/basic_parser_impl.hpp>

#include "stybuild/parser_handler.h"

namespace {

// Runs a document through Boost.JSON's basic_parser and keeps nothing. main reads the input block
// by block and passes each block to one parser, which carries its state across block borders and
// calls NullHandler for every piece it recognises. Each callback returns true, since false would
// stop the parse. Errors come back through a shared error code that ends the loop and decides the
// exit status.
struct NullHandler : sty::ParserHandlerBase {
    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t, error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t, error_code&) { return true; }
    bool on_string_part(string_view, std::size_t, error_code&) { return true; }
    bool on_string(string_view, std::size_t, error_code&) { return true; }
    bool on_key_part(string_view, std::size_t, error_code&) { return true; }
    bool on_key(string_view, std::size_t, error_code&) { return true; }
    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t, string_view, error_code&) { return true; }
    bool on_uint64(std::uint64_t, string_view, error_code&) { return true; }
    bool on_double(double, string_view, error_code&) { return true; }
    bool on_bool(bool, error_code&) { return true; }
    bool on_null(error_code&) { return true; }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: null_parse FILE\n", stderr);
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    boost::json::parse_options options;
    // Arrays and objects may nest 17 deep; opening an 18th level sets ec.
    options.max_depth = 17;
    boost::json::basic_parser<NullHandler> parser(options);
    boost::json::error_code ec;
    static char block[1 << 16];
    // A 100000-byte input arrives as 65536 and then 34464 bytes, and the next read of 0 ends the
    // loop. Passing true tells the parser that more may follow, so a token cut at a block's end is
    // not an error.
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;) {
        if (parser.done()) break;
        parser.write_some(true, block, n, ec);
        if (ec) break;
    }
    // Only this call says that the input has ended. Without it a truncated document, or an empty
    // one for which the loop never ran, would leave ec clear and pass as read.
    if (!ec && !parser.done()) parser.write_some(false, nullptr, 0, ec);
    std::fclose(in);
    if (ec) {
        std::fprintf(stderr, "%s: %s\n", argv[1], ec.message().c_str());
        return 1;
    }
    return 0;
}
