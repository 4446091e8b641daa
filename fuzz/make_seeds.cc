// Writes the fuzzer's seed corpus into a folder: the demo file and the
// shapes of file the whole-dump tests are made of.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace {

using sty::fixture::Bytes;
namespace fx = sty::fixture;

Bytes one_style(Bytes data, int len = -1) {
    return fx::style_file({{"Seed", {0x00, 0x40, 0x01}, 0x01, std::move(data), len}});
}

std::vector<std::pair<std::string, Bytes>> seeds() {
    std::vector<std::pair<std::string, Bytes>> files;
    const Bytes demo = fx::demo_file();
    files.emplace_back("demo.sty", demo);
    files.emplace_back("demo-cut-in-names.sty", fx::truncated(demo, 45));
    files.emplace_back("demo-cut-in-block.sty", fx::truncated(demo, 700));
    files.emplace_back("demo-cut-in-runs.sty", fx::truncated(demo, 1300));
    files.emplace_back("header-only.sty", fx::header(32, 0, 32, 0));
    files.emplace_back("empty-block.sty", one_style(fx::empty_block()));
    files.emplace_back("len-zero.sty", one_style(fx::empty_block(), 0));
    files.emplace_back("len-beyond-file.sty", one_style(fx::empty_block(), 1178));

    Bytes wrapped = fx::wrapping_block();
    wrapped.resize(0x0500, 0);
    fx::append(wrapped, fx::note_event(0, 60, 100, 96));
    fx::append(wrapped, fx::measure_event(3, 19, 2, true));
    files.emplace_back("wrapped-run.sty", one_style(wrapped));

    Bytes odd = fx::empty_block();
    std::vector<std::uint16_t> odd_words(317, 0x049F);
    odd_words[0] = 0x0490;
    odd_words[1] = 0x0498;
    odd_words[2] = 0x0499;
    fx::set_offsets(odd, odd_words);
    fx::append(odd, fx::events({fx::note_event(0, 60, 100, 96), fx::kind_event(0x10, 5, 0, 0x40),
                                fx::kind_event(0x20, 6, 1, 0), fx::end_track_event(-1)}));
    files.emplace_back("odd-runs.sty", one_style(odd));

    Bytes far = fx::header(32, 0, 0xFFEA, 6);
    fx::put_bytes(far, 0xFFEA, {0, 0, 0, 0, 0x94, 0x04});
    Bytes far_block = fx::empty_block();
    std::vector<std::uint16_t> far_words(317, 0x0494);
    far_words[0] = 0x0490;
    fx::set_offsets(far_block, far_words);
    fx::append(far_block, fx::kind_event(0x30, 0, 0x05, 0x02));
    fx::append(far, far_block);
    files.emplace_back("five-digit-positions.sty", far);

    Bytes negative = fx::header(-100, 25, -6, -7);
    fx::append(negative, fx::empty_block());
    files.emplace_back("negative-directories.sty", negative);
    return files;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    for (const auto& [name, bytes] : seeds()) fx::write_file(std::string(argv[1]) + "/" + name, bytes);
    return 0;
}
