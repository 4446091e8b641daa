// Writes the style files whose pages the browser test opens, into FOLDER:
//   hostile.sty     three sound styles whose names are markup
//   damaged.sty     a run out of order and in the block, a run of odd
//                   length, a cut style and a gap of more than a hex view
//                   shows
//   tiny.sty        a header and a few bytes more
//   cut.sty         the demo cut inside its first style's runs
//   everywhere.sty  a table whose styles start every few bytes, so that
//                   blocks and runs overlap everywhere
//   beats.sty       at 120 beats a minute, short notes well apart: a kick
//                   and a closed hi-hat in DRUM, low notes in BASS, each
//                   part alone at its ticks, the first note after a rest
//   held.sty        at 120 beats a minute, one A3 in BASS held by the sustain
//                   pedal from 0 s to 1.5 s, bent up two semitones at 1 s
#include <cstdio>
#include <string>

#include <sty/record/record.h>

#include "fixture.h"

namespace {

using namespace sty::fixture;

constexpr std::uint8_t tact_4_4 = 19;
constexpr std::uint8_t tact_3_4 = 18;
constexpr std::uint8_t kind_program = 0x30;
constexpr std::uint8_t kind_controller = 0x40;
constexpr std::size_t first_pattern = 216;

// Two bars of notes in every part of a chord variation, with a change to 3/4.
Bytes part_run(std::uint8_t root, int part) {
    return events({measure_event(0, tact_4_4, -1, true), kind_event(kind_program, 0, 0x10, 0x00),
                   note_event(0, root, 100, 96), note_event(96, static_cast<std::uint8_t>(root + part), 70, 48),
                   kind_event(kind_controller, 200, 7, 90), measure_event(1, tact_3_4, 2, false),
                   note_event(0, static_cast<std::uint8_t>(root + 7), 40, 190), end_track_event(0)});
}

Bytes pattern_run() {
    return events({measure_event(0, tact_4_4, 1, true), note_event(0, 36, 120, 24), note_event(48, 38, 20, 24),
                   note_event(96, 42, 64, 12), end_track_event(1)});
}

Bytes sound_style(std::uint8_t root) {
    Bytes block = empty_block();
    put_u8(block, sty::StyleBlock::tact, tact_4_4);
    for (int p = 0; p < sty::StyleBlock::pattern_count; ++p) set_pattern_param(block, p, tact_4_4, 2);
    std::vector<Bytes> runs(316);
    for (int part = 0; part < 6; ++part) runs[static_cast<std::size_t>(part)] = part_run(root, part);
    runs[6 * 7 + 2] = part_run(static_cast<std::uint8_t>(root + 2), 2);
    runs[first_pattern + 3] = pattern_run();
    return style_data(block, runs);
}

Bytes hostile() {
    return style_file({{"</script>", {0, 0, 0}, 0, sound_style(48)},
                       {"<img src=x", {0, 0, 0}, 0, sound_style(55)},
                       {"\"><b>x</b>", {0, 0, 0}, 0, sound_style(60)}});
}

Bytes damaged() {
    Bytes second = sound_style(50);
    set_offset(second, 3, 0x0480);  // before the run before it: that run wraps
    set_offset(second, 5, static_cast<std::uint16_t>(second[2 * 5 + 534] | second[2 * 5 + 535] << 8) + 2);
    // Bytes no structure claims, more than a hex view shows, at the end of
    // the style's data.
    append(second, Bytes(5000, 0xA5));
    Bytes file = style_file({{"Sound", {0, 0, 0}, 0, sound_style(48)}, {"Damaged", {0, 0, 0}, 0, second},
                             {"Cut", {0, 0, 0}, 0, sound_style(40)}});
    return truncated(file, file.size() - 100);
}

// The ticks of beats.sty's notes, a tick being 1/96 of a beat: DRUM's kick
// and hi-hat, and BASS, all at least 96 ticks (half a second) apart.
constexpr std::uint16_t drum_ticks[] = {48, 240};
constexpr std::uint16_t hat_ticks[] = {336};
constexpr std::uint16_t bass_ticks[] = {144};
constexpr std::uint8_t tempo_120 = 120 - 30;

Bytes beats() {
    Bytes block = empty_block();
    put_u8(block, sty::StyleBlock::tact, tact_4_4);
    put_u8(block, sty::StyleBlock::tempo, tempo_120);
    set_track_sound(block, 0, 0, 100, 15);
    set_track_sound(block, 2, 0, 100, 15);
    std::vector<Bytes> drum = {measure_event(0, tact_4_4, -1, true)};
    for (const std::uint16_t t : drum_ticks) drum.push_back(note_event(t, 36, 120, 12));
    for (const std::uint16_t t : hat_ticks) drum.push_back(note_event(t, 42, 120, 12));
    drum.push_back(end_track_event(0));
    std::vector<Bytes> bass = {measure_event(0, tact_4_4, -1, true)};
    for (const std::uint16_t t : bass_ticks) bass.push_back(note_event(t, 40, 120, 12));
    bass.push_back(end_track_event(0));
    std::vector<Bytes> runs(316);
    runs[0] = events(drum);
    runs[2] = events(bass);
    return style_file({{"Beats", {0, 0, 0}, 0, style_data(block, runs)}});
}

Bytes held() {
    constexpr std::uint8_t kind_pitch = 0x10;
    Bytes block = empty_block();
    put_u8(block, sty::StyleBlock::tact, tact_4_4);
    put_u8(block, sty::StyleBlock::tempo, tempo_120);
    set_track_sound(block, 2, 0, 100, 15);
    std::vector<Bytes> runs(316);
    runs[2] = events({measure_event(0, tact_4_4, -1, true), kind_event(kind_controller, 0, 64, 127),
                      note_event(0, 57, 120, 48), kind_event(kind_pitch, 192, 0x7F, 0x7F),
                      kind_event(kind_controller, 288, 64, 0), end_track_event(0)});
    return style_file({{"Held", {0, 0, 0}, 0, style_data(block, runs)}});
}

Bytes tiny() {
    Bytes file = header(32, 0, 32, 0);
    append(file, {1, 2, 3, 4});
    return file;
}

Bytes everywhere() {
    constexpr int count = 60;
    std::vector<StyleSpec> styles;
    for (int i = 0; i < count; ++i) {
        StyleSpec spec{concat("S", std::to_string(i)), {0, 0, 0}, 0, {}, 37 + i};
        spec.data = i == 0 ? sound_style(48) : Bytes(static_cast<std::size_t>(37 + i), static_cast<std::uint8_t>(i));
        styles.push_back(spec);
    }
    return style_file(styles);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_pages FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    write_file(folder + "/hostile.sty", hostile());
    write_file(folder + "/damaged.sty", damaged());
    write_file(folder + "/tiny.sty", tiny());
    write_file(folder + "/cut.sty", truncated(demo_file(), 1500));
    write_file(folder + "/everywhere.sty", everywhere());
    write_file(folder + "/beats.sty", beats());
    write_file(folder + "/held.sty", held());
    return 0;
}
