// The demo style file of the examples folder: two styles with realistic
// settings, part sounds and sequence data.
#include "fixture.h"

namespace sty::fixture {

namespace {

// Builds two complete styles byte by byte and joins them into one file held in memory. Small
// helpers each return one event run. Each style function fills a settings block at fixed offsets,
// places runs by index in a 316-entry vector and passes both to style_data; demo_file then wraps
// the two results with their names and table fields. The output depends on no input or shared
// state, so every call gives the same bytes.
constexpr std::uint8_t tact_4_4 = 19;
constexpr std::uint8_t tact_3_4 = 18;
// Shares a byte with the time signature, so signature codes must stay below 0x80: 18 | 0x80 gives
// 0x92.
constexpr std::uint8_t low_resolution = 0x80;
constexpr std::uint8_t kind_pitch = 0x10;
constexpr std::uint8_t kind_aftertouch = 0x20;
constexpr std::uint8_t kind_program = 0x30;
constexpr std::uint8_t kind_controller = 0x40;
// Chord sequences come first, 36 variations of 6 parts, so 36 * 6 = 216; the 100 patterns fill the
// rest of the 316 runs.
constexpr std::size_t patterns_start = 216;

// A drum groove of one 4/4 bar: kick, snare and hi-hats, with a tied crash.
Bytes drum_bar() {
    // Times count from the start of the run, with 96 ticks to a quarter note and 384 to the bar.
    // The crash lasts 510 ticks and so rings past the bar line.
    return events({note_event(0, 36, 110, 48), note_event(0, 49, 96, 510),
                   note_event(0, 42, 80, 24), note_event(48, 42, 64, 24),
                   note_event(96, 38, 100, 48), note_event(96, 42, 80, 24),
                   note_event(144, 42, 64, 24), note_event(192, 36, 104, 48),
                   note_event(240, 36, 90, 48), note_event(288, 38, 110, 48),
                   note_event(336, 46, 70, 24), end_track_event(0)});
}

// The root must be at most 115, since the highest note is root + 12. The last note, 288 + 254 =
// 542, also crosses the bar line, and the bend returns to 0x40 at 380.
Bytes bass_line(std::uint8_t root) {
    return events({kind_event(kind_program, 0, 0x21, 0x00),
                   kind_event(kind_controller, 0, 7, 100),
                   note_event(0, root, 100, 90), note_event(96, root, 80, 44),
                   note_event(144, static_cast<std::uint8_t>(root + 7), 84, 44),
                   note_event(192, static_cast<std::uint8_t>(root + 12), 96, 90),
                   kind_event(kind_pitch, 280, 0x00, 0x48), note_event(288, root, 76, 254),
                   kind_event(kind_pitch, 380, 0x00, 0x40), end_track_event(0)});
}

// A major triad held for 382 ticks; controller 64 is released at 370, before the notes end.
Bytes chord_pad(std::uint8_t root) {
    return events({kind_event(kind_controller, 0, 64, 127),
                   note_event(0, root, 72, 382), note_event(0, static_cast<std::uint8_t>(root + 4), 68, 382),
                   note_event(0, static_cast<std::uint8_t>(root + 7), 68, 382),
                   kind_event(kind_aftertouch, 192, 40, 0),
                   kind_event(kind_controller, 370, 64, 0), end_track_event(0)});
}

// The bar is 3 * 96 = 288 ticks. The root must be at least 12, or root - 12 wraps around in the
// cast.
Bytes waltz_piano(std::uint8_t root) {
    return events({note_event(0, static_cast<std::uint8_t>(root - 12), 90, 90),
                   note_event(96, root, 64, 40), note_event(96, static_cast<std::uint8_t>(root + 3), 64, 40),
                   note_event(192, root, 60, 40), note_event(192, static_cast<std::uint8_t>(root + 3), 60, 40),
                   note_event(200, 108, 30, 12), end_track_event(0)});
}

// The first and last of the four measures carry the pattern number, the two between carry -1, and
// the track ends at measure 4.
Bytes pattern_markers(std::uint8_t tact, std::uint8_t pattern) {
    return events({measure_event(0, tact, pattern, true), measure_event(1, tact, -1, false),
                   measure_event(2, tact, -1, false), measure_event(3, tact, pattern, false),
                   end_track_event(4)});
}

Bytes pop_ballad() {
    Bytes block = empty_block();
    put_u8(block, 10, 1);                      // built in
    put_u8(block, 11, 76 - 30);                // 76 bpm
    put_u8(block, 12, tact_4_4);               // 4/4, high resolution
    // Bit n stands for part n, counted from DRUM as 0: 0x24 sets bits 2 and 5. The tension byte
    // uses the same numbering.
    put_u8(block, 13, 0x24);                   // retrigger BASS and ACC3
    put_bytes(block, 14, {15, 7, 7, 3});       // wrap-around points 16, 8, 8, 4
    put_u8(block, 18, 0x18);                   // tension on ACC1 and ACC2
    set_track_sound(block, 0, 0x0200, 110, 15);   // standard kit, centre
    set_track_sound(block, 1, 0x0203, 90, 20);    // percussion kit, right
    set_track_sound(block, 2, 0x0021, 105, 15);   // bass, centre
    set_track_sound(block, 3, 0x0048, 96, 8);     // piano, left
    set_track_sound(block, 4, 0x0112, 80, 24);    // strings, right
    set_track_sound(block, 5, 0x0155, 72, 2);     // pad, far left
    // 5 and 24 share no factor, so the first 24 variations get 24 different values, all below 24,
    // before they repeat.
    for (int v = 0; v < 36; ++v) set_chordvar(block, v, static_cast<std::uint8_t>((v * 5) % 24), 4);
    for (int e = 0; e < 10; ++e) {
        // Ten tables of 20 bytes fill offsets 134 to 333. Each starts one step later than the
        // last: table 3 begins 3, 4, 5.
        for (int k = 0; k < 20; ++k) put_u8(block, 134 + 20 * e + k, static_cast<std::uint8_t>((e + k) % 8));
    }
    for (int p = 0; p < 100; ++p) set_pattern_param(block, p, tact_4_4, p < 4 ? 4 : 2);
    // Must follow the loop, which would otherwise put 4/4 back; the markers of pattern 4 below use
    // the same code 37.
    set_pattern_param(block, 4, 37, 2);  // a 6/8 intro pattern

    std::vector<Bytes> runs(316);
    runs[0] = drum_bar();          // Var1 CV1 DRUM
    runs[2] = bass_line(36);       // Var1 CV1 BASS
    runs[3] = chord_pad(60);       // Var1 CV1 ACC1
    runs[6] = drum_bar();          // Var1 CV2 DRUM
    runs[8] = bass_line(41);       // Var1 CV2 BASS
    // 150 = 25 * 6 + 0: variation 25 counted from 0, part 0. Four variations of six chord
    // variations precede Intro1.
    runs[150] = chord_pad(67);     // Intro1 CV2 DRUM
    runs[patterns_start + 0] = pattern_markers(tact_4_4, 0);
    runs[patterns_start + 1] = pattern_markers(tact_4_4, 1);
    runs[patterns_start + 4] = pattern_markers(37, 4);
    return style_data(block, runs);
}

Bytes jazz_waltz() {
    Bytes block = empty_block();
    put_u8(block, 10, 0);                          // user created
    put_u8(block, 11, 152 - 30);                   // 152 bpm
    put_u8(block, 12, tact_3_4 | low_resolution);  // 3/4, low resolution
    put_u8(block, 13, 0x3C);                       // retrigger all
    // Stored one below the point, so 11 means 12 and 5 means 6.
    put_bytes(block, 14, {11, 11, 5, 5});
    put_u8(block, 18, 0x20);                       // tension on ACC3
    set_track_sound(block, 0, 0x0204, 100, 15);
    set_track_sound(block, 1, 0x0205, 70, 12);
    set_track_sound(block, 2, 0x0027, 110, 15);
    set_track_sound(block, 3, 0x0040, 100, 18);
    set_track_sound(block, 4, 0x0146, 85, 0);
    set_track_sound(block, 5, 0x013F, 64, 30);
    for (int v = 0; v < 36; ++v) set_chordvar(block, v, static_cast<std::uint8_t>((v * 7) % 24), 3);
    for (int e = 0; e < 10; ++e) {
        for (int k = 0; k < 20; ++k) put_u8(block, 134 + 20 * e + k, static_cast<std::uint8_t>(k % 4));
    }
    for (int p = 0; p < 100; ++p) set_pattern_param(block, p, tact_3_4, 3);

    std::vector<Bytes> runs(316);
    runs[4] = waltz_piano(72);     // Var1 CV1 ACC2
    runs[5] = chord_pad(55);       // Var1 CV1 ACC3
    // 38 = 6 * 6 + 2: Var2 starts at variation 6, and BASS is part 2.
    runs[38] = bass_line(31);      // Var2 CV1 BASS
    runs[patterns_start + 0] = pattern_markers(tact_3_4, 0);
    return style_data(block, runs);
}

}  // namespace

// The edit tests rely on this layout: they expect 1460 bytes of data for the first style and 1284
// for the second, and cut the file at fixed sizes. Adding or removing events means updating those
// numbers.
Bytes demo_file() {
    return style_file({
        {"PopBallad", {0x00, 0x40, 0x01}, 0x01, pop_ballad()},
        {"JazzWaltz", {0x80, 0x61, 0x01}, 0x00, jazz_waltz()},
    });
}

}  // namespace sty::fixture
