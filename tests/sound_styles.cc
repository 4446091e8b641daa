// Sound styles of music for the benchmark and the tests: the parts play
// whole bars on the chords of their chord variations, every run ends with
// END TRACK 0 and each bar stands behind its measure marker, so that a
// style passes --check and its MIDI export loses nothing.
#include "sound_styles.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sty/record/record.h>

namespace sty::fixture {

namespace {

constexpr std::size_t block_size = StyleBlock::size;

// A meter of the sound styles: its time-signature code, its bar in eighths,
// and the eighths of the kick and of the snare, one bit each.
struct Meter {
    std::uint8_t code;
    unsigned eighths;
    unsigned kick;
    unsigned snare;
};
constexpr std::array<Meter, 3> meters{{
    {19, 8, 0b00010001, 0b01000100},  // 4/4: kick on 1 and 3, snare on 2 and 4
    {18, 6, 0b000001, 0b010100},      // 3/4: kick on 1, snare on 2 and 3
    {37, 6, 0b000001, 0b001000},      // 6/8: kick on 1, snare on 4
}};
// Of every eight styles, the fourth is in 3/4 and the seventh in 6/8.
constexpr std::array<std::size_t, 8> style_meters = {0, 0, 0, 1, 0, 0, 2, 0};

constexpr std::uint16_t eighth = 48;  // ticks, at 96 a beat
constexpr std::size_t parts = 6;
constexpr std::size_t patterns = 100;
constexpr std::size_t chord_variations = 36;

constexpr std::uint8_t kick = 36, snare = 38, closed_hat = 42, open_hat = 46;
constexpr std::uint8_t centre_pitch_bend_high = 0x40;  // 8192, no bend

// The chord a chord variation is recorded on: its root's pitch class and
// its third.
struct Chord {
    unsigned root;
    bool minor;
    std::array<unsigned, 3> tones() const { return {root, root + (minor ? 3u : 4u), root + 7}; }
};

Chord chord_of_key(std::uint8_t key) {
    return {static_cast<unsigned>(key / 2 % 12), key % 2 == 1};
}

// One bar's events of a part, in the order of their positions.
class Bar {
public:
    void note(unsigned position, unsigned pitch, unsigned velocity, unsigned duration) {
        add(position, note_event(static_cast<std::uint16_t>(position), static_cast<std::uint8_t>(pitch),
                                     static_cast<std::uint8_t>(velocity), static_cast<std::uint16_t>(duration)));
    }
    void controller(unsigned position, std::uint8_t number, std::uint8_t value) {
        add(position, kind_event(0x40, static_cast<std::uint16_t>(position), number, value));
    }
    void pitch_bend(unsigned position, std::uint8_t low, std::uint8_t high) {
        add(position, kind_event(0x10, static_cast<std::uint16_t>(position), low, high));
    }
    void program(unsigned position, std::uint16_t word) {
        add(position, kind_event(0x30, static_cast<std::uint16_t>(position), static_cast<std::uint8_t>(word & 0xFF),
                                     static_cast<std::uint8_t>(word >> 8)));
    }
    void append_to(Bytes& run) {
        std::stable_sort(events_.begin(), events_.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& event : events_) append(run, event.second);
    }

private:
    void add(unsigned position, Bytes event) { events_.emplace_back(position, std::move(event)); }
    std::vector<std::pair<unsigned, Bytes>> events_;
};

// What a part plays in one bar of a run of bars, on chord.
void play_bar(std::size_t part, const Meter& meter, Chord chord, std::uint16_t sound, unsigned bar, unsigned bars,
              Bar& out) {
    const unsigned bar_ticks = meter.eighths * eighth;
    const bool last = bar + 1 == bars;
    const std::array<unsigned, 3> tones = chord.tones();
    for (unsigned e = 0; e < meter.eighths; ++e) {
        const unsigned at = e * eighth;
        const bool on_kick = (meter.kick >> e & 1u) != 0;
        const bool on_snare = (meter.snare >> e & 1u) != 0;
        switch (part) {
            case 0:  // DRUM: kick and snare on the beats, a hi-hat on every eighth
                if (on_kick) out.note(at, kick, 110, 12);
                if (on_snare) out.note(at, snare, 100, 12);
                out.note(at, last && e + 1 == meter.eighths ? open_hat : closed_hat, e % 2 == 0 ? 84 : 62, 12);
                break;
            case 1:  // PERC: the chord's tones in eighths, an octave above middle C
                out.note(at, 72 + tones[(e + bar) % 3], e % 2 == 0 ? 88 : 70, 40);
                break;
            case 2:  // BASS: the root on the kick, the fifth half way, the octave to lead on
                if (on_kick) out.note(at, 36 + tones[0], 104, 84);
                if (e == meter.eighths / 2 && !on_kick) out.note(at, 36 + tones[2], 92, 84);
                if (e + 1 == meter.eighths) out.note(at, 48 + tones[0], 80, 40);
                break;
            case 3:  // ACC1: the chord on the kick and the snare, the pedal held through the bar
                if (on_kick || on_snare) {
                    for (const unsigned tone : tones) out.note(at, 60 + tone, 80, 84);
                }
                break;
            case 4:  // ACC2: the third and the fifth on the off-beats
                if (e % 2 == 1) {
                    out.note(at, 60 + tones[1], 70, 30);
                    out.note(at, 60 + tones[2], 66, 30);
                }
                break;
            default:  // ACC3: a pad held through the bar
                if (e == 0) {
                    out.note(at, 48 + tones[0], 64, bar_ticks - 8);
                    out.note(at, 48 + tones[2], 60, bar_ticks - 8);
                    out.note(at, 60 + tones[1], 60, bar_ticks - 8);
                }
                break;
        }
    }
    if (part == 2 && last) {  // a slide into the next bar
        out.pitch_bend(bar_ticks - eighth + 12, 0, centre_pitch_bend_high + 8);
        out.pitch_bend(bar_ticks - 12, 0, centre_pitch_bend_high);
    }
    if (part == 3) {
        out.controller(0, 64, 127);
        out.controller(bar_ticks - 12, 64, 0);
    }
    if (part == 4 && bar == 0) out.program(0, sound);
    if (part == 5) {
        out.controller(0, 11, 96);
        out.controller(bar_ticks / 2, 11, 120);
    }
}

// A run of bars of one part: each bar behind its measure marker, then the
// end of the track; no bars, no bytes.
Bytes part_run(std::size_t part, const Meter& meter, Chord chord, std::uint16_t sound, unsigned bars) {
    Bytes run;
    if (bars == 0) return run;
    for (unsigned bar = 0; bar < bars; ++bar) {
        append(run, measure_event(static_cast<std::uint16_t>(bar), meter.code, -1, bar == 0));
        Bar events;
        play_bar(part, meter, chord, sound, bar, bars, events);
        events.append_to(run);
    }
    append(run, end_track_event(0));
    return run;
}

}  // namespace

// A sound style: its parameters, and runs of whole bars, every part of a
// chord variation as many bars long, added a bar at a time in turn to each
// chord variation and each pattern while the style's data stay within
// data_limit bytes.
Bytes sound_style(unsigned seed, std::size_t data_limit) {
    const Meter& meter = meters[style_meters[seed % style_meters.size()]];
    Bytes block = empty_block();
    put_u8(block, StyleBlock::author, static_cast<std::uint8_t>(seed % 3));
    put_u8(block, StyleBlock::tempo, static_cast<std::uint8_t>(60 + seed * 23 % 80));  // 90 to 169
    put_u8(block, StyleBlock::tact, static_cast<std::uint8_t>(meter.code | (seed % 2 == 1 ? 0x80 : 0)));
    put_u8(block, StyleBlock::note_retrigger, static_cast<std::uint8_t>(seed % 2 == 0 ? 0x3C : 0x24));
    put_bytes(block, StyleBlock::wrap_around, {11, 23, 23, static_cast<std::uint8_t>(11 + seed % 24)});
    put_u8(block, StyleBlock::tension, static_cast<std::uint8_t>(seed % 2 == 0 ? 0x08 : 0x38));
    // Every part's own sound: a drum kit for DRUM, a program of the four
    // banks for the others; volumes from 8 to 127 and pans from L15 to R15.
    std::array<std::uint16_t, parts> sounds{};
    for (std::size_t part = 0; part < parts; ++part) {
        const unsigned i = seed * parts + static_cast<unsigned>(part);
        constexpr std::array<std::uint16_t, 4> banks = {0x000, 0x040, 0x100, 0x140};
        sounds[part] = part == 0 ? static_cast<std::uint16_t>(0x200 | seed % 8)
                                 : static_cast<std::uint16_t>(banks[(part + seed) % 4] | i * 5 % 64);
        set_track_sound(block, static_cast<int>(part), sounds[part], static_cast<std::uint8_t>(127 - i * 37 % 120),
                            static_cast<std::uint8_t>((i * 11 + 15) % 31));
    }
    std::array<std::uint8_t, chord_variations> keys{};
    for (std::size_t v = 0; v < chord_variations; ++v) keys[v] = static_cast<std::uint8_t>((v * 7 + seed * 5) % 24);

    // Bars per chord variation, then per pattern; a pattern plays part p % 6
    // on the chord of C.
    std::vector<unsigned> bars(chord_variations + patterns, 0);
    const auto slot_runs = [&](std::size_t slot, unsigned count) {
        std::vector<Bytes> runs;
        if (slot < chord_variations) {
            for (std::size_t part = 0; part < parts; ++part) {
                runs.push_back(part_run(part, meter, chord_of_key(keys[slot]), sounds[part], count));
            }
        } else {
            const std::size_t part = (slot - chord_variations) % parts;
            runs.push_back(part_run(part, meter, Chord{0, false}, sounds[part], count));
        }
        return runs;
    };
    // The size of a slot's runs depends on its kind and its bars alone: a
    // chord variation's, or a pattern's by its part; not on the chord.
    std::map<std::pair<std::size_t, unsigned>, std::size_t> sizes;
    const auto size_of = [&](std::size_t slot, unsigned count) {
        const std::pair<std::size_t, unsigned> key{slot < chord_variations ? parts : (slot - chord_variations) % parts,
                                                   count};
        if (const auto found = sizes.find(key); found != sizes.end()) return found->second;
        std::size_t size = 0;
        for (const Bytes& run : slot_runs(slot, count)) size += run.size();
        sizes.emplace(key, size);
        return size;
    };
    std::size_t size = block_size;
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t slot = 0; slot < bars.size(); ++slot) {
            const std::size_t more = size_of(slot, bars[slot] + 1) - size_of(slot, bars[slot]);
            if (size + more > data_limit) continue;
            size += more;
            ++bars[slot];
            grew = true;
        }
    }
    std::vector<Bytes> runs;
    for (std::size_t slot = 0; slot < bars.size(); ++slot) {
        for (Bytes& run : slot_runs(slot, bars[slot])) runs.push_back(std::move(run));
        if (slot < chord_variations) {
            set_chordvar(block, static_cast<int>(slot), keys[slot], static_cast<std::uint8_t>(bars[slot]));
        } else {
            set_pattern_param(block, static_cast<int>(slot - chord_variations), meter.code,
                                  static_cast<std::uint8_t>(bars[slot]));
        }
    }
    return style_data(block, runs);
}

// count sound styles of up to data_limit bytes each, the first of them
// made from seed first_seed.
Bytes sound_file(unsigned count, std::size_t data_limit, unsigned first_seed) {
    std::vector<StyleSpec> styles;
    for (unsigned s = 0; s < count; ++s) {
        Bytes data = sound_style(first_seed + s, data_limit);
        styles.push_back({"Style " + std::to_string(first_seed + s + 1), {0, 0x40, 1}, 1, std::move(data)});
    }
    return style_file(styles);
}

}  // namespace sty::fixture
