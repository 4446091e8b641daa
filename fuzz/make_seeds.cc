// Writes the fuzzer's seed corpus into a folder: the demo file and the
// shapes of file the whole-dump tests are made of.
#include <cstdio>

#include "corpus.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    sty::fixture::write_files(argv[1], sty::fixture::seed_files());
    return 0;
}
