// Boost.JSON's compiled part (its error codes and number conversions),
// included where a tool builds it in rather than linking a shared library.
// g++ 12 with -fsanitize=address,undefined sees a write out of bounds in the
// library's own array relocation, which no value of this project reaches;
// the warnings are silenced for the library's text alone, and only for g++
// (clang knows neither warning by these names).
#pragma once

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#include <boost/json/src.hpp>
#pragma GCC diagnostic pop
#else
#include <boost/json/src.hpp>
#endif
