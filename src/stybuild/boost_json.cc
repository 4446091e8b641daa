// The compiled part of Boost.JSON (its error codes and number conversions),
// built into stybuild rather than linked, so that the tool needs no shared
// library beyond the C library's; the parser itself is a template, included
// where the document is read.
#include "json/boost_source.h"
