// What every handler of Boost.JSON's streaming parser in stydump declares:
// no limits of the parser's own on arrays, objects, strings and keys, as the
// document reader sets its own where a field needs one, and the parser's
// types. The reader's handler and the benchmark's handler that does nothing
// derive from it.
#pragma once

#include <cstddef>

#include <boost/json/basic_parser.hpp>

namespace sty {

struct ParserHandlerBase {
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    using error_code = boost::json::error_code;
    using string_view = boost::json::string_view;
};

}  // namespace sty
