// Writes the fuzzers' seed corpus into a folder: the demo file and the
// shapes of file the whole-dump tests are made of; with "json", their JSON
// documents instead; with "midi", the MIDI files of their export.
#include <cstdio>
#include <cstring>
#include <string>

#include "corpus.h"
#include "json/json.h"
#include "midi/midi.h"

int main(int argc, char** argv) {
    const bool documents = argc == 3 && std::strcmp(argv[2], "json") == 0;
    const bool midi = argc == 3 && std::strcmp(argv[2], "midi") == 0;
    if (argc != 2 && !documents && !midi) {
        std::fprintf(stderr, "usage: make_seeds FOLDER [json|midi]\n");
        return 2;
    }
    const auto seeds = sty::fixture::seed_files();
    if (midi) {
        std::FILE* quiet = std::fopen("/dev/null", "w");
        for (const auto& [name, bytes] : seeds) {
            std::FILE* in = std::tmpfile();
            if (in == nullptr || quiet == nullptr) return 1;
            std::fwrite(bytes.data(), 1, bytes.size(), in);
            std::rewind(in);
            sty::export_midi(in, name.c_str(), argv[1], quiet, quiet);
            std::fclose(in);
        }
        std::fclose(quiet);
        return 0;
    }
    if (!documents) {
        const std::string failure = sty::fixture::write_files(argv[1], seeds);
        if (failure.empty()) return 0;
        std::fprintf(stderr, "make_seeds: %s\n", failure.c_str());
        return 1;
    }
    for (const auto& [name, bytes] : seeds) {
        std::FILE* in = std::tmpfile();
        std::fwrite(bytes.data(), 1, bytes.size(), in);
        std::FILE* out = std::fopen((std::string(argv[1]) + "/" + name + ".json").c_str(), "wb");
        if (in == nullptr || out == nullptr) return 1;
        sty::write_json(in, name.c_str(), out);
        std::fclose(in);
        std::fclose(out);
    }
    return 0;
}
