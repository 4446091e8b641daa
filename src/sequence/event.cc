/*
 * Hands the event to the print_event overload that takes a stream.
 */
#include "sequence/event.h"

#include <cstdio>

#include "text/text.h"

namespace sty {

void print_event(const std::uint8_t* event) {
    print_event(stdout, event);
}

}  // namespace sty
