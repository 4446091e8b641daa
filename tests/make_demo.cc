// Writes the demo style file: make_demo PATH.
#include <cstdio>

#include "fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo PATH\n");
        return 2;
    }
    sty::fixture::write_file(argv[1], sty::fixture::demo_file());
    return 0;
}
