// Writes the generated corpus into a folder: make_corpus FOLDER.
#include <cstdio>

#include "corpus.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER\n");
        return 2;
    }
    sty::fixture::write_files(argv[1], sty::fixture::generated_corpus());
    return 0;
}
