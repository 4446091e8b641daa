// Writes the generated corpus into a folder: make_corpus FOLDER. The folder
// must exist: a test that gave a wrong one would otherwise check nothing.
#include <cstdio>
#include <string>

#include "corpus.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_corpus FOLDER\n");
        return 2;
    }
    const std::string failure = sty::fixture::write_files(argv[1], sty::fixture::generated_corpus());
    if (!failure.empty()) {
        std::fprintf(stderr, "make_corpus: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
