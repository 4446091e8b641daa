// Writes a style file made for hearing the MIDI export in time, and prints
// when its notes play:  make_render_fixture PATH
//
// Its Var1 CV1 DRUM part holds short closed hi-hats, a quarter note apart and
// then an eighth, in one bar of 4/4 at 120 quarter notes per minute, the
// first after a beat of silence. Printed: "tempo 120" and "ticks 96 ...".
#include <cstdio>
#include <vector>

#include "fixture.h"

namespace {

constexpr std::uint8_t stored_tempo = 90;  // 120 quarter notes per minute
constexpr std::uint8_t four_four = 19;
constexpr std::uint16_t drum_kit = 0x0200;
constexpr std::uint8_t closed_hi_hat = 42;
constexpr std::uint16_t note_ticks[] = {96, 192, 288, 336};

}  // namespace

int main(int argc, char** argv) {
    using namespace sty::fixture;
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_render_fixture PATH\n");
        return 2;
    }
    Bytes block = empty_block();
    put_u8(block, 11, stored_tempo);
    put_u8(block, 12, four_four);
    set_track_sound(block, 0, drum_kit, 100, 15);
    std::vector<Bytes> notes;
    for (const std::uint16_t tick : note_ticks) notes.push_back(note_event(tick, closed_hi_hat, 50, 12));
    const std::vector<Bytes> runs = {events(notes)};
    write_file(argv[1], style_file({{"Render", {0, 0, 0}, 0, style_data(block, runs)}}));
    std::printf("tempo %d\nticks", stored_tempo + 30);
    for (const std::uint16_t tick : note_ticks) std::printf(" %d", tick);
    std::printf("\n");
    return 0;
}
